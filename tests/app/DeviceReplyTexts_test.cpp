// Which cameras are asked for their whole name, and what the window reads of the cameras' name
// and clock answers (texts that come from devices).
#include "app/DeviceReplyTexts.h"

#include "platform/CMarkupSTL.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

using zyn::DeviceReplyTexts;

namespace {

// Checks the rules for asking a camera for its full name, for knowing a camera by its type, and
// for reading name and time out of an XML answer. All of it runs on plain records and parsed text,
// with no window or network. The two type checks differ on purpose in the tables: the name rule
// minds upper and lower case, the camera rule does not.
struct NameRow
{
    const char* name;
    std::string type;
    std::string devName;
    bool asked;
};

void PrintTo(const NameRow& row, std::ostream* os)
{
    *os << row.name;
}

// The limit lies between 18 and 19 bytes. The row of accented letters has fewer than 18
// characters, but each such letter takes two bytes in UTF-8, which carries it over the limit. Type
// and length must both fit: 30 bytes do not help a recorder.
const NameRow kNameRows[] = {
    {"a camera with 18 bytes is not asked", "Zyn_IPC", std::string(18, 'n'), false},
    {"a camera with 19 bytes is asked", "Zyn_IPC", std::string(19, 'n'), true},
    {"bytes count, not characters", "Zyn_IPC",
     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9n", true},
    {"the type compares case included", "zyn_ipc", std::string(30, 'n'), false},
    {"a recorder is not asked", "Zyn_NVR", std::string(30, 'n'), false},
    {"an empty name is not asked", "Zyn_IPC", "", false},
};

class NameRefreshRule : public ::testing::TestWithParam<NameRow>
{};

TEST_P(NameRefreshRule, AsksOnlyLongCameraNames)
{
    const NameRow& row = GetParam();
    zyn::DeviceInfo device;
    device.productSeries = row.type;
    device.devName = row.devName;
    EXPECT_EQ(DeviceReplyTexts::wantsNameRefresh(device), row.asked);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameRefreshRule, ::testing::ValuesIn(kNameRows), zyn::test::RowName());

TEST(DeviceTimeRule, CamerasAreKnownWithoutRegardToCase)
{
    zyn::DeviceInfo device;
    for (const char* type : {"Zyn_IPC", "zyn_ipc", "ZYN_IPC"}) {
        device.productSeries = type;
        EXPECT_TRUE(DeviceReplyTexts::isCamera(device)) << type;
    }
    // The whole text has to match apart from case: the trailing space in the last entry is not
    // trimmed away.
    for (const char* type : {"Zyn_NVR", "ONVIF", "", "Zyn_IPC "}) {
        device.productSeries = type;
        EXPECT_FALSE(DeviceReplyTexts::isCamera(device)) << type;
    }
}

struct ReplyRow
{
    const char* name;
    std::string reply;
    // Both expected texts are checked for every row, so a name answer must also give an empty
    // time, and the other way round. Empty stands for an element that was not found.
    std::string deviceName;
    std::string currentTime;
};

void PrintTo(const ReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

// An element counts only at its full path, config/deviceInfo/deviceName or
// config/time/synchronizeInfo/currentTime. The literal with the byte ff is split before the b,
// because b is a hex digit and would be read as part of the escape.
const ReplyRow kReplyRows[] = {
    {"a name answer",
     "<config><deviceInfo><deviceName><![CDATA[Hall camera, east]]></deviceName></deviceInfo></config>",
     "Hall camera, east", ""},
    {"a time answer",
     "<config><time><synchronizeInfo><type>NTP</type><currentTime><![CDATA[2026-12-14 "
     "15:00:01]]></currentTime>"
     "</synchronizeInfo></time></config>",
     "", "2026-12-14 15:00:01"},
    {"no XML", "HTTP error page", "", ""},
    {"empty", "", "", ""},
    {"another root", "<reply><deviceInfo><deviceName>x</deviceName></deviceInfo></reply>", "", ""},
    {"the name outside deviceInfo", "<config><deviceName>x</deviceName></config>", "", ""},
    {"the time without synchronizeInfo", "<config><time><currentTime>1</currentTime></time></config>", "",
     ""},
    {"bytes that are not UTF-8 are kept",
     "<config><deviceInfo><deviceName>a\xff"
     "b</deviceName></deviceInfo></config>",
     "a\xff"
     "b",
     ""},
};

class ReplyText : public ::testing::TestWithParam<ReplyRow>
{};

TEST_P(ReplyText, ReadsOnlyTheNamedElements)
{
    const ReplyRow& row = GetParam();
    CMarkupSTL reply;
    // The result is not looked at, since rows without XML are meant to go on to the readers, which
    // must then give empty texts.
    reply.SetDoc(row.reply);
    EXPECT_EQ(DeviceReplyTexts::deviceName(reply), row.deviceName);
    // Reads the same object that deviceName() has just searched, so each reader has to look from
    // the root and not from where the last search stopped.
    EXPECT_EQ(DeviceReplyTexts::currentTime(reply), row.currentTime);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyText, ::testing::ValuesIn(kReplyRows), zyn::test::RowName());

} // namespace
