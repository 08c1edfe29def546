// The checks and the mapping of the probe's two replies, on reply texts.
#include "registry/DeviceProbe.h"

#include "devsim/Device.h"
#include "platform/CMarkupSTL.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace zyn::test {
namespace {

// ---- GetLoadInfo ---------------------------------------------------------------------------

struct LoadInfoRow
{
    const char* name;
    // HTTP status handed to the reader together with the body; -1 stands for no answer.
    int status;
    std::string body;
    // Expected return value: 0 for a usable reply, kProbeNotOurs for one that is rejected. The
    // fields below are compared only when it is 0.
    int code;
    bool hasNetPort;
    // Without a netPort element this is the default, 9008.
    uint16_t netPort;
    int32_t activated;
};
void PrintTo(const LoadInfoRow& row, std::ostream* os)
{
    *os << row.name;
}

// Wraps the given children in the config and loadInfo elements the reader looks for.
std::string loadInfo(const std::string& inner)
{
    return "<?xml version=\"1.0\"?><config version=\"1.0\"><loadInfo>" + inner + "</loadInfo></config>";
}

// The port is read as a 32-bit number and then cut to 16 bits: 65616 is 65536 + 80 and gives 80,
// while 99999999999999 first stops at the 32-bit maximum, whose low 16 bits are 0xFFFF. Activation
// accepts the word true in either case, but not 1. It is searched for from netPort onwards, so an
// earlier one is missed, yet it is found when there is no netPort at all.
const LoadInfoRow kLoadInfoRows[] = {
    {"usual", 200, loadInfo("<netPort>9010</netPort><deviceActivated>true</deviceActivated>"), 0, true, 9010,
     1},
    {"activated in capitals", 200, loadInfo("<netPort>1</netPort><deviceActivated>TRUE</deviceActivated>"), 0,
     true, 1, 1},
    {"activated as 1", 200, loadInfo("<netPort>1</netPort><deviceActivated>1</deviceActivated>"), 0, true, 1,
     0},
    {"activated before netPort", 200, loadInfo("<deviceActivated>true</deviceActivated><netPort>2</netPort>"),
     0, true, 2, 0},
    {"no netPort", 200, loadInfo("<deviceActivated>true</deviceActivated>"), 0, false, 9008, 1},
    {"no deviceActivated", 200, loadInfo("<netPort>3</netPort>"), 0, true, 3, 0},
    {"netPort keeps its low 16 bits", 200, loadInfo("<netPort>65616</netPort>"), 0, true, 80, 0},
    {"netPort saturates", 200, loadInfo("<netPort>99999999999999</netPort>"), 0, true, 0xFFFF, 0},
    {"netPort not a number", 200, loadInfo("<netPort>x</netPort>"), 0, true, 0, 0},
    {"status 404", 404, loadInfo("<netPort>3</netPort>"), kProbeNotOurs, false, 9008, 0},
    {"no answer", -1, "", kProbeNotOurs, false, 9008, 0},
    {"not XML", 200, "<html><body>", kProbeNotOurs, false, 9008, 0},
    {"no config", 200, "<other><loadInfo/></other>", kProbeNotOurs, false, 9008, 0},
    {"no loadInfo", 200, "<config><netPort>1</netPort></config>", kProbeNotOurs, false, 9008, 0},
    {"empty loadInfo", 200, loadInfo(""), 0, false, 9008, 0},
};

class LoadInfoTable : public ::testing::TestWithParam<LoadInfoRow>
{};

// Feeds a status and a text to the reader without any network, then compares the reading with the
// row.
TEST_P(LoadInfoTable, Reads)
{
    const LoadInfoRow& row = GetParam();
    CMarkupSTL reply;
    // The result of SetDoc is not checked, because the rows with text that is not XML must reach
    // the reader too.
    reply.SetDoc(row.body);
    LoadInfoReading reading;
    EXPECT_EQ(readLoadInfo(row.status, reply, reading, "test", "127.0.0.2"), row.code);
    // A rejected reply promises nothing about the reading, so its fields are not looked at.
    if (row.code != 0)
        return;
    EXPECT_EQ(reading.hasNetPort, row.hasNetPort);
    EXPECT_EQ(reading.netPort, row.netPort);
    EXPECT_EQ(reading.activated, row.activated);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadInfoTable, ::testing::ValuesIn(kLoadInfoRows), RowName());

// ---- GetDeviceInfo -------------------------------------------------------------------------

struct DeviceInfoRow
{
    const char* name;
    std::string inner; // the children of deviceInfo; null-like "-" means no deviceInfo at all
    // 0 for a device that is accepted, kProbeRecorder for a recorder.
    int code;
    // Checks the fields that matter for the row. It is a plain function pointer, which lambdas
    // without captures convert to; null means that only the code counts.
    void (*check)(const DeviceInfo&);
};
void PrintTo(const DeviceInfoRow& row, std::ostream* os)
{
    *os << row.name;
}

// Puts the row's elements under config and deviceInfo, the place where the mapping expects them.
std::string deviceInfo(const std::string& inner)
{
    return "<config version=\"1.0\"><deviceInfo>" + inner + "</deviceInfo></config>";
}

// Numbers lose their dashes before they are read, so 1-2 becomes 12 and 2024-03-18 becomes
// 20240318. The model decides between camera and recorder: NVR308 and a bare NVR are recorders,
// NVR9 is not, and nvr308 is a camera because the prefix is compared with its case.
const DeviceInfoRow kDeviceInfoRows[] = {
    {"every field",
     "<deviceName><![CDATA[Gate]]></deviceName><model>IPC-2</model><updateType>1-2</updateType>"
     "<softwareVersion>5.2.1</softwareVersion><softwareBuildDate>2024-03-18</softwareBuildDate>"
     "<hardwareVersion>V2</hardwareVersion><mac>02:5a:00:00:00:07</mac><kernelVersion>4.9</kernelVersion>"
     "<passwordLevel>3</passwordLevel>",
     0,
     [](const DeviceInfo& d) {
         EXPECT_EQ(d.devName, "Gate");
         EXPECT_EQ(d.productModel, "IPC-2");
         // The type does not come from an element of its own: it follows from the model and stays
         // empty when the reply has none.
         EXPECT_EQ(d.productSeries, kDeviceTypeIpc);
         EXPECT_EQ(d.updateType, 12);
         EXPECT_EQ(d.softwareVer, "5.2.1");
         EXPECT_EQ(d.softBuildDate, 20240318);
         EXPECT_EQ(d.hardwareVer, "V2");
         EXPECT_EQ(d.mac, "02:5a:00:00:00:07"); // as the device sends it
         EXPECT_EQ(d.kernelVer, "4.9");
         EXPECT_EQ(d.passwordLevel, 3);
         // Stays 0 because this reply has no UIStyle element; the mere presence of that element
         // sets it to 1.
         EXPECT_EQ(d.versionFlag, 0);
     }},
    {"build date without dashes", "<softwareBuildDate>20240318</softwareBuildDate>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.softBuildDate, 20240318); }},
    {"numbers saturate",
     "<softwareBuildDate>9999-99-99-99</softwareBuildDate><passwordLevel>-99999999999</passwordLevel>", 0,
     [](const DeviceInfo& d) {
         // Without its dashes the text is 9999999999, above the largest 32-bit value 2147483647,
         // so the result stops there instead of wrapping round.
         EXPECT_EQ(d.softBuildDate, INT32_MAX);
         EXPECT_EQ(d.passwordLevel, INT32_MIN);
     }},
    {"number without digits", "<passwordLevel> x</passwordLevel>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.passwordLevel, 0); }},
    {"UIStyle marks a new-protocol device", "<UIStyle/>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.versionFlag, 1); }},
    {"elements in any order", "<mac>M</mac><deviceName>N</deviceName>", 0,
     [](const DeviceInfo& d) {
         EXPECT_EQ(d.mac, "M");
         EXPECT_EQ(d.devName, "N");
     }},
    {"no model leaves the type empty", "<deviceName>N</deviceName>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.productSeries, ""); }},
    {"no mac", "<model>IPC</model>", 0, [](const DeviceInfo& d) { EXPECT_EQ(d.mac, ""); }},
    {"recorder", "<model>NVR308</model>", kProbeRecorder, nullptr},
    {"recorder prefix with a 9 is a camera", "<model>NVR9</model>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.productSeries, kDeviceTypeIpc); }},
    {"short model with the prefix is a recorder", "<model>NVR</model>", kProbeRecorder, nullptr},
    {"prefix is case-sensitive", "<model>nvr308</model>", 0,
     [](const DeviceInfo& d) { EXPECT_EQ(d.productSeries, kDeviceTypeIpc); }},
};

class DeviceInfoTable : public ::testing::TestWithParam<DeviceInfoRow>
{};

// Maps one reply into a fresh record, so fields missing from the reply can be seen to keep their
// defaults.
TEST_P(DeviceInfoTable, Maps)
{
    const DeviceInfoRow& row = GetParam();
    CMarkupSTL reply;
    // The row's text must parse. Otherwise the mapping would return 0 with an untouched record,
    // and a mistyped row expecting defaults would pass unnoticed.
    ASSERT_TRUE(reply.SetDoc(deviceInfo(row.inner)));
    DeviceInfo record;
    EXPECT_EQ(readDeviceInfo(reply, record, "test"), row.code);
    if (row.check)
        row.check(record);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceInfoTable, ::testing::ValuesIn(kDeviceInfoRows), RowName());

// A reply without deviceInfo under config is no error: the code is 0 and the record stays as it
// was. The last text has the element as its root, which is the wrong place and counts as missing.
TEST(DeviceInfoMapping, ReplyWithoutDeviceInfoKeepsEveryDefault)
{
    for (const char* text : {"", "<config/>", "not xml", "<deviceInfo><mac>M</mac></deviceInfo>"}) {
        CMarkupSTL reply;
        reply.SetDoc(text);
        DeviceInfo record;
        EXPECT_EQ(readDeviceInfo(reply, record, "test"), 0) << text;
        // Compares with a freshly made record, so the defaults need not be listed here.
        EXPECT_FALSE(record.isDifferent(std::make_shared<const DeviceInfo>())) << text;
    }
}

// The registry and the simulator each define the recorder prefix. If the two drifted apart,
// simulated recorders would no longer be recognised as such.
TEST(RecorderPrefix, AgreesWithTheSimulatedDevices)
{
    // Compares the characters; comparing the two pointers would say nothing about the text.
    EXPECT_STREQ(kRecorderModelPrefix, devsim::kRecorderModelPrefix);
}

} // namespace
} // namespace zyn::test
