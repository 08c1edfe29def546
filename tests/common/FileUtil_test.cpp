/*
 * Checks the path, environment and file-system helpers by comparing their results with literal
 * expectations. The PathTextTest cases work on text and the process environment alone, while each
 * FileUtilTest case builds a small tree in a scratch folder, calls a helper on it and then
 * inspects what is left with lstat, readFile or walkNames. walkNames turns the callback-driven
 * walkDirectory into a sorted list, so the cases that use it do not depend on the order in which
 * the system lists entries. Names given to the fixture's helpers are relative to the scratch
 * folder.
 */
#include "common/FileUtil.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zyn;

namespace {

class FileUtilTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no case runs without its
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok());
        dir = scratch.path();
    }

    std::string p(const std::string& rel) const { return scratch.path(rel); }
    // The assertion returns only from this helper: a failed write marks the test as failed, but
    // the calling test goes on.
    void touch(const std::string& rel, const std::string& text = "x") const
    {
        ASSERT_TRUE(scratch.write(rel, text)) << rel;
    }
    // Uses lstat, so a link counts as present by itself, even when its target is gone.
    bool exists(const std::string& rel) const
    {
        struct stat st;
        return lstat(p(rel).c_str(), &st) == 0;
    }

    zyn::test::ScratchDir scratch{"zyn_file"};
    std::string dir;
};

// Returns paths relative to d. The walk's own return value goes to result when the caller passes a
// pointer, since an empty list alone cannot tell an empty folder from a failed walk.
std::vector<std::string> walkNames(const std::string& d, bool recursive, const std::string& pattern,
                                   bool* result = nullptr)
{
    std::vector<std::string> names;
    const bool ok = walkDirectory(
        d,
        [&](const std::string& at, const std::string& name, std::uint32_t, std::uint64_t, FileTime, FileTime,
            FileTime) {
            // Cuts the start folder off the reported one: for the entry c.txt in d + "/sub" this
            // gives "/sub/c.txt", and for an entry directly in d just "/" and its name.
            names.push_back(at.substr(d.size()) + "/" + name);
            return true;
        },
        recursive, pattern);
    if (result)
        *result = ok;
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PathTextTest, Normalize)
{
    // Backslashes turn into slashes and a doubled separator shrinks to one, except at the very
    // start, where the pair introduces a server name.
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"a/b//c", "a/b/c"},
        {"a\\b\\\\c", "a/b/c"},
        {"//server/share", "//server/share"},
        {"\\\\server\\share", "//server/share"},
        {"D:\\\\dir", "D:/dir"},
        {"/dir///x", "/dir//x"}, // one pass: three become two
        {"", ""},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        // Works on a copy, so c.in still holds the input text for the failure message.
        std::string s = c.in;
        EXPECT_EQ(normalizePath(s), c.out) << c.in;
    }
    std::wstring w = L"a\\b";
    EXPECT_EQ(normalizePath(w), L"a/b");
}

