// The time-zone page on its own: the two zone lists, the bodies byte for byte, how it shows a
// device's reply (odd orders and out-of-range values included) and the English texts of the keys
// it builds at run time. Time zone pinned to UTC.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "pages/DeviceZoneDlg.h"
#include "pages/PageText.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>

namespace zyn::test {
namespace {

// The declaration ends in CRLF, and it is the only line break in the expected bodies, so a builder
// that wrote a bare newline or indented its elements would fail the comparisons.
const std::string kZoneDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

PageReply zoneReplyOf(const std::string& body)
{
    auto reply = std::make_shared<CMarkupSTL>();
    reply->SetDoc(body);
    return reply;
}

// Spells out the whole expected body by hand, so a changed attribute, element order or blank fails
// the test. The zone and the two rules sit in CDATA, the two numbers are plain text. The namespace
// is taken from DeviceApi, so the expectation follows that constant.
std::string zoneBody(const std::string& zone, const std::string& start, const std::string& end, int offset,
                     int daylightSwitch)
{
    return kZoneDeclaration + "<config version=\"1.7\" xmlns=\"" + DeviceApi::kXmlNamespace
           + "\"><types><synchronizeType><enum>manually</enum><enum>NTP</enum><enum>PC</enum></"
             "synchronizeType>"
             "</types><time><timezoneInfo><timeZone type=\"string\" maxLen=\"127\"><![CDATA["
           + zone + "]]></timeZone><startTime type=\"string\" maxLen=\"64\"><![CDATA[" + start
           + "]]></startTime><endTime type=\"string\" maxLen=\"64\"><![CDATA[" + end
           + "]]></endTime><offSet type=\"uint16\" min=\"30\" max=\"120\">" + std::to_string(offset)
           + "</offSet><daylightSwitch type=\"uint32\">" + std::to_string(daylightSwitch)
           + "</daylightSwitch></timezoneInfo></time></config>";
}

// Gives each test its own host and page, with the page's widgets looked up by object name. The
// page is never shown, so tests ask isHidden(), which tells what was hidden explicitly, and not
// isVisible(), which would be false throughout.
class ZonePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TZ belongs to the whole process, and tzset() makes the C library reread it. A test that
        // changes it has to put UTC back in the same way.
        setenv("TZ", "UTC", 1);
        tzset();
        // Qt needs its application object before the first widget, so this comes ahead of the
        // page.
        pagesApp();
        m_host = std::make_unique<FakePageHost>();
        m_page = std::make_unique<DeviceZoneDlg>(m_host.get());
    }

    QComboBox* combo(const char* name) const { return pageChild<QComboBox>(m_page.get(), name); }
    QCheckBox* dstBox() const { return pageChild<QCheckBox>(m_page.get(), "checkDst"); }
    // Reads the POSIX rule kept as the item's data, not the text shown. With an empty combo the
    // data is invalid and this gives an empty string.
    QString zone() const { return combo("comboZone")->currentData().toString(); }

    // Declared before the page because members are destroyed in reverse order: the page holds a
    // raw pointer to the host and has to go first.
    std::unique_ptr<FakePageHost> m_host;
    std::unique_ptr<DeviceZoneDlg> m_page;
};

// ---- the lists ----

// The offsets read as numbers of minutes, with a blank between the two.
TEST_F(ZonePage, OffsetsReadAsMinutesApart)
{
    loadShippedLanguage();
    // The fixture's page was built in SetUp, before this test loaded the language, so a second
    // page is built to read the texts from.
    DeviceZoneDlg page(m_host.get());
    auto* offset = pageChild<QComboBox>(&page, "comboOffset");
    ASSERT_EQ(offset->count(), 4);
    EXPECT_EQ(offset->itemText(1), QStringLiteral("60 minutes"));
    EXPECT_EQ(offset->itemData(1).toString(), QStringLiteral("60"));
}

