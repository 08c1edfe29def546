// The date-and-time and on-screen-display pages on their own: the bodies they build, byte for
// byte, how they show a device's reply (odd replies included), the PC clock fields and the
// confirmation of "Set". Time zone pinned to UTC.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceOsdDlg.h"
#include "pages/PageText.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "widgets/MsgBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace zyn::test {
namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// All six parts of the date and time differ, so a swapped month and day or hour and minute would
// show in the text.
const QDateTime kManualTime(QDate(2031, 5, 6), QTime(7, 8, 9));

std::string configOpen()
{
    return std::string("<config version=\"1.7\" xmlns=\"") + DeviceApi::kXmlNamespace + "\">";
}

// The result of SetDoc is not looked at, so a broken text such as "<config><time" still gives a
// reply object, and the page has to cope with what it holds.
PageReply replyOf(const std::string& body)
{
    auto reply = std::make_shared<CMarkupSTL>();
    reply->SetDoc(body);
    return reply;
}

// Shared by both pages. The pages themselves are locals of the tests, so they are destroyed before
// the host they were given.
class TimePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // tzset makes the C library read the new TZ value. It comes before anything else is built,
        // so that pages and expectations read the clock in the same zone, one without daylight
        // saving jumps.
        setenv("TZ", "UTC", 1);
        tzset();
        pagesApp();
        // Built here and held by pointer because GoogleTest constructs the fixture's members
        // before SetUp runs, while a widget needs the application that pagesApp provides.
        m_host = std::make_unique<FakePageHost>();
    }

    std::unique_ptr<FakePageHost> m_host;
};

TEST_F(TimePages, EveryKeyShownHasEnglishText)
{
    loadShippedLanguage();
    // The same keys are used for the prompts checked further down, where an empty text on both
    // sides would otherwise compare equal.
    for (const char* key :
         {"IDCS_TIMESET", "IDCS_SYNCHRONIZENTP", "IDCS_NTPSERVER", "IDCS_NTPINTERVAL", "IDCS_MINUTES",
          "IDCS_SYNCCOMPUTERTIME", "IDCS_DATE", "IDCS_TIME", "IDCS_HANDLESET", "IDCS_DATETIME",
          "IDCS_DEVICE_MUL_SET", "IDCS_NTPTIMEPROMPT", "IDCS_TIMEPROMPT", "IDCS_TIMESTAMP",
          "IDCS_TIMESTAMP_DATEFORMAT", "IDCS_DEVICENAME_SHOW", "IDCS_DEVICENAME", "IDCS_DEVICENAME_EMPTY"})
        EXPECT_FALSE(pageText(key).isEmpty()) << key;
}

// ---- date and time: bodies ----

struct DateBodyRow
{
    const char* name;
    DeviceDatetimeDlg::Mode mode;
    // Chooses the builder: buildConfigV52 when true, buildConfig when false.
    bool newProtocol;
    const char* interval; // typed into the interval edit
    const char* expected; // inside config; "T" stands for the time sent
};

void PrintTo(const DateBodyRow& row, std::ostream* os)
{
    *os << row.name;
}

// These are macros because the rows join them with neighbouring string literals at compile time,
// which string constants cannot do. The older list of types has PC as a value of its own.
#define OLD_TYPES                                                                                            \
    "<types><synchronizeType><enum>manually</enum><enum>PC</enum><enum>NTP</enum></synchronizeType></types>"
// The newer list has no PC, so the "new PC" row sends "manually" along with the PC's time.
#define NEW_TYPES "<types><synchronizeType><enum>manually</enum><enum>NTP</enum></synchronizeType></types>"
#define SERVER "<ntpServer type=\"string\" maxLen=\"127\"><![CDATA[pool.ntp.org]]></ntpServer>"
// The argument has to be a string literal. The limits are only stated as attributes: the last row
// sends 5 although min says 30.
#define INTERVAL(v) "<ntpSyncInterval type=\"uint32\" max=\"10080\" min=\"30\">" v "</ntpSyncInterval>"
// The T sits directly between brackets, which is how withTime finds it.
#define TIME_T "<currentTime type=\"string\"><![CDATA[T]]></currentTime>"
// Part of every body built for the newer protocol and of none for the older one.
#define AUTO_ZONE "<currentTimeInAutoLocalTimeZone type=\"boolean\">true</currentTimeInAutoLocalTimeZone>"