TEST(PathTextTest, JoinAndAbsolute)
{
    // A name that begins with either kind of slash replaces the base; any other name is attached
    // with exactly one slash, whether or not the base already ends in one. An empty base adds no
    // slash.
    struct Case
    {
        std::string base, name, out;
    } cases[] = {
        {"/dir", "file", "/dir/file"},
        {"/dir/", "file", "/dir/file"},
        {"/dir\\", "sub\\file", "/dir/sub/file"},
        {"", "x", "x"},
        {"/dir", "/x", "/x"},
        {"/dir/", "\\x", "/x"},
        {"/dir", "E:\\x", "/dir/E:/x"}, // a ':' is part of a name
        {"rel", "a:b", "rel/a:b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(c.base, c.name), c.out) << c.base << " + " << c.name;
    EXPECT_EQ(joinPath(std::wstring(L"/d"), std::wstring(L"f")), L"/d/f");
    EXPECT_TRUE(isAbsolutePath(std::string("/x")));
    EXPECT_TRUE(isAbsolutePath(std::string("\\x")));
    // A drive letter does not make a path absolute here; only a leading slash or backslash does.
    EXPECT_FALSE(isAbsolutePath(std::string("C:x")));
    EXPECT_FALSE(isAbsolutePath(std::string("")));
    EXPECT_TRUE(isRootPath("/"));
    EXPECT_TRUE(isRootPath("\\\\server\\share"));
    EXPECT_FALSE(isRootPath("/tmp"));
}

TEST(PathTextTest, NamesAndFolders)
{
    // The flag says whether the extension stays. Without it only the last one is dropped, so
    // x.tar.gz becomes x.tar, and a dot in a folder name, as in the next line, is not taken for
    // one.
    EXPECT_EQ(fileNameOf(std::string("dir/x.tar.gz"), false), "x.tar");
    EXPECT_EQ(fileNameOf(std::string("/a.b/c"), false), "c");
    EXPECT_EQ(fileNameOf(std::string("D:\\a.b\\c"), true), "c");
    EXPECT_EQ(fileNameOf(std::string("noseparator.txt"), true), "noseparator.txt");
    EXPECT_EQ(fileNameOf(std::string(""), true), "");
    // The folder part keeps its final slash, so a file name can be appended directly; text without
    // a separator has an empty folder part.
    EXPECT_EQ(directoryOf(std::string("/a/b/c.txt")), "/a/b/");
    EXPECT_EQ(directoryOf(std::string("a\\b\\c")), "a/b/");
    EXPECT_EQ(directoryOf(std::string("c")), "");
    EXPECT_EQ(fileNameOf(std::wstring(L"/x/y.z"), false), L"y");
}

TEST(PathTextTest, ExecutableAndEnvironment)
{
    EXPECT_EQ(moduleFileName(nullptr, true), ZYN_TEST_PROGRAM);
    EXPECT_EQ(executableBaseName(), ZYN_TEST_PROGRAM);
    const std::string d = moduleDirectory();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front(), '/');
    EXPECT_EQ(d.back(), '/');
    // Folder and file name together must name a file that this process may execute.
    EXPECT_EQ(access((d + moduleFileName()).c_str(), X_OK), 0);

    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("ZYN_TEST_VAR", "val", 1);
    // With LOCALAPPDATA itself unset, the expansion has to come from XDG_DATA_HOME. Only the
    // %name% part is replaced; the backslash after it stays.
    unsetenv("LOCALAPPDATA");
    unsetenv("ZYN_UNSET_VAR");
    EXPECT_EQ(expandEnvironmentStrings("%LOCALAPPDATA%\\App Log"), "/xdg/data\\App Log");
    EXPECT_EQ(expandEnvironmentStrings("a%ZYN_TEST_VAR%b"), "avalb");
    // An unknown variable keeps its text, percent signs included.
    EXPECT_EQ(expandEnvironmentStrings("%ZYN_UNSET_VAR%x"), "%ZYN_UNSET_VAR%x");
    // The first two percent signs enclose only a blank, which names no variable, so the second
    // sign must still be able to open %ZYN_TEST_VAR%.
    EXPECT_EQ(expandEnvironmentStrings("50% %ZYN_TEST_VAR%"), "50% val");
    setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(expandEnvironmentStrings("%LOCALAPPDATA%"), "/home/someone/.local/share");
}

TEST_F(FileUtilTest, WalkListsAndRecurses)
{
    mkdir(p("sub").c_str(), 0700);
    // A folder whose name looks like a text file, so that the *.txt pattern has a folder to match
    // and enter.
    mkdir(p("docs.txt").c_str(), 0700);
    touch("a.txt");
    touch("b.bin");
    touch("sub/c.txt");
    touch("docs.txt/d.txt");
    EXPECT_EQ(walkNames(dir, false, ""), (std::vector<std::string>{"/a.txt", "/b.bin", "/docs.txt", "/sub"}));
    EXPECT_EQ(walkNames(dir, true, "*"), (std::vector<std::string>{"/a.txt", "/b.bin", "/docs.txt",
                                                                   "/docs.txt/d.txt", "/sub", "/sub/c.txt"}));
    // the pattern applies at every level: "sub" is not entered
    EXPECT_EQ(walkNames(dir, true, "*.txt"),
              (std::vector<std::string>{"/a.txt", "/docs.txt", "/docs.txt/d.txt"}));

    bool ok = false;
    mkdir(p("empty").c_str(), 0700);
    EXPECT_TRUE(walkNames(p("empty"), false, "*", &ok).empty());
    EXPECT_TRUE(ok);
    walkNames(p("missing"), false, "*", &ok);
    EXPECT_FALSE(ok);
    // A pattern that matches nothing makes the walk report false, unlike the empty folder walked
    // with "*" above.
    walkNames(dir, false, "*.none", &ok);
    EXPECT_FALSE(ok);
    // An empty visitor and an empty path are both refused.
    EXPECT_FALSE(walkDirectory(dir, DirectoryVisitor(), false, "*"));
    EXPECT_FALSE(walkDirectory(
        std::string(), [](auto&&...) { return true; }, false, "*"));
}

TEST_F(FileUtilTest, VisitorStopsOnlyItsOwnLevel)
{
    mkdir(p("a").c_str(), 0700);
    mkdir(p("b").c_str(), 0700);
    touch("a/1");
    touch("a/2");
    touch("b/1");
    touch("b/2");
    int calls = 0;
    walkDirectory(
        dir,
        [&](const std::string& at, const std::string&, std::uint32_t, std::uint64_t, FileTime, FileTime,
            FileTime) {
            ++calls;
            // Returning false ends only the folder being listed. Without the stop there would be
            // six calls, and if it ended the whole walk there would be fewer than four; the order
            // of a and b does not matter because they are alike.
            return at == dir; // stop inside every subfolder after its first entry
        },
        true, "*");
    EXPECT_EQ(calls, 4); // a, a's first, b, b's first
}

TEST_F(FileUtilTest, EntryAttributesSizesAndTimes)
{
    touch("f", "12345");
    mkdir(p("d").c_str(), 0700);
    ASSERT_EQ(symlink("d", p("l").c_str()), 0);
    const FileTime t = fileTimeFromUnix(1700000000, 0);
    // Set after the text is written, because writing would move the modification time again.
    ASSERT_TRUE(setFileTimes(p("f"), nullptr, &t, &t));
    walkDirectory(
        dir,
        [&](const std::string&, const std::string& name, std::uint32_t attr, std::uint64_t size, FileTime,
            FileTime, FileTime written) {
            if (name == "f") {
                // The visitor returns bool, so only EXPECT checks can be used here: the ASSERT
                // ones contain a plain return.
                EXPECT_EQ(size, 5u);
                EXPECT_EQ(attr & kFileAttributeDirectory, 0u);
                EXPECT_EQ(written, t);
            } else if (name == "d") {
                EXPECT_NE(attr & kFileAttributeDirectory, 0u);
            } else if (name == "l") {
                // Compares the whole value rather than one bit: a link to a folder must not carry
                // the folder attribute as well.
                EXPECT_EQ(attr, kFileAttributeSymlink);
            }
            return true;
        },
        false, "*");
    EXPECT_FALSE(setFileTimes(p("missing"), nullptr, &t, &t));
}

// A link inside the folder is removed as a link: what it points to survives.
TEST_F(FileUtilTest, ClearAndRemoveNeverFollowLinks)
{
    mkdir(p("outside").c_str(), 0700);
    touch("outside/keep");
    mkdir(p("victim").c_str(), 0700);
    mkdir(p("victim/sub").c_str(), 0700);
    touch("victim/sub/f");
    touch("victim/g");
    ASSERT_EQ(symlink(p("outside").c_str(), p("victim/link").c_str()), 0);
    ASSERT_EQ(symlink(p("outside").c_str(), p("victim/sub/link2").c_str()), 0);
    // The links are listed at both levels but not entered; otherwise "/link/keep" would show up.
    EXPECT_EQ(walkNames(p("victim"), true, "*"),
              (std::vector<std::string>{"/g", "/link", "/sub", "/sub/f", "/sub/link2"}));

    EXPECT_TRUE(clearDirectory(p("victim")));
    EXPECT_TRUE(exists("victim"));
    EXPECT_TRUE(walkNames(p("victim"), false, "*").empty());
    EXPECT_TRUE(exists("outside/keep"));

    ASSERT_EQ(symlink(p("outside").c_str(), p("alias").c_str()), 0);
    // A path that is itself a link is refused, so neither the link's target nor its contents are
    // touched.
    EXPECT_FALSE(removeDirectory(p("alias")));
    EXPECT_TRUE(exists("outside/keep"));
    EXPECT_TRUE(removeDirectory(p("victim")));
    EXPECT_FALSE(exists("victim"));
    EXPECT_FALSE(clearDirectory(p("victim")));
}

TEST_F(FileUtilTest, CopyDirectory)
{
    mkdir(p("src").c_str(), 0700);
    mkdir(p("src/sub").c_str(), 0700);
    touch("src/a", "A");
    touch("src/sub/b", "B");
    // The target need not exist on the machine, since only the copied link is looked at, through
    // lstat.
    ASSERT_EQ(symlink("/etc/hostname", p("src/link").c_str()), 0);
    EXPECT_TRUE(copyDirectory(p("src"), p("dst/deeper"), false));
    EXPECT_EQ(readFile(p("dst/deeper/a")), "A");
    EXPECT_EQ(readFile(p("dst/deeper/sub/b")), "B");
    struct stat st;
    ASSERT_EQ(lstat(p("dst/deeper/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // New text in the source shows whether a copy overwrote: the refused one must leave "A", the
    // allowed one must give "A2".
    touch("src/a", "A2");
    EXPECT_FALSE(copyDirectory(p("src"), p("dst/deeper"), false)); // the target exists
    EXPECT_EQ(readFile(p("dst/deeper/a")), "A");
    EXPECT_TRUE(copyDirectory(p("src"), p("dst/deeper"), true));
    EXPECT_EQ(readFile(p("dst/deeper/a")), "A2");
    EXPECT_FALSE(copyDirectory(p("src/a"), p("x"), true)); // not a folder
    mkdir(p("emptysrc").c_str(), 0700);
    EXPECT_TRUE(copyDirectory(p("emptysrc"), p("emptydst"), false));
}

TEST_F(FileUtilTest, CreateDirectories)
{
    EXPECT_TRUE(createDirectories(p("a\\b/c/")));
    EXPECT_TRUE(exists("a/b/c"));
    EXPECT_TRUE(createDirectories(p("a/b/c/"))); // again: existing folders are fine
    // The mode is checked on x, the folder created on the way, not just on the last one. A usual
    // umask takes nothing from 0700.
    EXPECT_TRUE(createDirectories(p("x/y"), 0700));
    struct stat st;
    ASSERT_EQ(stat(p("x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(createDirectories(p("with:colon/z")));
    EXPECT_TRUE(exists("with:colon/z"));
    EXPECT_FALSE(createDirectories(std::string()));
    touch("file");
    // A plain file in the middle of the path cannot become a folder, so the call fails.
    EXPECT_FALSE(createDirectories(p("file/sub")));
}

TEST_F(FileUtilTest, ReadAndWriteWholeFiles)
{
    // Starts with old text, so the checks show that both an empty file and a failed read clear the
    // output.
    std::string out = "stale";
    touch("empty", "");
    EXPECT_TRUE(readFile(p("empty"), out));
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_FALSE(readFile(p("missing"), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(readFile(dir, out)); // a folder is not a file

    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // After the append the file has 4 + 1 = 5 bytes.
    const std::string bytes("a\0b\xff", 4);
    EXPECT_TRUE(writeFile(p("w"), bytes.data(), bytes.size()));
    EXPECT_TRUE(writeFile(p("w"), "c", 1, true));
    EXPECT_TRUE(readFile(p("w"), out));
    EXPECT_EQ(out, bytes + "c");
    EXPECT_EQ(readFile(std::wstring(L"") + std::wstring(dir.begin(), dir.end()) + L"\\w"), bytes + "c");
    EXPECT_TRUE(writeFile(p("w"), "z", 1));
    EXPECT_EQ(readFile(p("w")), "z");

    // Writing does not create missing parent folders.
    EXPECT_FALSE(writeFile(p("nofolder/w"), "z", 1));
    // a device that refuses every byte: the failed write is reported
    if (access("/dev/full", W_OK) == 0) {
        // Opening this device succeeds and only the writing fails, possibly not before buffered
        // data is flushed, so the result has to cover more than the open.
        EXPECT_FALSE(writeFile(std::string("/dev/full"), "z", 1));
    }
}