// The set holds 1-based row numbers while the vectors are indexed from 0: older[32] is row 33 and
// older[44] is row 45. A change to either list has to update this set.
TEST_F(ZonePage, ListsDifferOnlyInTheirOwnRows)
{
    const auto& older = m_page->zoneList(true);
    const auto& newer = m_page->zoneList(false);
    ASSERT_EQ(older.size(), 60u);
    ASSERT_EQ(newer.size(), 61u);
    std::set<int> differing;
    // Runs over the 60 rows the lists share. Row 61 exists in the newer list alone and is checked
    // by itself below.
    for (std::size_t i = 0; i < older.size(); ++i)
        if (older[i] != newer[i])
            differing.insert(static_cast<int>(i) + 1);
    EXPECT_EQ(differing, (std::set<int>{13, 15, 16, 18, 21, 26, 33, 35, 36, 53, 55, 56, 60}));
    EXPECT_EQ(older[44], "CST-8");
    EXPECT_EQ(newer[44], "CST-8");
    EXPECT_EQ(older[32], "AST-3");
    // In POSIX form this is three hours east of UTC, with daylight saving from the last Friday of
    // February at 00:00 to the last Friday of October at 01:00; week 5 means the last one. Row 61
    // has the same offset but changes on the last Sundays of March and October.
    EXPECT_EQ(newer[32], "EET-3EEST,M2.5.5/0,M10.5.5/1");
    EXPECT_EQ(newer[60], "EET-3EEST,M3.5.0/3,M10.5.0/4");
}

TEST_F(ZonePage, EachFillSelectsCst8)
{
    EXPECT_EQ(combo("comboZone")->count(), 0) << "empty until the first load";
    // Going older, newer, older shows that a fill replaces the items: if it appended, the second
    // count would be 121 and not 61.
    for (bool older : {true, false, true}) {
        // Moves the selection off row 45 first, so that index 44 afterwards must come from the
        // fill. On the first pass the combo is empty and this selects nothing.
        combo("comboZone")->setCurrentIndex(3);
        m_page->fillTimeZoneCombo(older);
        EXPECT_EQ(combo("comboZone")->count(), older ? 60 : 61);
        EXPECT_EQ(combo("comboZone")->currentIndex(), 44);
        EXPECT_EQ(zone(), QStringLiteral("CST-8"));
    }
}