// The two protocols also differ when the device uses NTP: the older body carries an empty
// currentTime element, the newer one leaves the element out. The "a<b" row shows that the interval
// goes out as typed, escaped but not checked for being a number.
const DateBodyRow kDateBodyRows[] = {
    {"older NTP", DeviceDatetimeDlg::NtpMode, false, "1440",
     OLD_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">NTP</type>" SERVER INTERVAL(
         "1440") "<currentTime type=\"string\"/></synchronizeInfo></time>"},
    {"older PC", DeviceDatetimeDlg::PcMode, false, "1440",
     OLD_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">PC</type>" SERVER INTERVAL("1440")
         TIME_T "</synchronizeInfo></time>"},
    {"older manual", DeviceDatetimeDlg::ManualMode, false, "1440",
     OLD_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">manually</type>" SERVER INTERVAL("1440")
         TIME_T "</synchronizeInfo></time>"},
    {"new NTP", DeviceDatetimeDlg::NtpMode, true, "1440",
     NEW_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">NTP</type>" SERVER INTERVAL("1440")
         AUTO_ZONE "</synchronizeInfo></time>"},
    {"new PC", DeviceDatetimeDlg::PcMode, true, "1440",
     NEW_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">manually</type>" SERVER INTERVAL("1440")
         TIME_T AUTO_ZONE "</synchronizeInfo></time>"},
    {"new manual", DeviceDatetimeDlg::ManualMode, true, "1440",
     NEW_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">manually</type>" SERVER INTERVAL("1440")
         TIME_T AUTO_ZONE "</synchronizeInfo></time>"},
    {"interval as typed", DeviceDatetimeDlg::NtpMode, false, "a<b",
     OLD_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">NTP</type>" SERVER INTERVAL(
         "a&lt;b") "<currentTime type=\"string\"/></synchronizeInfo></time>"},
    {"interval out of range", DeviceDatetimeDlg::NtpMode, true, "5",
     NEW_TYPES "<time><synchronizeInfo><type type=\"synchronizeType\">NTP</type>" SERVER INTERVAL("5")
         AUTO_ZONE "</synchronizeInfo></time>"},
};

class DateBodyTable : public TimePages, public ::testing::WithParamInterface<DateBodyRow>
{};

// Turns a row's text into a whole document and puts the time in place of the T. It searches for
// "[T]" because a bare T also occurs in "NTP"; at + 1 then replaces that one letter and keeps the
// brackets. A row without the mark stays as it is, whatever time is passed.
std::string withTime(const std::string& text, const QDateTime& when)
{
    std::string out = text;
    const std::size_t at = out.find("[T]");
    if (at != std::string::npos)
        out.replace(at + 1, 1, when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString());
    return kDeclaration + configOpen() + out + "</config>";
}

