/*
 * Checks version numbers and the file helpers against real files, most of them made in a scratch
 * directory. A version is one packed number in which 0 stands for "none", so a failed lookup and a
 * file without a version look alike. The helpers report bad input through an empty result or
 * false, not through an exception.
 */
#include "common/FileHelpers.h"
#include "common/Version.h"

#include "platform/Environment.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

TEST(Version, TextOfFourParts)
{
    EXPECT_EQ(zyn::versionText(zyn::makeVersion(5, 2, 0, 17)), "5.2.0.17");
    // 65535 is the largest value that fits in 16 bits, so a part at its limit must not spill into
    // its neighbours.
    EXPECT_EQ(zyn::versionText(zyn::makeVersion(65535, 0, 0, 1)), "65535.0.0.1");
    // No version gives no text, rather than 0.0.0.0.
    EXPECT_EQ(zyn::versionText(0), "");
}

TEST(Version, OnlyTheRunningExecutableHasOne)
{
    EXPECT_NE(zyn::moduleVersion(), 0u);
    EXPECT_EQ(zyn::moduleVersion(), zyn::buildVersion());
    EXPECT_EQ(zyn::fileVersion(zyn::platform::executablePath()), zyn::buildVersion());
    EXPECT_EQ(zyn::fileVersion(""), 0u);
    EXPECT_EQ(zyn::fileVersion("/etc/hostname"), 0u);
    EXPECT_EQ(zyn::fileVersion("/no/such/file"), 0u);
}

TEST(FileHelpers, Md5OfFiles)
{
    zyn::test::ScratchDir scratch("zyn_version");
    const std::string dir = scratch.path();
    // Each of these temporary streams is destroyed at the end of its statement, which flushes and
    // closes the file before it is hashed.
    std::ofstream(dir + "/empty");
    std::ofstream(dir + "/short") << "abc";
    // MD5 works in blocks of 64 bytes, so 100 bytes need more than one.
    std::ofstream(dir + "/long") << std::string(100, 'a');
    EXPECT_EQ(zyn::fileMd5(dir + "/empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(zyn::fileMd5(dir + "/short"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(zyn::fileMd5(dir + "/long"), "36a92cc94a9e0fa21f625f8bfb007adf");
    EXPECT_EQ(zyn::fileMd5(dir + "/missing"), "");
}

TEST(FileHelpers, ListFilesRecursesAndFilters)
{
    zyn::test::ScratchDir scratch("zyn_version");
    const std::string dir = scratch.path();
    ASSERT_TRUE(zyn::ensureDir(dir + "/a/b/c"));
    // A folder that already exists counts as success.
    EXPECT_TRUE(zyn::ensureDir(dir + "/a/b/c"));
    std::ofstream(dir + "/x.bin");
    std::ofstream(dir + "/a/b/y.bin");
    std::ofstream(dir + "/a/b/z.txt");
    // A folder whose name matches the pattern must not appear among the files.
    ASSERT_TRUE(zyn::ensureDir(dir + "/a/folder.bin"));
    std::vector<std::string> files = zyn::listFiles(dir, "*.bin");
    // Sorted because the test does not depend on the order in which the folders are read.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir + "/a/b/y.bin");
    EXPECT_EQ(files[1], dir + "/x.bin");
    EXPECT_TRUE(zyn::listFiles("", "*").empty());
    EXPECT_TRUE(zyn::listFiles(dir, "").empty());
    EXPECT_TRUE(zyn::listFiles(dir + "/missing", "*").empty());

    std::ofstream(dir + "/plain") << "x";
    // A regular file stands where a parent folder would be needed.
    EXPECT_FALSE(zyn::ensureDir(dir + "/plain/sub"));
    EXPECT_FALSE(zyn::ensureDir(""));
}

} // namespace
