#pragma once

// Helpers for tests that work on real directories: a temporary folder that
// removes itself, files and folders made in it, and guards that put the
// environment and the current directory back.

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder made with mkdtemp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/pellix-test-XXXXXX";
        m_path = mkdtemp(pattern);
        // The real path, so that results of realpath compare equal.
        char* real = realpath(m_path.c_str(), nullptr);
        m_path = real;
        std::free(real);
    }
    ~TempDir()
    {
        nftw(m_path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    void dir(const std::string& name) const { mkdir((*this / name).c_str(), 0755); }
    void file(const std::string& name, const std::string& content = "") const
    {
        const int fd = open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (!content.empty() && write(fd, content.data(), content.size()) < 0)
                perror("write");
            close(fd);
        }
    }

private:
    static int removeOne(const char* path, const struct stat*, int, struct FTW*)
    {
        remove(path);
        return 0;
    }

    std::string m_path;
};

// Sets or unsets an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

inline std::string currentDir()
{
    char* cwd = getcwd(nullptr, 0);
    std::string result = cwd ? cwd : "";
    std::free(cwd);
    return result;
}

// Changes into a directory for the length of a test and back afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) : m_old(currentDir())
    {
        if (chdir(dir.c_str()) != 0)
            perror("chdir");
    }
    ~ScopedCwd()
    {
        if (chdir(m_old.c_str()) != 0)
            perror("chdir");
    }

private:
    std::string m_old;
};