TEST_P(DateBodyTable, BuildsTheGoldenBody)
{
    const DateBodyRow& row = GetParam();
    DeviceDatetimeDlg page(m_host.get());
    // The page is built disabled, and click() does nothing on a disabled button, so the mode could
    // not be chosen without this.
    page.setEnabled(true);
    // Indexed by the mode's value, so the names must stand in the order of the enumeration. The
    // ASSERT after the click catches a list that no longer fits.
    const char* const radios[] = {"radioNtp", "radioPc", "radioManual"};
    pageChild<QRadioButton>(&page, radios[row.mode])->click();
    ASSERT_EQ(page.mode(), row.mode);
    // A read-only edit refuses typing but not setText, so this works in every mode.
    pageChild<QLineEdit>(&page, "editInterval")->setText(QString::fromLatin1(row.interval));
    // Filled in for the NTP and PC rows too, so a body that wrongly took its time from the editor
    // would differ from the clock.
    pageChild<QDateTimeEdit>(&page, "editDateTime")->setDateTime(kManualTime);

    // The clock is read on both sides of the build, because the page reads it at some moment in
    // between. If the second changes during the build, the body matches the later reading instead
    // of the earlier one.
    const QDateTime before = QDateTime::currentDateTime();
    // Starts with other text to show that the builder replaces the string instead of adding to it.
    std::string body = "stale";
    const bool built = row.newProtocol ? page.buildConfigV52(body) : page.buildConfig(body);
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_TRUE(built);
    // Manual mode has a fixed time and needs one comparison. NTP rows hold no time mark, so they
    // have to match at the first of the two clock comparisons.
    if (row.mode == DeviceDatetimeDlg::ManualMode) {
        EXPECT_EQ(body, withTime(row.expected, kManualTime));
    } else if (body != withTime(row.expected, before)) { // the PC's clock may have ticked over
        EXPECT_EQ(body, withTime(row.expected, after));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DateBodyTable, ::testing::ValuesIn(kDateBodyRows), RowName());

// ---- date and time: the reader ----

struct DateReadRow
{
    const char* name;
    const char* reply;
    DeviceDatetimeDlg::Mode mode;
    const char* radio; // the ticked radio button
    // The server, interval and time columns hold what the page shows afterwards. A leaf missing
    // from the reply leaves the earlier value in place, which is why many rows repeat
    // "pool.ntp.org", "1440" and the manual time.
    const char* server;
    const char* interval;
    const char* time; // the editor's date and time afterwards
};

void PrintTo(const DateReadRow& row, std::ostream* os)
{
    *os << row.name;
}

// The page starts in manual mode with the default server, interval 1440 and kManualTime.
const DateReadRow kDateReadRows[] = {
    {"PC",
     "<config><time><synchronizeInfo><type>PC</type><ntpServer>a.example</ntpServer>"
     "<ntpSyncInterval>60</ntpSyncInterval><currentTime>2030-01-02 03:04:05</currentTime>"
     "</synchronizeInfo></time></config>",
     DeviceDatetimeDlg::PcMode, "radioPc", "a.example", "60", "2030-01-02 03:04:05"},
    {"NTP, leaves in any order",
     "<config><time><synchronizeInfo><currentTime>2030-01-02 03:04:05</currentTime>"
     "<ntpSyncInterval>60</ntpSyncInterval><type>NTP</type>"
     "<ntpServer><![CDATA[b.example]]></ntpServer></synchronizeInfo></time></config>",
     DeviceDatetimeDlg::NtpMode, "radioNtp", "b.example", "60", "2030-01-02 03:04:05"},
    {"manually", "<config><time><synchronizeInfo><type>manually</type></synchronizeInfo></time></config>",
     DeviceDatetimeDlg::ManualMode, "radioManual", "pool.ntp.org", "1440", "2031-05-06 07:08:09"},
    {"unknown type is manual",
     "<config><time><synchronizeInfo><type>xyz</type></synchronizeInfo></time></config>",
     DeviceDatetimeDlg::ManualMode, "radioManual", "pool.ntp.org", "1440", "2031-05-06 07:08:09"},
    {"lower-case ntp is manual",
     "<config><time><synchronizeInfo><type>ntp</type></synchronizeInfo></time></config>",
     DeviceDatetimeDlg::ManualMode, "radioManual", "pool.ntp.org", "1440", "2031-05-06 07:08:09"},
    {"time that does not parse",
     "<config><time><synchronizeInfo><type>NTP</type>"
     "<currentTime>yesterday</currentTime></synchronizeInfo></time></config>",
     DeviceDatetimeDlg::NtpMode, "radioNtp", "pool.ntp.org", "1440", "2031-05-06 07:08:09"},
    {"no synchronizeInfo", "<config><time><timezoneInfo><type>NTP</type></timezoneInfo></time></config>",
     DeviceDatetimeDlg::ManualMode, "radioManual", "pool.ntp.org", "1440", "2031-05-06 07:08:09"},
    {"not XML", "<config><time", DeviceDatetimeDlg::ManualMode, "radioManual", "pool.ntp.org", "1440",
     "2031-05-06 07:08:09"},
};

// Covers complete replies, replies with leaves missing and a text that is not XML; the same
// expectations apply to each of them.
class DateReadTable : public TimePages, public ::testing::WithParamInterface<DateReadRow>
{};

TEST_P(DateReadTable, ShowsWhatTheReplyHolds)
{
    const DateReadRow& row = GetParam();
    DeviceDatetimeDlg page(m_host.get());
    // Gives the editor a known value, so that rows whose reply has no usable time can check that
    // it was kept.
    pageChild<QDateTimeEdit>(&page, "editDateTime")->setDateTime(kManualTime);
    int modeSlots = 0;
    // clicked is emitted by a user's click or by click(), but not by setChecked(). The counter
    // therefore tells whether the page ticked its buttons quietly while showing the reply.
    for (const char* name : {"radioNtp", "radioPc", "radioManual"})
        QObject::connect(pageChild<QRadioButton>(&page, name), &QAbstractButton::clicked,
                         [&] { ++modeSlots; });
    ASSERT_FALSE(page.isEnabled()) << "built disabled";

    page.applyConfig(replyOf(row.reply));

    // Holds for each row, so even a reply that could not be read enables the page.
    EXPECT_TRUE(page.isEnabled());
    EXPECT_EQ(page.mode(), row.mode);
    // Checked apart from mode(), because the stored mode and the ticked button could drift apart
    // when both are set by program.
    EXPECT_TRUE(pageChild<QRadioButton>(&page, row.radio)->isChecked());
    EXPECT_EQ(modeSlots, 0) << "ticking by program runs no mode slot";
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editServer")->text(), QString::fromLatin1(row.server));
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editInterval")->text(), QString::fromLatin1(row.interval));
    EXPECT_EQ(pageChild<QDateTimeEdit>(&page, "editDateTime")->dateTime().toString("yyyy-MM-dd hh:mm:ss"),
              QString::fromLatin1(row.time));
    const bool ntp = row.mode == DeviceDatetimeDlg::NtpMode;
    // Only the active mode's fields can be edited: server and interval in NTP mode, date and time
    // in manual mode, and none of them in PC mode. This must hold although no mode slot ran.
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editServer")->isReadOnly(), !ntp);
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editInterval")->isReadOnly(), !ntp);
    EXPECT_EQ(pageChild<QDateTimeEdit>(&page, "editDateTime")->isReadOnly(),
              row.mode != DeviceDatetimeDlg::ManualMode);
}

INSTANTIATE_TEST_SUITE_P(Rows, DateReadTable, ::testing::ValuesIn(kDateReadRows), RowName());

TEST_F(TimePages, DatePageStartsInManualModeWithTheDefaultServer)
{
    DeviceDatetimeDlg page(m_host.get());
    EXPECT_FALSE(page.isEnabled());
    EXPECT_EQ(page.mode(), DeviceDatetimeDlg::ManualMode);
    EXPECT_TRUE(pageChild<QRadioButton>(&page, "radioManual")->isChecked());
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editServer")->text(),
              QString::fromLatin1(DeviceApi::kDefaultNtpServer));
    EXPECT_TRUE(pageChild<QLineEdit>(&page, "editServer")->isReadOnly());
    EXPECT_FALSE(pageChild<QDateTimeEdit>(&page, "editDateTime")->isReadOnly());
    // The earliest date is the day after the start of the Unix epoch, so 1970-01-01 itself cannot
    // be entered.
    EXPECT_EQ(pageChild<QDateTimeEdit>(&page, "editDateTime")->minimumDate(), QDate(1970, 1, 2));
}

