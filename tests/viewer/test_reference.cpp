#include "reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A finder over a fixed set of existing names.
FileFinder existing(std::set<std::string> names)
{
    return [names = std::move(names)](const std::string& path) {
        return names.count(path) ? "/base/" + path : std::string();
    };
}

struct ReferenceCase {
    const char* line;
    std::set<std::string> files;
    // The first reference read: its path, line, column and the bytes that name it.
    const char* path;
    std::int64_t number;
    std::int64_t column;
    const char* named;
};

TEST(References, TheFormsOfGrepCompilersAndTracebacksNameTheirPlace)
{
    const ReferenceCase cases[] = {
        {"src/main.c:120:int main(void)", {"src/main.c"}, "src/main.c", 120, 0, "src/main.c:120"},
        {"src/main.c:12:5: error: expected ';'", {"src/main.c"}, "src/main.c", 12, 5, "src/main.c:12:5"},
        {"./a.py:7:5:import os", {"./a.py"}, "./a.py", 7, 5, "./a.py:7:5"},
        {"lib.rs:3", {"lib.rs"}, "lib.rs", 3, 0, "lib.rs:3"},
        // Content that starts with digits after grep's colon is no column.
        {"notes.txt:4:34 apples", {"notes.txt"}, "notes.txt", 4, 0, "notes.txt:4"},
        {"In file included from inc/x.h:9,", {"inc/x.h"}, "inc/x.h", 9, 0, "inc/x.h:9"},
        {"  File \"/srv/app/run.py\", line 42, in main", {"/srv/app/run.py"}, "/srv/app/run.py", 42, 0,
         "File \"/srv/app/run.py\", line 42"},
        {"see (doc/guide.md:88) for more", {"doc/guide.md"}, "doc/guide.md", 88, 0, "doc/guide.md:88"},
        // A name with a colon in it that exists as a file is taken whole.
        {"a:1:5:text", {"a", "a:1"}, "a:1", 5, 0, "a:1:5"},
        {"a:1:5:text", {"a"}, "a", 1, 5, "a:1:5"},
        // A name with blanks that starts the line.
        {"my notes.txt:3:hello", {"my notes.txt"}, "my notes.txt", 3, 0, "my notes.txt:3"},
        // The first that names a file wins; one that names none is passed over.
        {"gone.c:1: see also kept.c:2", {"kept.c"}, "kept.c", 2, 0, "kept.c:2"},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        const std::vector<Reference> found = readReferences(line, existing(c.files));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].path, c.path);
        EXPECT_EQ(found[0].file, "/base/" + std::string(c.path));
        EXPECT_EQ(found[0].line, c.number);
        EXPECT_EQ(found[0].column, c.column);
        EXPECT_EQ(line.substr(found[0].first, found[0].end - found[0].first), c.named);
    }
}

TEST(References, TextThatOnlyLooksLikeOneIsNone)
{
    const char* const lines[] = {
        "C:\\src\\main.c:12: error",
        "C:/src/main.c:12: error",
        "open http://localhost:8080/index.html",
        "12:30:45 the job ran",
        "3:2 is the ratio",
        "key:value",
        "host:80abc",
    };
    // Every name exists: what is refused is refused by its form.
    const FileFinder anything = [](const std::string& path) { return "/base/" + path; };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(readReferences(line, anything).empty());
    }
}

TEST(References, AllTheReferencesOfALineInOrderAndTheFirstMissingName)
{
    const std::string line = "x.c:1:2: note: y.h:30 and z.h:4";
    std::string missing;
    const std::vector<Reference> found = readReferences(line, existing({"x.c", "z.h"}), &missing);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, "x.c");
    EXPECT_EQ(found[1].path, "z.h");
    EXPECT_EQ(missing, "y.h");

    // The name that names nothing is told as the line plainly gives it.
    readReferences("gone.c:12:5: error", existing({}), &missing);
    EXPECT_EQ(missing, "gone.c");
    readReferences("no reference here", existing({}), &missing);
    EXPECT_EQ(missing, "");
}

TEST(References, AFinderLooksInItsFoldersInOrder)
{
    const std::string dir = ::testing::TempDir() + "/refs-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/one' '" + dir + "/two/sub' && touch '" +
                           dir + "/two/sub/f.txt' '" + dir + "/one/g.txt' && mkdir '" + dir + "/one/d'")
                              .c_str()),
              0);
    const FileFinder find = filesUnder({dir + "/one", dir + "/two"});
    EXPECT_EQ(find("sub/f.txt"), dir + "/two/sub/f.txt");
    EXPECT_EQ(find("g.txt"), dir + "/one/g.txt");
    EXPECT_EQ(find(dir + "/one/g.txt"), dir + "/one/g.txt");
    // A folder is no file to open.
    EXPECT_EQ(find("d"), "");
    EXPECT_EQ(find("nothing.txt"), "");
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
