// The device-list file on its own: one field's form, the golden file and the failures of the
// write (open, write, close).
#include "app/DeviceListFile.h"

#include "../support/NamedRows.h"
#include "../support/ScratchDir.h"
#include "../support/SourceDir.h"
#include "../support/WithoutFileOverride.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using zyn::DeviceListFile;

namespace {

// Pins the exact bytes of the device list, from one field up to a whole file, and then the answer
// when the file can't be written. The field table sets out the quoting and guarding rules, and the
// golden file shows them together with the line ends. Tests that write use a scratch folder of
// their own, apart from the row aimed at a system device. Comparisons are made on bytes, so
// encoding and line ends count.
struct FieldRow
{
    const char* name;
    QString text;
    // True for text that came from a device, which gets the formula guard. False for header
    // titles, which are quoted where needed but never guarded.
    bool deviceText;
    // Includes the comma that follows every field, so even empty text gives one byte.
    QByteArray written;
};

void PrintTo(const FieldRow& row, std::ostream* os)
{
    *os << row.name;
}

// A guard looks at the first character only, puts an apostrophe before it and always adds quotes:
// =1+1 becomes '=1+1 and is then wrapped in quotes, though it holds no comma. This keeps a
// spreadsheet from running the text as a formula. Text such as a=b is left alone. Inner quotes are
// doubled with or without the guard.
const FieldRow kFieldRows[] = {
    {"plain text stays as it is", QStringLiteral("Cam 1"), true, "Cam 1,"},
    {"empty text is one comma", QString(), true, ","},
    {"a comma is quoted", QStringLiteral("a,b"), true, "\"a,b\","},
    {"an inner quote is doubled", QStringLiteral("say \"hi\""), true, "\"say \"\"hi\"\"\","},
    {"a line feed is quoted", QStringLiteral("two\nlines"), true, "\"two\nlines\","},
    {"a carriage return inside is quoted", QStringLiteral("a\rb"), true, "\"a\rb\","},
    {"equals is guarded", QStringLiteral("=1+1"), true, "\"'=1+1\","},
    {"plus is guarded", QStringLiteral("+1"), true, "\"'+1\","},
    {"minus is guarded", QStringLiteral("-1"), true, "\"'-1\","},
    {"at is guarded", QStringLiteral("@SUM(A1)"), true, "\"'@SUM(A1)\","},
    {"a leading tab is guarded", QStringLiteral("\tx"), true, "\"'\tx\","},
    {"a leading carriage return is guarded", QStringLiteral("\rx"), true, "\"'\rx\","},
    {"a guarded text keeps doubled quotes", QStringLiteral("=\"a\",b"), true, "\"'=\"\"a\"\",b\","},
    {"a formula sign later in the text is plain", QStringLiteral("a=b"), true, "a=b,"},
    {"a header title is never guarded", QStringLiteral("-title"), false, "-title,"},
    {"a header title is still quoted", QStringLiteral("a,b"), false, "\"a,b\","},
    {"UTF-8 and replacement characters pass", QString::fromUtf8("\xc3\xa9\xef\xbf\xbd"), true,
     "\xc3\xa9\xef\xbf\xbd,"},
};

class DeviceListField : public ::testing::TestWithParam<FieldRow>
{};

TEST_P(DeviceListField, IsWrittenWithItsComma)
{
    const FieldRow& row = GetParam();
    EXPECT_EQ(DeviceListFile::field(row.text, row.deviceText), row.written);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceListField, ::testing::ValuesIn(kFieldRows), zyn::test::RowName());

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Opened without the text flag, so carriage returns reach the comparison. A file that can't be
    // opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DeviceListFileWrite, MatchesTheGoldenFile)
{
    zyn::test::ScratchDir scratch;
    const QString path = QString::fromStdString(scratch.path("list.csv"));
    const QStringList header = {QStringLiteral("Device Name"), QStringLiteral("IP Address"),
                                QStringLiteral("MAC")};
    // Each row brings one case into the file: plain, comma, quotes, line feed, formula sign, empty
    // name. The last needs guard and quotes at once and has an empty address as well. A change
    // here or in the header needs the same change in the golden file.
    const QList<QStringList> rows = {
        {QStringLiteral("plain"), QStringLiteral("127.0.0.10"), QStringLiteral("02:5A:00:00:00:01")},
        {QStringLiteral("a,b"), QStringLiteral("127.0.0.11"), QStringLiteral("02:5A:00:00:00:02")},
        {QStringLiteral("say \"hi\""), QStringLiteral("127.0.0.12"), QStringLiteral("02:5A:00:00:00:03")},
        {QStringLiteral("two\nlines"), QStringLiteral("127.0.0.13"), QStringLiteral("02:5A:00:00:00:04")},
        {QStringLiteral("=1+1"), QStringLiteral("127.0.0.14"), QStringLiteral("02:5A:00:00:00:05")},
        {QString(), QStringLiteral("127.0.0.15"), QStringLiteral("02:5A:00:00:00:06")},
        // A name that was not UTF-8 arrives decoded with a replacement character.
        {QStringLiteral("-2,x"), QString(), QString::fromUtf8(QByteArray("\xc3\xa9t\xc3\xa9 \xff"))},
    };
    ASSERT_TRUE(DeviceListFile::write(path, header, rows));
    const QByteArray written = readAll(path);
    EXPECT_EQ(written, readAll(QString::fromUtf8(zyn::test::sourceDir())
                               + QStringLiteral("/tests/app/golden/device_list.csv")));
    EXPECT_FALSE(written.startsWith("\xef\xbb\xbf")) << "no byte-order mark";
    // The last line ends like the others, with a comma and a line break. An empty result fails
    // here too, even if the golden file could not be read either.
    EXPECT_TRUE(written.endsWith(",\r\n"));
}

TEST(DeviceListFileWrite, TruncatesAnOlderLongerFile)
{
    zyn::test::ScratchDir scratch;
    // The new content is 8 bytes long. Without truncation 4088 old bytes would follow it.
    scratch.write("list.csv", std::string(4096, 'x'));
    const QString path = QString::fromStdString(scratch.path("list.csv"));
    ASSERT_TRUE(DeviceListFile::write(path, {QStringLiteral("T")}, {{QStringLiteral("v")}}));
    EXPECT_EQ(readAll(path), QByteArray("T,\r\nv,\r\n"));
}

struct FailureRow
{
    const char* name;
    const char* path; // relative to the scratch folder unless absolute
};

void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

// The first three paths can't be opened for writing. /dev/full does open, but refuses the bytes
// with a "no space left" error, so it reaches the failure after the open.
const FailureRow kFailureRows[] = {
    {"a folder that does not exist", "missing/list.csv"},
    {"a path that is a folder", "folder"},
    {"a folder without write access", "locked/list.csv"},
    {"a device that is full on write", "/dev/full"},
};

class DeviceListFileFailure : public ::testing::TestWithParam<FailureRow>
{};

TEST_P(DeviceListFileFailure, GivesFalseAndTheReason)
{
    const FailureRow& row = GetParam();
    zyn::test::ScratchDir scratch;
    ASSERT_EQ(mkdir(scratch.path("folder").c_str(), 0700), 0);
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    ASSERT_EQ(mkdir(scratch.path("locked").c_str(), 0500), 0);
    // Named, so that it lives until the test ends; an unnamed temporary would be gone before the
    // write.
    const zyn::test::WithoutFileOverride asAnyUser; // root too is refused the read-only folder
    ASSERT_TRUE(asAnyUser.ok());
    // Only an absolute path such as /dev/full is used as it stands; the others are placed under
    // the scratch folder.
    const std::string path = row.path[0] == '/' ? std::string(row.path) : scratch.path(row.path);
    QString error;
    // The cell holds 2097152 characters, more than a file buffer usually takes, so the refusal of
    // a full device need not wait for the close.
    EXPECT_FALSE(DeviceListFile::write(QString::fromStdString(path), {QStringLiteral("T")},
                                       {{QString(2 * 1024 * 1024, QLatin1Char('v'))}}, &error));
    // The wording comes from the system and may differ, so only its presence is checked.
    EXPECT_FALSE(error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceListFileFailure, ::testing::ValuesIn(kFailureRows),
                         zyn::test::RowName());

} // namespace