// ---- date and time: the PC clock and "Set" ----

TEST_F(TimePages, PcFieldsKeepTickingWhileThePageIsDisabled)
{
    DeviceDatetimeDlg page(m_host.get());
    ASSERT_FALSE(page.isEnabled());
    auto* date = pageChild<QLineEdit>(&page, "editPcDate");
    auto* time = pageChild<QLineEdit>(&page, "editPcTime");
    EXPECT_TRUE(date->isReadOnly());
    EXPECT_TRUE(time->isReadOnly());

    // "x" is never a date or a time, so any update replaces it visibly.
    date->setText(QStringLiteral("x"));
    time->setText(QStringLiteral("x"));
    // Called directly first, which tests the formatting without waiting for the timer.
    page.slot_updateCurrentTime();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(date->text(), now.toString(QStringLiteral("yyyy-MM-dd")));
    // The clock is read again after the slot has run and may have moved on a second, so a
    // difference of 1 is allowed.
    EXPECT_LE(std::abs(QTime::fromString(time->text(), QStringLiteral("hh:mm:ss")).secsTo(now.time())), 1);

    // Marked again, and this time the slot is not called here: only a timer running in the
    // disabled page can replace the text.
    time->setText(QStringLiteral("x"));
    EXPECT_TRUE(pumpUntil([&] { return time->text() != QStringLiteral("x"); })) << "the page's own timer";
}

