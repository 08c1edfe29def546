// The texts a device row makes of a record: version, up time, type and name. Every value comes
// from the network, so the odd ones must show as text or be left out, never crash.
#include "AppTestSupport.h"

#include "app/AppText.h"
#include "app/MainWindow.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>
#include <memory>

namespace {

// Checks the row texts through static functions of MainWindow, on records built by hand and
// without opening a window. This helper makes a record with only the version fields filled; tests
// about names and models reuse it and set the rest themselves. Tests that compare with translated
// text call app() before the first lookup. The tables hold the limits, such as the largest and
// smallest build, and the single tests take null records, escapes and broken bytes.
std::shared_ptr<zyn::DeviceInfo> versioned(const std::string& version, int32_t build, int32_t flag = 0)
{
    auto device = std::make_shared<zyn::DeviceInfo>("02:5A:00:00:00:01");
    device->softwareVer = version;
    device->build = build;
    device->versionFlag = flag;
    return device;
}

struct VersionRow
{
    const char* name;
    std::string version;
    // Zero and negative numbers both mean that there is no build to show.
    int32_t build;
    // A 1 makes the device new whatever its text says: "1.0" with build 7 gives 1.0.7 and not
    // 1.0(7).
    int32_t flag;
    // New devices get the build after a dot and before beta: V5.2.1.beta with 123 is cut to
    // V5.2.1, then .123 and .beta follow. Old ones get it in brackets at the end, so 3.1.beta7
    // with 9 is cut to 3.1.beta and becomes 3.1.beta(9). An empty version counts as old and leaves
    // just the brackets.
    std::string shown;
};
void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << row.name;
}

// The new-protocol test compares the version text byte by byte with "5.2", so a leading "V" (or
// any letter) makes a new-protocol device: "V3.1" is one, "3.1" is not.
const VersionRow kVersionRows[] = {
    {"new beta with build drops the dot before beta", "V5.2.1.beta", 123, 0, "V5.2.1.123.beta"},
    {"new beta without build", "V5.2.1.beta", 0, 0, "V5.2.1.beta"},
    {"new beta2 without build is cut after beta", "V5.2.1.beta2", 0, 0, "V5.2.1.beta"},
    {"V3.1 counts as new by the text compare", "V3.1", 123, 0, "V3.1.123"},
    {"old with build in brackets", "3.1", 123, 0, "3.1(123)"},
    {"old beta cut after beta then build", "3.1.beta7", 9, 0, "3.1.beta(9)"},
    {"old by text new by flag", "1.0", 7, 1, "1.0.7"},
    {"new beta at index 0 keeps nothing before it", "beta", 5, 1, ".5.beta"},
    {"Beta in capitals is no beta", "V5.2.Beta", 5, 0, "V5.2.Beta.5"},
    {"negative build is no build", "V5.2.0", -1, 0, "V5.2.0"},
    {"largest build", "V5.2.0", INT32_MAX, 0, "V5.2.0.2147483647"},
    {"smallest build", "3.0", INT32_MIN, 0, "3.0"},
    {"no digits at all", "abc", 3, 0, "abc.3"},
    {"empty version", "", 4, 0, "(4)"},
};

class VersionTable : public ::testing::TestWithParam<VersionRow>
{};

