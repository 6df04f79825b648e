#include <pellix/cstring.h>

#include <cstdio>

namespace {
const char* const revisionStamp = "$Revision: 2.2 $";
const char* const noticeText = "free software for text terminals";
} // namespace

// Until the full-screen viewer lands, vdr introduces itself and ends.
int main()
{
    CString banner = sformat("Vidrel%s for %s, v%s, %s", "", "Linux", getRCSVersion(revisionStamp), noticeText);
    std::printf("%s\n", static_cast<const char*>(banner));
    return 0;
}