struct SetRow
{
    const char* name;
    const char* radio;
    // What the hook returns, as if the user had pressed that button.
    int answer;
    const char* prompt;
    int emits;
};

void PrintTo(const SetRow& row, std::ostream* os)
{
    *os << row.name;
}

// NTP has a prompt of its own, while PC and manual mode share one. Closing the box counts as a
// refusal: only Yes leads to a signal.
const SetRow kSetRows[] = {
    {"NTP yes", "radioNtp", MsgBox::Yes, "IDCS_NTPTIMEPROMPT", 1},
    {"NTP no", "radioNtp", MsgBox::No, "IDCS_NTPTIMEPROMPT", 0},
    {"PC yes", "radioPc", MsgBox::Yes, "IDCS_TIMEPROMPT", 1},
    {"PC close", "radioPc", MsgBox::Close, "IDCS_TIMEPROMPT", 0},
    {"manual yes", "radioManual", MsgBox::Yes, "IDCS_TIMEPROMPT", 1},
    {"manual no", "radioManual", MsgBox::No, "IDCS_TIMEPROMPT", 0},
};

class SetTable : public TimePages, public ::testing::WithParamInterface<SetRow>
{};

TEST_P(SetTable, AsksFirstAndEmitsOnYesOnly)
{
    const SetRow& row = GetParam();
    // Needed for the check that the prompt is not empty, which rests on the English texts.
    loadShippedLanguage();
    DeviceDatetimeDlg page(m_host.get());
    page.setEnabled(true);
    // Goes through click() and not setChecked(), so the page changes its mode as it would for a
    // user.
    pageChild<QRadioButton>(&page, row.radio)->click();
    int emitted = 0;
    QObject::connect(&page, &DeviceDatetimeDlg::sig_setDatetime, [&] { ++emitted; });
    std::vector<QString> prompts;
    int buttons = 0;
    // Stands in for the real box: it notes what would have been shown and answers at once, so the
    // click on btnSet does not wait for anyone.
    MsgBox::setHook([&](MsgBox::Kind kind, const QString&, const QString& text, int shown, QWidget*) {
        EXPECT_EQ(kind, MsgBox::Kind::Warning);
        prompts.push_back(text);
        buttons = shown;
        return row.answer;
    });

    pageChild<QAbstractButton>(&page, "btnSet")->click();
    // The hook refers to locals of this test, so it is removed before they go out of scope. No
    // ASSERT stands between setting and removing it, as that could leave the test early with the
    // hook still in place.
    MsgBox::setHook({});

    // Exactly one question per click, refused or not. It also guards the access to prompts[0]
    // below.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], pageText(row.prompt));
    EXPECT_FALSE(prompts[0].isEmpty()) << "an English text";
    EXPECT_EQ(buttons, 25);
    // The signal is emitted during click() or not at all, so the count is already final here.
    EXPECT_EQ(emitted, row.emits);
}

