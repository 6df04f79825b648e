/*
 * Builds and splits file names as plain bytes and finds the working and home directories without
 * pellix's rewriting path helpers.
 */
#include "pathname.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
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

CString lastName(const CString& name)
{
    return CString(static_cast<const char*>(name) + name.posr('/'));
}

CString workingDirectory()
{
    char buffer[PATH_MAX];
    // getcwd fails when the name does not fit in PATH_MAX, and an empty name is returned then.
    return ::getcwd(buffer, sizeof buffer) ? CString(buffer) : CString();
}

std::string userHomeDirectory()
{
    // An empty HOME counts as unset, so the password database is tried next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "";
}