TEST_P(VersionTable, ShowsTheVersionColumn)
{
    const VersionRow& row = GetParam();
    EXPECT_EQ(MainWindow::versionText(versioned(row.version, row.build, row.flag)).toStdString(), row.shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, VersionTable, ::testing::ValuesIn(kVersionRows), zyn::test::RowName());

TEST(RowTexts, NullRecordsGiveEmptyTexts)
{
    EXPECT_TRUE(MainWindow::versionText(nullptr).isEmpty());
    // Without a record even a given alias is not shown.
    EXPECT_TRUE(MainWindow::nameText(nullptr, QStringLiteral("alias")).isEmpty());
    EXPECT_TRUE(MainWindow::modelText(nullptr).isEmpty());
}

struct UpTimeRow
{
    const char* name;
    int64_t seconds;
    // Numbers and unit keys in order ("" ends).
    std::vector<std::pair<int, const char*>> parts;
};
void PrintTo(const UpTimeRow& row, std::ostream* os)
{
    *os << row.name;
}

// Seconds are dropped, and days and hours appear only from one upwards, while minutes show for any
// positive time, even as 0. The last row works out as 24855 days, which leaves 11647 seconds: 3
// hours, 14 minutes and 7 seconds that are not shown.
const UpTimeRow kUpTimeRows[] = {
    {"zero is empty", 0, {}},
    {"negative is empty", -5, {}},
    {"59 seconds show 0 minutes", 59, {{0, "IDCS_MINUTE"}}},
    {"one hour", 3600, {{1, "IDCS_HOUR"}, {0, "IDCS_MINUTE"}}},
    {"a day an hour a minute a second",
     86400 + 3600 + 61,
     {{1, "IDCS_DAY"}, {1, "IDCS_HOUR"}, {1, "IDCS_MINUTE"}}},
    {"the 32 bit limit", INT32_MAX, {{24855, "IDCS_DAY"}, {3, "IDCS_HOUR"}, {14, "IDCS_MINUTE"}}},
};

class UpTimeTable : public ::testing::TestWithParam<UpTimeRow>
{};

TEST_P(UpTimeTable, FormatsTheUpTime)
{
    zyn::apptest::app();
    QString expected;
    // Number and unit follow each other without a space or separator. A row without parts leaves
    // the expected text empty.
    for (const auto& [number, key] : GetParam().parts)
        expected += QString::number(number) + zyn::translated(key);
    EXPECT_EQ(MainWindow::formatUpTime(GetParam().seconds), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpTimeTable, ::testing::ValuesIn(kUpTimeRows), zyn::test::RowName());

TEST(RowTexts, KnownTypesAreTranslatedAndOthersShowThemselves)
{
    zyn::apptest::app();
    EXPECT_EQ(MainWindow::deviceTypeText("Zyn_IPC"), zyn::translated("IDCS_DEVICE_TYPE_IPC"));
    // This key begins with IDS_, unlike the other two.
    EXPECT_EQ(MainWindow::deviceTypeText("ONVIF"), zyn::translated("IDS_DEVICE_TYPE_ONVIF"));
    EXPECT_EQ(MainWindow::deviceTypeText("Zyn_EDGEBOX"), zyn::translated("IDCS_DEVICE_TYPE_EDGEBOX"));
    EXPECT_EQ(MainWindow::deviceTypeText("zyn_ipc"), QStringLiteral("zyn_ipc")) << "exact compare";
    EXPECT_EQ(MainWindow::deviceTypeText(""), QString());
    // The byte ff is not valid UTF-8 and decodes to a replacement character; the unknown type is
    // still shown, not dropped.
    EXPECT_EQ(MainWindow::deviceTypeText("Zyn\x01\xff"), QString::fromUtf8("Zyn\x01\xff"));
}

TEST(RowTexts, OnvifNamesArePercentDecodedAsUtf8AndOthersAreNot)
{
    auto onvif = versioned("1.0", 0);
    // The type switches the decoding on; the camera further down has the same name and keeps its
    // escape.
    onvif->productSeries = "ONVIF";
    onvif->devName = "Cam%201";
    // Two escapes make up one letter here, so the bytes must be joined before they are read as
    // UTF-8.
    onvif->productModel = "Dome%20%C3%A9";
    EXPECT_EQ(MainWindow::nameText(onvif, {}), QStringLiteral("Cam 1"));
    EXPECT_EQ(MainWindow::modelText(onvif), QString::fromUtf8("Dome \xC3\xA9"));
    // An alias wins over the device's own name and is decoded as well.
    EXPECT_EQ(MainWindow::nameText(onvif, QStringLiteral("Hall%20A")), QStringLiteral("Hall A"));

    // Neither percent sign is followed by two hex digits: the first has zz, the second ends the
    // text.
    onvif->devName = "bad%zz%";
    EXPECT_EQ(MainWindow::nameText(onvif, {}), QStringLiteral("bad%zz%")) << "a bad escape stays";

    auto camera = versioned("5.2.0", 0);
    camera->productSeries = "Zyn_IPC";
    camera->devName = "Cam%201";
    EXPECT_EQ(MainWindow::nameText(camera, {}), QStringLiteral("Cam%201"));
    EXPECT_EQ(MainWindow::nameText(camera, QStringLiteral("Alias")), QStringLiteral("Alias"));
}

TEST(RowTexts, LongNamesAndControlCharactersShowAsText)
{
    auto device = versioned("5.2.0", 0);
    device->devName = std::string(100000, 'n') + "\x01\t\n\x7f" + std::string("\xff\xfe", 2);
    const QString shown = MainWindow::nameText(device, {});
    // Only a lower limit, because the test leaves open how many characters the control and broken
    // bytes turn into.
    EXPECT_GE(shown.size(), 100000);
    device->productSeries = "ONVIF";
    // No sign here is followed by hex digits, so nothing is decoded and the length must stay the
    // same.
    device->devName = std::string(50000, '%');
    EXPECT_EQ(MainWindow::nameText(device, {}).size(), 50000);
}

} // namespace