INSTANTIATE_TEST_SUITE_P(Rows, SetTable, ::testing::ValuesIn(kSetRows), RowName());

// ---- on-screen display: bodies ----

struct OsdBodyRow
{
    const char* name;
    bool timeStamp;
    // Follows the order of the dateFormat values: 2 gives "day-month-year" and 1 gives
    // "month-day-year". It is set even when the time stamp is off.
    int format; // combo index
    bool channelName;
    const char* channel; // UTF-8
    // False where the page refuses to build; expected is then not used.
    bool built;
    const char* expected; // the imageOsd element
};

void PrintTo(const OsdBodyRow& row, std::ostream* os)
{
    *os << row.name;
}

// An unticked box removes the detail that belongs to it. Without the time stamp there is no
// dateFormat, and "both off" leaves out the name although "Cam" is in the edit. A ticked box with
// an empty name refuses the whole body, even though its time stamp part is complete.
const OsdBodyRow kOsdBodyRows[] = {
    {"time stamp on", true, 2, false, "", true,
     "<imageOsd><time><switch type=\"boolean\">true</switch><dateFormat type=\"dateFormat\">day-month-year"
     "</dateFormat></time><channelName><switch type=\"boolean\">false</switch></channelName></imageOsd>"},
    {"both off", false, 1, false, "Cam", true,
     "<imageOsd><time><switch type=\"boolean\">false</switch></time><channelName><switch "
     "type=\"boolean\">false</switch></channelName></imageOsd>"},
    {"channel name in UTF-8", false, 0, true, "Caf\xC3\xA9 ]]> \xE6\x9D\xB1", true,
     "<imageOsd><time><switch type=\"boolean\">false</switch></time><channelName><switch "
     "type=\"boolean\">true</switch><name type=\"string\"><![CDATA[Caf\xC3\xA9 ]]]]><![CDATA[> "
     "\xE6\x9D\xB1]]>"
     "</name></channelName></imageOsd>"},
    {"both on", true, 1, true, "A", true,
     "<imageOsd><time><switch type=\"boolean\">true</switch><dateFormat type=\"dateFormat\">month-day-year"
     "</dateFormat></time><channelName><switch type=\"boolean\">true</switch><name type=\"string\">"
     "<![CDATA[A]]></name></channelName></imageOsd>"},
    {"ticked empty name", true, 0, true, "", false, ""},
};

class OsdBodyTable : public TimePages, public ::testing::WithParamInterface<OsdBodyRow>
{};

TEST_P(OsdBodyTable, BuildsTheGoldenBody)
{
    const OsdBodyRow& row = GetParam();
    DeviceOsdDlg page(m_host.get());
    ASSERT_TRUE(page.isEnabled()) << "enabled until the first reset or load";
    // Both boxes start unticked, so one click ticks them. Clicking instead of setting the state
    // also runs the page's own handling, which the two isEnabled checks below rely on.
    if (row.timeStamp)
        pageChild<QCheckBox>(&page, "checkTimeStamp")->click();
    // Works on a disabled combo as well, so the "both off" row really holds a chosen format that
    // must not be sent.
    pageChild<QComboBox>(&page, "comboDateFormat")->setCurrentIndex(row.format);
    if (row.channelName)
        pageChild<QCheckBox>(&page, "checkChannelName")->click();
    pageChild<QLineEdit>(&page, "editChannelName")->setText(QString::fromUtf8(row.channel));
    // The format and the name can be edited only while the box that belongs to them is ticked.
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboDateFormat")->isEnabled(), row.timeStamp);
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editChannelName")->isEnabled(), row.channelName);

    std::string body = "stale";
    ASSERT_EQ(page.buildConfig(body), row.built);

    if (!row.built) {
        // A refusal empties the string rather than leaving "stale" in it, so a caller cannot send
        // the text of an earlier build.
        EXPECT_EQ(body, "");
        return;
    }
    // Both type lists are sent every time, although no element in the expected rows uses
    // osdOverlayType and some leave out dateFormat too.
    EXPECT_EQ(body, kDeclaration + configOpen()
                        + "<types><dateFormat><enum>year-month-day</enum><enum>month-day-year</enum>"
                          "<enum>day-month-year</enum></dateFormat><osdOverlayType><enum>TEXT</enum>"
                          "<enum>IMAGE</enum></osdOverlayType></types>"
                        + row.expected + "</config>");
}

