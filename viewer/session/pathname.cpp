#include "pathname.h"

#include <climits>
#include <unistd.h>

CString joinName(const CString& dir, const CString& name)
{
    if (name.length() > 0 && name[1] == '/')
        return name;
    if (dir.length() == 0)
        return name;
    if (dir[dir.length()] == '/')
        return dir + name;
    return dir + "/" + name;
}

CString workingDirectory()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? CString(buffer) : CString();
}
