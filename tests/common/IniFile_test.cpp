/*
 * Checks how IniFile finds settings, turns their text into values and rewrites the file. Most
 * cases put a file into the scratch folder and read it through an IniFile, or set values and
 * compare the file's exact bytes. The fixture's write also clears the process-wide cache, so its
 * text shows at once, whereas edits made with plain streams or unlink need waitPastRecheck before
 * they are sure to show. The table-driven cases take their input and expected result from rows,
 * each printed by its name when it fails.
 */
#include "common/FileUtil.h"
#include "common/IniFile.h"
#include "platform/IniProfile.h"

#include "../support/NamedRows.h"
#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A scratch folder that also stands in for the user's home and data folders.
class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok());
        // Drops what earlier cases left in the cache, which outlives each fixture object.
        zyn::platform::clearProfileCache();
    }

    std::string file(const std::string& name) const { return scratch.path(name); }

    void write(const std::string& name, const std::string& text) const
    {
        ASSERT_TRUE(scratch.write(name, text)) << name;
        zyn::platform::clearProfileCache(); // a file written behind the store's back shows at once
    }

    // Changes made behind the store's back show within the recheck delay.
    static void waitPastRecheck()
    {
        // The extra 30 ms are a margin, so that the wait ends clearly after the delay and not
        // right at its edge.
        std::this_thread::sleep_for(std::chrono::milliseconds(zyn::platform::kProfileRecheckMs + 30));
    }

    // Reads the bytes past the store, so the checks see what is really in the file and not a
    // cached copy.
    std::string read(const std::string& name) const { return zyn::readFile(file(name)); }

    zyn::test::ScratchDir scratch{"zyn_ini"};
};

// Follows links and returns permission bits only; a file that cannot be examined gives 0, which
// matches none of the expected modes.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

namespace {

struct OverlayRow
{
    const char* name;
    const char* main;
    const char* overlay;
};

// GoogleTest finds this function by the argument's type; without it a failure would print the row
// as raw bytes.
void PrintTo(const OverlayRow& row, std::ostream* os)
{
    *os << row.name;
}

// ".local" goes in front of the last dot of the file name, or in front of the whole name when it
// has no dot: tool.ini gives tool.local.ini, settings gives .localsettings. Dots in folder names
// do not count, and an empty path has no overlay.
const OverlayRow kOverlayRows[] = {
    {"ini extension", "/cfg/tool.ini", "/cfg/tool.local.ini"},
    {"no extension", "/cfg/settings", "/cfg/.localsettings"},
    {"dot in the folder only", "/a.b/c", "/a.b/.localc"},
    {"relative without folder", "settings", ".localsettings"},
    {"two extensions", "/cfg/x.tar.ini", "/cfg/x.tar.local.ini"},
    {"empty", "", ""},
};

class IniOverlayPath : public ::testing::TestWithParam<OverlayRow>
{};

} // namespace

TEST_P(IniOverlayPath, IsDerivedFromTheFileName)
{
    EXPECT_EQ(IniFile::overlayPathOf(GetParam().main), GetParam().overlay);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniOverlayPath, ::testing::ValuesIn(kOverlayRows), zyn::test::RowName());

TEST_F(IniFileTest, OverlayPathOfAFile)
{
    IniFile ini(file("tool.ini"));
    EXPECT_EQ(ini.overlayPath(), file("tool.local.ini"));
    // Constructing an IniFile does not create the file.
    EXPECT_FALSE(ini.exists());
}

TEST_F(IniFileTest, LookupOrderOverlayThenMainThenDefault)
{
    write("tool.ini", "[CONFIG]\nA=main\nB=main\nC=\nD=main\n");
    // Section and key are in another letter case than in the main file, so the lookups below also
    // show that case is ignored. B is present but empty, and D is absent.
    write("tool.local.ini", "[config]\na=overlay\nB=\n");
    IniFile ini(file("tool.ini"));
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.getString("A", "def", "CONFIG"), "overlay");
    EXPECT_EQ(ini.getString("B", "def", "CONFIG"), "main"); // empty overlay value falls through
    EXPECT_EQ(ini.getString("C", "def", "CONFIG"), ""); // present but empty: not the default
    EXPECT_EQ(ini.getString("Z", "def", "CONFIG"), "def");
    EXPECT_EQ(ini.getString("A", "def", "Other"), "def");
    EXPECT_EQ(ini.getString(L"a", L"def", L"config"), L"overlay");
    EXPECT_EQ(ini.getString(std::string("d"), std::string(), std::string("Config")), "main");
}