INSTANTIATE_TEST_SUITE_P(Rows, OsdBodyTable, ::testing::ValuesIn(kOsdBodyRows), RowName());

// ---- on-screen display: the reader ----

struct OsdReadRow
{
    const char* name;
    const char* reply;
    // This and the following columns hold what the page shows after the reply, not what the reply
    // contains; parts that the reply lacks keep their starting value.
    bool timeStamp;
    const char* format;
    bool channelName;
    const char* channel;
};

void PrintTo(const OsdReadRow& row, std::ostream* os)
{
    *os << row.name;
}

// The page starts with both boxes ticked, "month-day-year" and the name "old".
const OsdReadRow kOsdReadRows[] = {
    {"everything",
     "<config><imageOsd><channelName><name><![CDATA[Caf\xC3\xA9]]></name><switch>false</switch>"
     "</channelName><time><dateFormat>day-month-year</dateFormat><switch>true</switch></time>"
     "</imageOsd></config>",
     true, "day-month-year", false, "Caf\xC3\xA9"},
    {"capitalised True unticks",
     "<config><imageOsd><time><switch>True</switch></time><channelName>"
     "<switch>TRUE</switch></channelName></imageOsd></config>",
     false, "month-day-year", false, "old"},
    {"format outside the list keeps the combo",
     "<config><imageOsd><time><dateFormat>dd/mm/yyyy</dateFormat></time></imageOsd></config>", true,
     "month-day-year", true, "old"},
    {"empty format keeps the combo", "<config><imageOsd><time><dateFormat/></time></imageOsd></config>", true,
     "month-day-year", true, "old"},
    {"no imageOsd", "<config><osd><time><switch>false</switch></time></osd></config>", true, "month-day-year",
     true, "old"},
    {"no config", "<reply/>", true, "month-day-year", true, "old"},
};

// The rows pin a strict reading of switch: "true" ticks and "True" or "TRUE" unticks, while a
// missing switch leaves the box alone. The format must be one of the combo's entries, or the combo
// stays where it was.
class OsdReadTable : public TimePages, public ::testing::WithParamInterface<OsdReadRow>
{};

TEST_P(OsdReadTable, ShowsWhatTheReplyHolds)
{
    const OsdReadRow& row = GetParam();
    DeviceOsdDlg page(m_host.get());
    // Begins from the reset state with both boxes unticked, so the single clicks below leave them
    // ticked.
    page.reset();
    // Enabled for the setup only, because click() has no effect on the boxes of a disabled page.
    page.setEnabled(true);
    pageChild<QCheckBox>(&page, "checkTimeStamp")->click();
    // Index 1 is "month-day-year", neither the first entry nor the format sent in the "everything"
    // row, so both a kept and a changed value can be told apart from a fallback to the first.
    pageChild<QComboBox>(&page, "comboDateFormat")->setCurrentIndex(1);
    pageChild<QCheckBox>(&page, "checkChannelName")->click();
    pageChild<QLineEdit>(&page, "editChannelName")->setText(QStringLiteral("old"));
    // Disabled again so that the first expectation shows applyConfig enabling the page, and not
    // what was left from the setup.
    page.setEnabled(false);

    page.applyConfig(replyOf(row.reply));

    EXPECT_TRUE(page.isEnabled());
    EXPECT_EQ(pageChild<QCheckBox>(&page, "checkTimeStamp")->isChecked(), row.timeStamp);
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboDateFormat")->currentText(), QString::fromLatin1(row.format));
    // A widget counts as enabled only if its parents are, so this also depends on the page being
    // enabled. It shows that the fields follow their boxes when the reply changes these without a
    // click.
    EXPECT_EQ(pageChild<QComboBox>(&page, "comboDateFormat")->isEnabled(), row.timeStamp);
    EXPECT_EQ(pageChild<QCheckBox>(&page, "checkChannelName")->isChecked(), row.channelName);
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editChannelName")->text(), QString::fromUtf8(row.channel));
    EXPECT_EQ(pageChild<QLineEdit>(&page, "editChannelName")->isEnabled(), row.channelName);
}