// The rows run from UTC-12 to UTC+13: POSIX signs are opposite to UTC offsets, so the C library's
// `timezone` (seconds west of UTC) never rises.
TEST_F(ZonePage, RowsRunFromWestToEast)
{
    for (bool older : {true, false}) {
        const auto& zones = m_page->zoneList(older);
        long previous = 0;
        // Stops at row 60 for both lists, because row 61 of the newer one is UTC+3 and would break
        // the order after UTC+13.
        for (std::size_t i = 0; i < 60; ++i) {
            setenv("TZ", zones[i].c_str(), 1);
            tzset();
            // Row 1 has no predecessor, so it is pinned to an exact value: 12 hours west is 12 *
            // 3600 = 43200. Later rows may equal the one before, since neighbours can share an
            // offset.
            if (i == 0)
                EXPECT_EQ(timezone, 43200) << zones[i];
            else
                EXPECT_LE(timezone, previous) << "row " << i + 1 << " " << zones[i];
            previous = timezone;
        }
        // After the loop this holds row 60's value: 13 hours east is -13 * 3600 = -46800.
        EXPECT_EQ(previous, -46800) << "row 60";
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

// Every key the page builds at run time has English text in the shipped file, and a rule's text
// is its offset from UTC, with "DST" where the rule has daylight-saving time.
TEST_F(ZonePage, RunTimeKeysHaveEnglishTexts)
{
    loadShippedLanguage();
    for (bool older : {true, false}) {
        for (const std::string& rule : m_page->zoneList(older)) {
            setenv("TZ", rule.c_str(), 1);
            tzset();
            // Turns seconds west into seconds east. CST-8 has timezone -28800, so east is 28800
            // and the text is (UTC+08:00). The sign is printed apart and the parts use absolute
            // values, so -12600 gives -03:30 and not a second minus sign in the minutes.
            const long east = -timezone;
            const QString offset = QString::asprintf("(UTC%c%02ld:%02ld)", east < 0 ? '-' : '+',
                                                     std::labs(east) / 3600, std::labs(east) % 3600 / 60);
            // The rule string itself is the text key. The C library's daylight is nonzero when the
            // rule names a daylight-saving zone at all, whether or not it is in force now, so the
            // result does not depend on the date of the run.
            EXPECT_EQ(pageText(rule.c_str()), daylight ? offset + QStringLiteral(" DST") : offset) << rule;
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
    // Keys are looked up letter for letter, so spellings such as mayl, second2 and IDS_ENDTTIME
    // must stay as they are here.
    for (const char* key :
         {"january",   "february",        "march",         "april",           "mayl",          "june",
          "july",      "august",          "september",     "october",         "november",      "december",
          "first",     "second2",         "third",         "fourth",          "end",           "sunday",
          "monday",    "tuesday",         "wednesday",     "thursday",        "friday",        "saturday",
          "IDCS_ZONE", "IDCS_USE_DST",    "IDCS_AUTO_DST", "IDCS_MANUAL_DST", "IDS_STARTTIME", "IDS_ENDTTIME",
          "IDCS_HOUR", "IDCS_TIMEOFFSET", "IDCS_MINUTES"})
        EXPECT_FALSE(pageText(key).isEmpty()) << key;
}

// ---- bodies ----

struct ZoneBodyRow
{
    // Also what PrintTo writes when a case fails.
    const char* name;
    int row; // 1-based; 0: the combo left empty
    bool fillOlder; // the list the combo holds
    bool manualDst; // second Sunday of March 02 to first Sunday of November 02, manual
    const char* older; // the older builder's zone; nullptr: false
    const char* newer; // the new-protocol builder's zone; nullptr: false
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const ZoneBodyRow& row, std::ostream* os)
{
    *os << row.name;
}

// The builders go by row number, not by the rule the combo holds: with the older list filled and
// row 33 chosen, the combo says AST-3, yet the new-protocol builder sends its own list's row 33.
// Row 61 is past the end of the older list, so the older builder returns false.
const ZoneBodyRow kZoneBodyRows[] = {
    {"defaults after a fill", 45, true, false, "CST-8", "CST-8"},
    {"row 33", 33, true, false, "AST-3", "EET-3EEST,M2.5.5/0,M10.5.5/1"},
    {"row 61 only for new-protocol devices", 61, false, false, nullptr, "EET-3EEST,M3.5.0/3,M10.5.0/4"},
    {"manual DST", 45, false, true, "CST-8", "CST-8"},
    {"empty combo", 0, true, false, nullptr, nullptr},
};

class ZoneBodyTable : public ZonePage, public ::testing::WithParamInterface<ZoneBodyRow>
{};

// Runs both builders on the same page state, so each row covers the two zone lists while rules,
// offset and switch are expected to be the same in both bodies.
TEST_P(ZoneBodyTable, BuildsTheGoldenBody)
{
    const ZoneBodyRow& row = GetParam();
    // The page is built disabled, and Qt ignores click() on a disabled button, so without this the
    // daylight-saving box would stay unticked.
    m_page->setEnabled(true);
    if (row.row > 0) {
        m_page->fillTimeZoneCombo(row.fillOlder);
        combo("comboZone")->setCurrentIndex(row.row - 1);
    }
    // What untouched combos send: month and week go out as index + 1, weekday and hour as the
    // index. Start 0.0.0/0 gives M1.1.0/0, and the end month, which starts at index 1, gives
    // M2.1.0/0.
    std::string start = "M1.1.0/0", end = "M2.1.0/0";
    int daylightSwitch = 0;
    if (row.manualDst) {
        dstBox()->click();
        combo("comboDstMode")->setCurrentIndex(1);
        // Index 2 is March, week index 1 is the second and hour index 2 is 02, which gives
        // M3.2.0/2. The end's month index 10 gives 11 and its week stays at index 0, hence
        // M11.1.0/2.
        combo("startMonth")->setCurrentIndex(2);
        combo("startWeek")->setCurrentIndex(1);
        combo("startHour")->setCurrentIndex(2);
        combo("endMonth")->setCurrentIndex(10);
        combo("endHour")->setCurrentIndex(2);
        start = "M3.2.0/2";
        end = "M11.1.0/2";
        // The switch combines box and mode: 0 for unticked, 1 for ticked and automatic, 2 for
        // ticked and manual.
        daylightSwitch = 2;
    }
    for (bool older : {true, false}) {
        // A leftover value shows that a builder returning false also empties the body, which is
        // then expected to be "".
        std::string body = "stale";
        const char* expected = older ? row.older : row.newer;
        ASSERT_EQ(older ? m_page->buildConfig(body) : m_page->buildConfigV52(body), expected != nullptr)
            << older;
        // The offset is 120 because no row touches that combo, which starts at index 3.
        EXPECT_EQ(body, expected ? zoneBody(expected, start, end, 120, daylightSwitch) : "") << older;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoneBodyTable, ::testing::ValuesIn(kZoneBodyRows), RowName());

// The two bodies differ only in the switch, 0 and then 1: rules and offset are sent even when
// daylight saving is off. The first is built while the page is still disabled, so building does
// not depend on that, and the second call replaces the string's old content.
TEST_F(ZonePage, DstOffStillSendsItsFieldsAndAutomaticIsOne)
{
    m_page->fillTimeZoneCombo(true);
    combo("comboOffset")->setCurrentIndex(0);
    std::string body;
    ASSERT_TRUE(m_page->buildConfig(body));
    EXPECT_EQ(body, zoneBody("CST-8", "M1.1.0/0", "M2.1.0/0", 30, 0));
    m_page->setEnabled(true);
    dstBox()->click();
    ASSERT_TRUE(m_page->buildConfig(body));
    EXPECT_EQ(body, zoneBody("CST-8", "M1.1.0/0", "M2.1.0/0", 30, 1));
}

// ---- the DST widgets ----

TEST_F(ZonePage, DstWidgetsFollowTheBoxAndTheMode)
{
    EXPECT_FALSE(m_page->isEnabled()) << "built disabled";
    // isEnabled() is also false when a parent is disabled, so the page has to be enabled before
    // the widgets' own state can be told.
    m_page->setEnabled(true);
    EXPECT_FALSE(combo("comboDstMode")->isEnabled());
    EXPECT_TRUE(combo("startMonth")->isHidden());
    dstBox()->click();
    EXPECT_TRUE(combo("comboDstMode")->isEnabled());
    EXPECT_TRUE(combo("startMonth")->isEnabled());
    EXPECT_TRUE(combo("comboOffset")->isHidden()) << "automatic";
    combo("comboDstMode")->setCurrentIndex(1);
    EXPECT_FALSE(combo("comboOffset")->isHidden());
    EXPECT_FALSE(combo("endHour")->isHidden());
    // Unticking greys the rule widgets; hiding them is the mode's doing, so the two states are
    // checked apart.
    dstBox()->click();
    EXPECT_FALSE(combo("endHour")->isEnabled());
}

// ---- the reader ----

struct ZoneReadRow
{
    const char* name;
    const char* info; // inside config/time/timezoneInfo
    const char* zone;
    // Indexes, not the numbers in the reply: M10.5.0/3 reads as 9.4.0/3.
    const char* start; // month.week.weekday/hour as combo indexes
    const char* end;
    int offsetIndex;
    bool dst;
    // Index of the mode combo: 0 automatic, 1 manual.
    int mode;
};

void PrintTo(const ZoneReadRow& row, std::ostream* os)
{
    *os << row.name;
}

// The page starts from a fill (CST-8), start 0.0.0/0, end 1.0.0/0, offset index 3, manual DST ticked.
const ZoneReadRow kZoneReadRows[] = {
    {"everything",
     "<timeZone>JST-9</timeZone><startTime>M10.5.0/3</startTime><endTime>M4.1.6/23</endTime>"
     "<offSet>60</offSet><daylightSwitch>2</daylightSwitch>",
     "JST-9", "9.4.0/3", "3.0.6/23", 1, true, 1},
    {"switch 1 ticks automatic", "<daylightSwitch>1</daylightSwitch>", "CST-8", "0.0.0/0", "1.0.0/0", 3, true,
     0},
    {"switch 0 unticks", "<daylightSwitch>0</daylightSwitch>", "CST-8", "0.0.0/0", "1.0.0/0", 3, false, 1},
    {"start before the zone is not read",
     "<startTime>M10.5.0/3</startTime><timeZone>JST-9</timeZone><endTime>M4.1.6/23</endTime>", "JST-9",
     "0.0.0/0", "3.0.6/23", 3, true, 1},
    {"zone in neither list", "<timeZone>GMT+08:00</timeZone>", "CST-8", "0.0.0/0", "1.0.0/0", 3, true, 1},
    {"rule read up to its mismatch", "<timeZone>CST-8</timeZone><startTime>M6.2x</startTime>", "CST-8",
     "5.1.0/0", "1.0.0/0", 3, true, 1},
    {"out-of-range fields",
     "<timeZone>CST-8</timeZone><startTime>M13.6.7/24</startTime><endTime>M0.0.-1/-1"
     "</endTime><daylightSwitch>3</daylightSwitch>",
     "CST-8", "0.0.0/0", "1.0.0/0", 3, true, 1},
    {"in-range fields of a partly bad rule", "<timeZone>CST-8</timeZone><startTime>M13.2.3/24</startTime>",
     "CST-8", "0.1.3/0", "1.0.0/0", 3, true, 1},
    {"offset naming no item", "<offSet>45</offSet>", "CST-8", "0.0.0/0", "1.0.0/0", 3, true, 1},
};

class ZoneReadTable : public ZonePage, public ::testing::WithParamInterface<ZoneReadRow>
{};

QString ruleIndexes(QComboBox* month, QComboBox* week, QComboBox* weekday, QComboBox* hour)
{
    return QString::asprintf("%d.%d.%d/%d", month->currentIndex(), week->currentIndex(),
                             weekday->currentIndex(), hour->currentIndex());
}

// A field the reply omits or gives out of range keeps its starting value, each part of a rule by
// itself: M13.2.3/24 loses month and hour but still sets week index 1 and weekday 3. M6.2x sets
// month and week before the mismatch. A startTime placed ahead of timeZone is passed over, while
// the endTime after it is read.
TEST_P(ZoneReadTable, ShowsWhatTheReplyHolds)
{
    const ZoneReadRow& row = GetParam();
    // Reset comes before the fill because it empties the zone combo. It also leaves the box
    // unticked, so the single click below ticks it.
    m_page->reset();
    m_page->fillTimeZoneCombo(false);
    m_page->setEnabled(true);
    dstBox()->click();
    combo("comboDstMode")->setCurrentIndex(1);
    // Disabled again, after the click that needed it enabled, so that the check below proves the
    // reply enables the page.
    m_page->setEnabled(false);

    m_page->applyConfigV52(zoneReplyOf(std::string("<config><time><timezoneInfo>") + row.info
                                       + "</timezoneInfo></time></config>"));

    EXPECT_TRUE(m_page->isEnabled());
    EXPECT_EQ(zone(), QString::fromLatin1(row.zone));
    EXPECT_EQ(ruleIndexes(combo("startMonth"), combo("startWeek"), combo("startWeekday"), combo("startHour")),
              QString::fromLatin1(row.start));
    EXPECT_EQ(ruleIndexes(combo("endMonth"), combo("endWeek"), combo("endWeekday"), combo("endHour")),
              QString::fromLatin1(row.end));
    EXPECT_EQ(combo("comboOffset")->currentIndex(), row.offsetIndex);
    EXPECT_EQ(dstBox()->isChecked(), row.dst);
    EXPECT_EQ(combo("comboDstMode")->currentIndex(), row.mode);
    // Enabling follows the box and hiding follows the mode. In the row where switch 0 unticks, the
    // mode stays manual, so the rules are greyed but still not hidden.
    EXPECT_EQ(combo("comboDstMode")->isEnabled(), row.dst);
    EXPECT_EQ(combo("startMonth")->isEnabled(), row.dst);
    EXPECT_EQ(combo("startMonth")->isHidden(), row.mode == 0);
    EXPECT_EQ(combo("comboOffset")->isHidden(), row.mode == 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoneReadTable, ::testing::ValuesIn(kZoneReadRows), RowName());

// A page greyed for want of a device shows none of the device loaded before: daylight saving goes
// back to how the page was built.
TEST_F(ZonePage, ResetPutsDaylightSavingBackAsBuilt)
{
    // An untouched page is the reference, so the test needs no copy of the starting indexes and
    // keeps working if they change.
    const DeviceZoneDlg built(m_host.get());
    // Joins the ten combo indexes and the tick into one string, so one comparison covers them and
    // a failure prints both states.
    const auto shown = [](const QWidget* page) {
        QStringList values;
        for (const char* name : {"startMonth", "startWeek", "startWeekday", "startHour", "endMonth",
                                 "endWeek", "endWeekday", "endHour", "comboOffset", "comboDstMode"})
            values << QString::number(page->findChild<QComboBox*>(QString::fromLatin1(name))->currentIndex());
        values << QString::number(page->findChild<QCheckBox*>(QStringLiteral("checkDst"))->isChecked());
        return values.join(QLatin1Char(' '));
    };
    m_page->fillTimeZoneCombo(false);
    m_page->applyConfigV52(zoneReplyOf("<config><time><timezoneInfo><timeZone>CST-8</timeZone>"
                                       "<startTime>M5.2.3/4</startTime><endTime>M10.5.6/7</endTime>"
                                       "<offSet>30</offSet><daylightSwitch>2</daylightSwitch>"
                                       "</timezoneInfo></time></config>"));
    // These two checks make sure the reply really changed the page; otherwise the comparison after
    // the reset could pass without reset doing anything.
    ASSERT_TRUE(dstBox()->isChecked());
    ASSERT_NE(shown(m_page.get()), shown(&built));

    m_page->reset();

    EXPECT_EQ(shown(m_page.get()), shown(&built));
    EXPECT_FALSE(combo("startMonth")->isEnabled());
    EXPECT_TRUE(combo("startMonth")->isHidden()) << "the automatic mode hides the rules";
}

TEST_F(ZonePage, ResetEmptiesTheZoneComboAndARepliesWithoutZoneInfoStillEnable)
{
    m_page->fillTimeZoneCombo(true);
    // A reply with no timezoneInfo still counts as loaded: the page is enabled and the zone chosen
    // by the fill stays.
    m_page->applyConfig(zoneReplyOf("<config><time/></config>"));
    EXPECT_TRUE(m_page->isEnabled());
    EXPECT_EQ(zone(), QStringLiteral("CST-8"));
    m_page->reset();
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_EQ(combo("comboZone")->count(), 0);
    int emitted = 0;
    QObject::connect(m_page.get(), &DeviceZoneDlg::sig_setZone, [&] { ++emitted; });
    // Reset disabled the page, and a click on a disabled button would emit nothing.
    m_page->setEnabled(true);
    pageChild<QAbstractButton>(m_page.get(), "btnSet")->click();
    // The signal goes out even with an empty zone combo; it is the builders that turn that state
    // down, by returning false.
    EXPECT_EQ(emitted, 1);
}

} // namespace
} // namespace zyn::test