TEST_F(IniFileTest, MissingFileGivesEveryDefault)
{
    IniFile ini(file("absent.ini"));
    EXPECT_EQ(ini.getString("K", "d", "S"), "d");
    EXPECT_EQ(ini.getInt("K", 7, "S"), 7);
    EXPECT_EQ(ini.getInt64("K", -8, "S"), -8);
    EXPECT_TRUE(ini.getBool("K", true, "S"));
    EXPECT_FLOAT_EQ(ini.getFloat("K", 1.5f, "S"), 1.5f);
    EXPECT_DOUBLE_EQ(ini.getDouble("K", 2.5, "S"), 2.5);
    std::vector<std::string> list{"x"};
    // A missing key yields no pieces and also empties the caller's list, so the old "x" must not
    // remain.
    EXPECT_EQ(ini.getStringList("K", list, "S"), 0u);
    EXPECT_TRUE(list.empty());
    // A store without a path answers reads with the default and refuses writes.
    IniFile none;
    EXPECT_EQ(none.overlayPath(), "");
    EXPECT_EQ(none.getString("K", "d", "S"), "d");
    EXPECT_FALSE(none.setString("K", "v", "S"));
}

namespace {

// Values of every kind of integer and switch text, read by the rows below.
const char* const kNumbersIni =
    "[S]\nt1=TRUE\nt2=1\nf1=yes\nf2= 1\nf3=0\n"
    "h=  0X1A \t\nd=12abc\nn=abc\nneg=-5\nblank=   \n"
    "big=0xFFFFFFFF\nhuge=99999999999\nlow=-99999999999\nw=0x7fffffffffffffffff\n";

struct BoolRow
{
    const char* name;
    const char* key;
    bool value;
};

void PrintTo(const BoolRow& row, std::ostream* os)
{
    *os << row.name;
}

// Only the texts TRUE and 1 count as true among these rows. The value is not trimmed first, so "
// 1" reads as false.
const BoolRow kBoolRows[] = {
    {"TRUE", "t1", true},
    {"one", "t2", true},
    {"yes is not true", "f1", false},
    {"blank before one", "f2", false},
    {"zero", "f3", false},
};

// One text with its expected result at both widths, which differ where the number does not fit an
// int.
struct IntRow
{
    const char* name;
    const char* key;
    int value;
    std::int64_t value64;
};

void PrintTo(const IntRow& row, std::ostream* os)
{
    *os << row.name;
}

// Blanks around a number are skipped, so "  0X1A " gives 16 + 10 = 26, and reading stops at the
// first character that does not fit, so 12abc gives 12. Too large values are held at the limit:
// 99999999999 becomes INT_MAX as an int but stays exact in 64 bits. Text without digits gives 0;
// only a missing key gives the default.
const IntRow kIntRows[] = {
    {"hex between blanks", "h", 26, 26},
    {"digits then letters", "d", 12, 12},
    {"letters", "n", 0, 0},
    {"negative", "neg", -5, -5},
    {"blanks are not empty text", "blank", 0, 0},
    {"hex above int", "big", INT_MAX, 4294967295LL},
    {"decimal above int", "huge", INT_MAX, 99999999999LL},
    {"decimal below int", "low", INT_MIN, -99999999999LL},
    {"hex above int64", "w", INT_MAX, INT64_MAX},
    {"missing gives the default", "missing", 77, 77},
};

// Takes the files from the fixture and the row from WithParamInterface. TestWithParam would not do
// here, as it brings in a second Test base.
class IniBoolTable : public IniFileTest, public ::testing::WithParamInterface<BoolRow>
{};

class IniIntTable : public IniFileTest, public ::testing::WithParamInterface<IntRow>
{};

} // namespace