INSTANTIATE_TEST_SUITE_P(Rows, OsdReadTable, ::testing::ValuesIn(kOsdReadRows), RowName());

// A page greyed for want of a device shows none of the device loaded before: a reset shows the
// values the page was built with.
TEST_F(TimePages, AResetShowsTheValuesAsBuilt)
{
    // Gathers the state into a list of strings, so that two pages compare in one step and a
    // failure prints all the values. The cast requires that only a DeviceDatetimeDlg is passed in.
    const auto dateValues = [](QWidget* page) {
        return QStringList{QString::number(static_cast<DeviceDatetimeDlg*>(page)->mode()),
                           QString::number(pageChild<QRadioButton>(page, "radioNtp")->isChecked()),
                           pageChild<QLineEdit>(page, "editServer")->text(),
                           pageChild<QLineEdit>(page, "editInterval")->text(),
                           QString::number(pageChild<QLineEdit>(page, "editServer")->isReadOnly())};
    };
    const auto osdValues = [](QWidget* page) {
        return QStringList{QString::number(pageChild<QCheckBox>(page, "checkTimeStamp")->isChecked()),
                           pageChild<QComboBox>(page, "comboDateFormat")->currentText(),
                           QString::number(pageChild<QCheckBox>(page, "checkChannelName")->isChecked()),
                           pageChild<QLineEdit>(page, "editChannelName")->text(),
                           QString::number(pageChild<QLineEdit>(page, "editChannelName")->isEnabled())};
    };
    // A second page that never sees a reply serves as the reference, so the defaults need not be
    // written out here.
    DeviceDatetimeDlg builtDate(m_host.get());
    DeviceDatetimeDlg date(m_host.get());
    date.applyConfig(
        replyOf("<config><time><synchronizeInfo><type>NTP</type><ntpServer>ntp.example</ntpServer>"
                "<ntpSyncInterval>60</ntpSyncInterval></synchronizeInfo></time></config>"));
    // Without this the test would prove nothing if applyConfig had no effect, as the page would
    // equal the reference before the reset as well.
    ASSERT_NE(dateValues(&date), dateValues(&builtDate));
    date.reset();
    EXPECT_EQ(dateValues(&date), dateValues(&builtDate));

    DeviceOsdDlg builtOsd(m_host.get());
    // The reference is reset too, so this half compares a page reset after a reply with one reset
    // straight after it was built.
    builtOsd.reset();
    DeviceOsdDlg osd(m_host.get());
    // Every value in this reply differs from the reset state: both boxes ticked, the second format
    // and a name that is not empty.
    osd.applyConfig(
        replyOf("<config><imageOsd><time><switch>true</switch><dateFormat>month-day-year</dateFormat>"
                "</time><channelName><switch>true</switch><name>gate</name></channelName>"
                "</imageOsd></config>"));
    ASSERT_NE(osdValues(&osd), osdValues(&builtOsd));
    osd.reset();
    EXPECT_EQ(osdValues(&osd), osdValues(&builtOsd));
}

TEST_F(TimePages, OsdSetEmitsWithoutAsking)
{
    // This page is enabled as built, so the button can be clicked without further setup.
    DeviceOsdDlg page(m_host.get());
    int emitted = 0;
    QObject::connect(&page, &DeviceOsdDlg::sig_setOsd, [&] { ++emitted; });
    // Listens before the click, so that a question like the one the date page asks would be
    // recorded.
    BoxRecorder boxes;
    pageChild<QAbstractButton>(&page, "btnSet")->click();
    // The signal comes with nothing ticked or typed: the click only reports the wish to set, and
    // the body is built by a separate call to buildConfig.
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace zyn::test