TEST_P(IniBoolTable, Reads)
{
    write("t.ini", kNumbersIni);
    IniFile ini(file("t.ini"));
    // The default is the opposite of the expected value, so a lookup that falls back to it fails
    // the check.
    EXPECT_EQ(ini.getBool(GetParam().key, !GetParam().value, "S"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniBoolTable, ::testing::ValuesIn(kBoolRows), zyn::test::RowName());

TEST_F(IniFileTest, MissingBoolGivesTheDefault)
{
    write("t.ini", kNumbersIni);
    IniFile ini(file("t.ini"));
    EXPECT_TRUE(ini.getBool("missing", true, "S"));
}

TEST_P(IniIntTable, ReadsBothWidths)
{
    write("t.ini", kNumbersIni);
    IniFile ini(file("t.ini"));
    // 77 appears in no number of the text, so it shows up only when the default was used.
    EXPECT_EQ(ini.getInt(GetParam().key, 77, "S"), GetParam().value);
    EXPECT_EQ(ini.getInt64(GetParam().key, 77, "S"), GetParam().value64);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniIntTable, ::testing::ValuesIn(kIntRows), zyn::test::RowName());

TEST_F(IniFileTest, SettersWriteTheirText)
{
    IniFile ini(file("w.ini"));
    ASSERT_TRUE(ini.setBool("b1", true, "S"));
    ASSERT_TRUE(ini.setBool("b0", false, "S"));
    ASSERT_TRUE(ini.setInt("i", -5, "S"));
    ASSERT_TRUE(ini.setInt64("l", -9000000000LL, "S"));
    ASSERT_TRUE(ini.setFloat("f", 0.1f, "S"));
    // Comes out as 1.23457e+06: fractions are written with six significant digits, so a double may
    // not read back exactly.
    ASSERT_TRUE(ini.setDouble("d", 1234567.0, "S"));
    ASSERT_TRUE(ini.setString("e", "", "S"));
    // The empty middle piece is kept and becomes two commas in a row.
    ASSERT_TRUE(ini.setStringList("list", {"a", "", "b"}, "S"));
    EXPECT_EQ(read("w.ini"), "[S]\nb1=1\nb0=0\ni=-5\nl=-9000000000\nf=0.1\nd=1.23457e+06\ne=\nlist=a,,b\n");
    // The key exists with an empty value, so the default must not be used.
    EXPECT_EQ(ini.getString("e", "def", "S"), "");
    EXPECT_EQ(ini.getInt64("l", 0, "S"), -9000000000LL);
    EXPECT_FLOAT_EQ(ini.getFloat("f", 0, "S"), 0.1f);
    // A newly created file is readable and writable by its owner alone.
    EXPECT_EQ(modeOf(file("w.ini")), 0600u);
}

TEST_F(IniFileTest, ListGetters)
{
    write("l.ini", "[S]\nv=a,,b,\nsemi=a;b,c\n");
    IniFile ini(file("l.ini"));
    std::vector<std::wstring> appended{L"keep"};
    // "a,,b," adds three pieces: the empty one in the middle counts, but the final comma does not
    // start a fourth.
    ini.getStringList(L"v", appended, L"S"); // the appending form keeps empty pieces
    EXPECT_EQ(appended, (std::vector<std::wstring>{L"keep", L"a", L"", L"b"}));
    ini.getStringList(L"missing", appended, L"S");
    // The missing key leaves the list as it was: one earlier entry and three pieces.
    EXPECT_EQ(appended.size(), 4u);

    std::vector<std::string> pieces{"stale"};
    // This form replaces the old contents and skips empty pieces, so the same text gives two.
    EXPECT_EQ(ini.getStringList("v", pieces, "S"), 2u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
    // Each character of the last argument is a separator: "a;b,c" splits into three with ",;" and,
    // below, into two with ";" alone, where "b,c" stays whole.
    EXPECT_EQ(ini.getStringList(std::string("semi"), pieces, std::string("S"), std::string(",;")), 3u);
    std::vector<std::wstring> w;
    EXPECT_EQ(ini.getStringList(std::wstring(L"semi"), w, std::wstring(L"S"), std::wstring(L";")), 2u);
}

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile)
{
    // Has CRLF line ends, a comment, a blank line and two CONFIG sections in different letter
    // case, all of which must survive the writes below.
    const std::string original =
        "; settings\r\n[CONFIG]\r\nName = old \r\n\r\n[Other]\r\nX=1\r\n[config]\r\nLate=1\r\n";
    write("k.ini", original);
    IniFile ini(file("k.ini"));
    // Name is found despite the blank before its equals sign, and the rewritten line loses the
    // blanks around key and value.
    ASSERT_TRUE(ini.setString("name", "new", "Config")); // replaces the line, keeps its key spelling
    // The new line goes after the section's last entry and before the blank line that separates it
    // from [Other].
    ASSERT_TRUE(ini.setString("Added", "v", "CONFIG")); // into the first matching section
    ASSERT_TRUE(ini.setString("late", "2", "CONFIG")); // found in the later [config]
    // The added header and entry take over the CRLF line ends of the file.
    ASSERT_TRUE(ini.setString("K", "v", "New")); // a new section at the end
    EXPECT_EQ(read("k.ini"),
              "; settings\r\n[CONFIG]\r\nName=new\r\nAdded=v\r\n\r\n[Other]\r\nX=1\r\n[config]\r\nLate=2\r\n"
              "[New]\r\nK=v\r\n");
    EXPECT_EQ(ini.getString("NAME", "", "config"), "new");
    EXPECT_EQ(ini.getString("late", "", "CONFIG"), "2");
}

TEST_F(IniFileTest, FileWithoutFinalLineBreak)
{
    write("n.ini", "[S]\na=1");
    IniFile ini(file("n.ini"));
    // The missing line break has to be added first; otherwise the file would hold a=1b=2 on one
    // line. The second half shows the same for a new section header.
    ASSERT_TRUE(ini.setString("b", "2", "S"));
    EXPECT_EQ(read("n.ini"), "[S]\na=1\nb=2\n");
    write("m.ini", "[S]\na=1");
    IniFile other(file("m.ini"));
    ASSERT_TRUE(other.setString("c", "3", "T"));
    EXPECT_EQ(read("m.ini"), "[S]\na=1\n[T]\nc=3\n");
}

TEST_F(IniFileTest, ValuesAsWrittenFirstMatchWinsAndBadLines)
{
    // Holds an entry before any section, a repeated key, a line without an equals sign, one
    // without a key, a header that is never closed and a section that appears twice.
    std::string text = "orphan=1\n[S]\nk= spaced \nK=second\nnoequals\n=novalue\n[broken\nb=in broken\n"
                       "[S]\nk=third\nonlyhere=yes\n[T]\nbytes=\xff\xfe\x80ok\n";
    text += "long=" + std::string(1 << 20, 'x') + "\n";
    write("b.ini", text);
    IniFile ini(file("b.ini"));
    // The first k wins over K and over the later [S], and its blanks are part of the value.
    EXPECT_EQ(ini.getString("k", "", "S"), " spaced ");
    // A later section of the same name still supplies keys that the first one lacks.
    EXPECT_EQ(ini.getString("onlyhere", "", "S"), "yes");
    // A line without an equals sign counts as a key with an empty value, so the default is not
    // used.
    EXPECT_EQ(ini.getString("noequals", "def", "S"), "");
    EXPECT_EQ(ini.getString("orphan", "def", "S"), "def");
    // The unclosed header still starts a section, named by the text after the bracket.
    EXPECT_EQ(ini.getString("b", "", "broken"), "in broken");
    EXPECT_EQ(ini.getString("bytes", "", "T"), "\xff\xfe\x80ok");
    // The stored value has 1048576 characters; a read returns at most 2047 of them.
    EXPECT_EQ(ini.getString("long", "", "T").size(), 2047u);
    // " spaced " has no digits and gives 0; the default 9 is for a missing key only.
    EXPECT_EQ(ini.getInt("k", 9, "S"), 0);
    // a long UTF-8 value is cut at a character boundary
    ASSERT_TRUE(ini.setString("u", std::string(3000, 'a') + "\xc3\xa9", "U"));
    EXPECT_EQ(ini.getString("u", "", "U").size(), 2047u);
    ASSERT_TRUE(ini.setString("u", "\xc3\xa9" + std::string(3000, 'a'), "U"));
    EXPECT_EQ(ini.getString("u", "", "U").size(), 2048u); // 2047 characters, the first of 2 bytes
    // an empty key reads the section's first key name, as the profile functions list them
    EXPECT_EQ(ini.getString("", "def", "S"), "k");
}

TEST_F(IniFileTest, RefusesWritesThatWouldChangeTheFileStructure)
{
    IniFile ini(file("r.ini"));
    // Creates the file first, so that there are bytes to compare after the refusals.
    ASSERT_TRUE(ini.setString("k", "v", "S"));
    const std::string before = read("r.ini");
    // A line break in the value would end the entry and let the rest be read as a new section.
    EXPECT_FALSE(ini.setString("k", "x\n[Evil]\nk=1", "S"));
    EXPECT_FALSE(ini.setString("k\nj", "v", "S"));
    // Read back, this line would split at the first equals sign and give key a with the value b=v.
    EXPECT_FALSE(ini.setString("a=b", "v", "S"));
    // The bracket would close the header early and leave a section named S.
    EXPECT_FALSE(ini.setString("k", "v", "S]x"));
    EXPECT_FALSE(ini.setString("", "v", "S"));
    EXPECT_FALSE(ini.setString("k", "v", ""));
    EXPECT_EQ(read("r.ini"), before);
}

// The parsed file is reused only while the file is unchanged: in-place edits of the same
// length, one right after the other, must all show once the recheck delay has passed, even when
// the editor puts the old modification time back (as copy tools do).
TEST_F(IniFileTest, SameLengthEditsBackToBackAreSeen)
{
    write("e.ini", "[S]\nk=1\n");
    IniFile ini(file("e.ini"));
    EXPECT_EQ(ini.getString("k", "", "S"), "1");
    // Keeps the file's first times, which the second loop puts back after each edit.
    struct stat original;
    ASSERT_EQ(stat(file("e.ini").c_str(), &original), 0);
    for (const char* v : {"2", "3", "4"}) {
        {
            // Opened without truncating and closed at the end of the block, so the new byte is in
            // the file before the wait begins.
            std::fstream f(file("e.ini"), std::ios::in | std::ios::out | std::ios::binary);
            // Offset 6 is the value: "[S]" with its line break takes 4 bytes and "k=" 2 more.
            f.seekp(6);
            f << v;
        }
        waitPastRecheck();
        EXPECT_EQ(ini.getString("k", "", "S"), v);
    }
    for (const char* v : {"5", "6"}) {
        {
            std::fstream f(file("e.ini"), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(6);
            f << v;
        }
        const struct timespec times[2] = {original.st_atim, original.st_mtim};
        // Size and modification time now match an earlier state of the file, so they cannot reveal
        // the edit. The system's change time still moves, as utimensat cannot set it back.
        ASSERT_EQ(utimensat(AT_FDCWD, file("e.ini").c_str(), times, 0), 0);
        waitPastRecheck();
        EXPECT_EQ(ini.getString("k", "", "S"), v);
    }
    // an overlay that appears later is seen (here: written by the fixture, which forgets the cache)
    write("e.local.ini", "[S]\nk=over\n");
    EXPECT_EQ(ini.getString("k", "", "S"), "over");
    // Removed without clearing the cache, so the wait is needed before the main file's last value,
    // 6, shows again.
    unlink(file("e.local.ini").c_str());
    waitPastRecheck();
    EXPECT_EQ(ini.getString("k", "", "S"), "6");
}

TEST_F(IniFileTest, ExistingModeIsKeptAndLinksAreWrittenThrough)
{
    write("m.ini", "[S]\na=1\n");
    chmod(file("m.ini").c_str(), 0640);
    IniFile ini(file("m.ini"));
    ASSERT_TRUE(ini.setString("a", "2", "S"));
    // Rewriting keeps the group's read permission; 0600 is only for files the store creates.
    EXPECT_EQ(modeOf(file("m.ini")), 0640u);

    mkdir(file("real").c_str(), 0700);
    write("real/target.ini", "[S]\na=1\n");
    // The relative target is resolved from the folder that holds the link, not from the current
    // one.
    ASSERT_EQ(symlink("real/target.ini", file("link.ini").c_str()), 0);
    IniFile linked(file("link.ini"));
    ASSERT_TRUE(linked.setString("a", "3", "S"));
    struct stat st;
    // A store that put a new file in place of the path would leave a plain file here and the
    // target unchanged; lstat looks at the link itself.
    ASSERT_EQ(lstat(file("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read("real/target.ini"), "[S]\na=3\n");
    EXPECT_EQ(linked.getString("a", "", "S"), "3");
}

TEST_F(IniFileTest, FailedWritesReportFailure)
{
    IniFile noFolder(file("missing/dir/x.ini"));
    // A write does not create missing folders.
    EXPECT_FALSE(noFolder.setString("k", "v", "S"));
    mkdir(file("ro").c_str(), 0500);
    IniFile readOnly(file("ro/x.ini"));
    // Root is not bound by permission bits, so the refusals can be expected only from other users.
    if (geteuid() != 0) {
        EXPECT_FALSE(readOnly.setString("k", "v", "S"));
    }
    write("unreadable.ini", "[S]\nk=secret\n");
    // Writable but not readable: a setter has to keep the other lines, which it cannot do without
    // reading them, so it must fail rather than overwrite.
    chmod(file("unreadable.ini").c_str(), 0200);
    IniFile unreadable(file("unreadable.ini"));
    if (geteuid() != 0) {
        EXPECT_EQ(unreadable.getString("k", "def", "S"), "def");
        EXPECT_FALSE(unreadable.setString("k", "v", "S")); // never replaces what it cannot read
    }
    // Makes the folder writable again once the checks are over.
    chmod(file("ro").c_str(), 0700);
}

// Each write must keep the lines already there, so two overlapping writes could each drop the
// other's key. All 4 * 25 = 100 keys must be found at the end.
TEST_F(IniFileTest, ConcurrentWritersLoseNothing)
{
    IniFile ini(file("c.ini"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ini, t] {
            // The key names contain the thread number, so no two threads write the same key.
            for (int i = 0; i < 25; ++i)
                ini.setInt("k" + std::to_string(t) + "_" + std::to_string(i), i, "S");
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(ini.getInt("k" + std::to_string(t) + "_" + std::to_string(i), -1, "S"), i);
}

// Qt switches the process to the environment's locale; keys and numbers must not follow it.
TEST_F(IniFileTest, TurkishAndGermanLocalesChangeNothing)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because later setlocale calls may overwrite the string that the pointer refers to.
    const std::string saved = old ? old : "C";
    write("l.ini", "[CONFIG]\nFileId=7\nratio=1.5\nFirstTime=1\n");
    IniFile ini(file("l.ini"));

    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr)
        << "locale tr_TR.UTF-8 missing: run scripts/setup";
    EXPECT_EQ(ini.getInt("FILEID", 0, "config"), 7);
    EXPECT_EQ(ini.getInt("fileid", 0, "CONFIG"), 7);
    EXPECT_TRUE(ini.getBool("FIRSTTIME", false, "CONFIG"));
    EXPECT_EQ(ini.getInt("x", 0, "CONFIG"), 0);
    ASSERT_TRUE(ini.setString("INDEX", "i", "CONFIG"));
    EXPECT_EQ(ini.getString("index", "", "config"), "i");
    ASSERT_TRUE(ini.setString("index", "I", "config")); // the same key, not a second one
    // The second write must replace the value in the INDEX line and keep that spelling; a
    // lower-case index in the file would mean a second entry.
    EXPECT_EQ(zyn::readFile(file("l.ini")).find("index"), std::string::npos);

    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale de_DE.UTF-8 missing: run scripts/setup";
    // German uses a decimal comma, so a locale-bound conversion would stop at the point and give
    // 1.
    EXPECT_DOUBLE_EQ(ini.getDouble("ratio", 0, "CONFIG"), 1.5);
    ASSERT_TRUE(ini.setDouble("half", 0.5, "CONFIG"));
    EXPECT_EQ(ini.getString("half", "", "CONFIG"), "0.5");
    // The locale applies to the whole process, so later tests would otherwise run with the German
    // one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(IniFileTest, ResolvePathPrefersTheCurrentFolder)
{
    char cwd[PATH_MAX];
    // The current folder is shared by the process too; it is remembered here and restored at the
    // end.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    write("here.ini", "");
    EXPECT_EQ(IniFile::resolvePath("here.ini"), scratch.path("here.ini"));
    // A name not found in the current folder resolves to a place beside the executable, whether or
    // not a file exists there.
    EXPECT_EQ(IniFile::resolvePath("nothere.ini"), zyn::moduleDirectory() + "nothere.ini");
    EXPECT_EQ(IniFile::resolvePath("/abs/x.ini"), "/abs/x.ini");
    EXPECT_EQ(IniFile::resolvePath(""), "");
    EXPECT_EQ(IniFile::resolvePath("/"), "/");
    // Backslashes are normalized on the way, while the colon stays an ordinary character of the
    // name.
    EXPECT_EQ(IniFile::resolvePath("sub\\a:b.ini"), zyn::moduleDirectory() + "sub/a:b.ini");
    ASSERT_EQ(chdir(cwd), 0);
}
