/*
 * Shows a device's time zone and daylight saving rule in combo boxes and turns what they hold back
 * into a configuration body. The widgets are the only store of the settings: a load fills the zone
 * combo, a worker reads the device, and the reply is written into the widgets on the GUI thread;
 * the builders later read the same widgets. Combo indexes carry the meaning, so the tables below,
 * the fill, the parsing and the building have to agree on their order. The zone combo must be
 * filled before a reply is applied, because the reply's zone is looked up among its items.
 */
#include "pages/DeviceZoneDlg.h"

#include "common/QtText.h"
#include "common/XmlFields.h"
#include "pages/ConfigEnvelope.h"
#include "pages/PageHost.h"
#include "pages/PageLayout.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "pages/PageXml.h"
#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLabel.h"

#include <cstdio>

namespace {

constexpr int kZoneFieldHeight = 30;
constexpr int kZoneRowHeight = 25;

// The zone rules, row by row: the older devices' list and the new-protocol devices' list. Rows 1
// to 60 name the same zone in both (UTC-12 to UTC+13); row 61 is in the second list only.
struct ZoneRow
{
    const char* older; // nullptr: no such row
    // Must not be null: initTimeZoneLists makes a string of it without a test, unlike the older
    // column.
    const char* newer;
};

// The position of a row is its combo index in both lists, so "CST-8", row 45, is index 44 in each.
// A row without an older rule has to stay after the rows that have one; in the middle it would
// shift the older list, and one index would then name two different zones. The sign follows POSIX,
// hours to add to local time to reach UTC: "CST-8" is UTC+8.
constexpr ZoneRow kZoneRows[] = {
    {"GMT+12", "GMT+12"}, // 1
    {"GMT+11", "GMT+11"}, // 2
    {"HAST10HADT,M3.2.0,M11.1.0", "HAST10HADT,M3.2.0,M11.1.0"}, // 3
    {"AKST9AKDT,M3.2.0,M11.1.0", "AKST9AKDT,M3.2.0,M11.1.0"}, // 4
    {"PST8PDT,M3.2.0,M11.1.0", "PST8PDT,M3.2.0,M11.1.0"}, // 5
    {"MST7MDT,M3.2.0,M11.1.0", "MST7MDT,M3.2.0,M11.1.0"}, // 6
    {"CST6CDT,M3.2.0,M11.1.0", "CST6CDT,M3.2.0,M11.1.0"}, // 7
    {"CST6CDT,M4.1.0,M10.5.0", "CST6CDT,M4.1.0,M10.5.0"}, // 8
    {"CST5CDT,M3.2.0/0,M11.1.0/1", "CST5CDT,M3.2.0/0,M11.1.0/1"}, // 9
    {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0"}, // 10
    {"VET4:30", "VET4:30"}, // 11
    {"CST4CDT,M3.2.0,M11.1.0", "CST4CDT,M3.2.0,M11.1.0"}, // 12
    {"AMT4AMST,M10.3.0/0,M2.3.0/0", "AMT4"}, // 13
    {"AST4", "AST4"}, // 14
    {"PYT4PYST,M10.1.0/0,M4.2.0/0", "PYT4PYST,M10.1.0/0,M3.4.0/0"}, // 15
    {"CLT4CLST,M10.2.0/0,M3.2.0/0", "CLT4CLST,M9.1.0/0,M4.1.0/0"}, // 16
    {"NST3:30NDT,M3.2.0,M11.1.0", "NST3:30NDT,M3.2.0,M11.1.0"}, // 17
    {"BRT3BRST,M10.3.0/0,M2.3.0/0", "BRT3"}, // 18
    {"ART3", "ART3"}, // 19
    {"WGT3WGST,M3.5.6/22,M10.5.6/23", "WGT3WGST,M3.5.6/22,M10.5.6/23"}, // 20
    {"UYT3UYST,M10.1.0,M3.2.0", "UYT3"}, // 21
    {"FNT2", "FNT2"}, // 22
    {"AZOT1AZOST,M3.5.0/0,M10.5.0/1", "AZOT1AZOST,M3.5.0/0,M10.5.0/1"}, // 23
    {"GMT0BST,M3.5.0/1,M10.5.0", "GMT0BST,M3.5.0/1,M10.5.0"}, // 24
    {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"}, // 25
    {"WAT-1WAST,M9.1.0,M4.1.0", "WAT-1"}, // 26
    {"EET-2EEST,M3.5.0/3,M10.5.0/4", "EET-2EEST,M3.5.0/3,M10.5.0/4"}, // 27
    {"EET-2", "EET-2"}, // 28
    {"IST-2IDT,M3.5.5/2,M10.5.0/2", "IST-2IDT,M3.5.5/2,M10.5.0/2"}, // 29
    {"SAST-2", "SAST-2"}, // 30
    {"EET-2EEST,M3.5.0/0,M10.5.0/0", "EET-2EEST,M3.5.0/0,M10.5.0/0"}, // 31
    {"EET-2EEST,M3.5.5/0,M10.5.5/0", "EET-2EEST,M3.5.5/0,M10.5.5/0"}, // 32
    {"AST-3", "EET-3EEST,M2.5.5/0,M10.5.5/1"}, // 33
    {"MSK-3", "MSK-3"}, // 34
    {"IRST-3:30IRDT-4:30,J80/0,J264/0", "IRST-3:30"}, // 35
    {"AZT-4AZST,M3.5.0/4,M10.5.0/5", "AZT-4"}, // 36
    {"GST-4", "GST-4"}, // 37
    {"AFT-4:30", "AFT-4:30"}, // 38
    {"PKT-5", "PKT-5"}, // 39
    {"IST-5:30", "IST-5:30"}, // 40
    {"NPT-5:45", "NPT-5:45"}, // 41
    {"ALMT-6", "ALMT-6"}, // 42
    {"MMT-6:30", "MMT-6:30"}, // 43
    {"WIT-7", "WIT-7"}, // 44
    {"CST-8", "CST-8"}, // 45
    {"WST-8", "WST-8"}, // 46
    {"JST-9", "JST-9"}, // 47
    {"CST-9:30", "CST-9:30"}, // 48
    {"CST-9:30CST,M10.1.0,M4.1.0/3", "CST-9:30CST,M10.1.0,M4.1.0/3"}, // 49
    {"YAKT-10", "YAKT-10"}, // 50
    {"EST-10EST,M10.1.0,M4.1.0/3", "EST-10EST,M10.1.0,M4.1.0/3"}, // 51
    {"SBT-11", "SBT-11"}, // 52
    {"NFT-11:30", "NFT-11NFDT,M10.1.0,M4.1.0/3"}, // 53
    {"NZST-12NZDT,M9.5.0,M4.1.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"}, // 54
    {"FJT-12FJST,M10.5.0,M1.3.0/3", "FJT-12FJST,M11.2.0,M1.2.0/3"}, // 55
    {"PETT-12PETST,M3.5.0,M10.5.0/3", "PETT-12"}, // 56
    {"MHT-12", "MHT-12"}, // 57
    {"CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45", "CHAST-12:45CHADT,M9.5.0/2:45,M4.1.0/3:45"}, // 58
    {"TOT-13", "TOT-13"}, // 59
    {"SST-13SDT,M9.5.0/3,M4.1.0/4", "SST-13"}, // 60
    {nullptr, "EET-3EEST,M3.5.0/3,M10.5.0/4"}, // 61
};

// Text keys in calendar order. The index is the month minus 1: "march" at index 2 is written as
// M3.
constexpr const char* kMonthKeys[] = {"january", "february", "march",     "april",   "mayl",     "june",
                                      "july",    "august",   "september", "october", "november", "december"};
// The index is the week minus 1. In a POSIX rule week 5 means the last such weekday of the month,
// hence "end" in the fifth place.
constexpr const char* kWeekKeys[] = {"first", "second2", "third", "fourth", "end"};
// Sunday comes first because POSIX rules count weekdays from 0 for Sunday; the index is the value
// itself.
constexpr const char* kWeekdayKeys[] = {"sunday",   "monday", "tuesday", "wednesday",
                                        "thursday", "friday", "saturday"};
// Minutes, kept within the 30 to 120 that buildBody declares for offSet.
constexpr int kOffsets[] = {30, 60, 90, 120};
// Daylight saving as built and after a reset: January to February, shifted by 120 minutes.
constexpr int kDefaultStartMonthIndex = 0;
constexpr int kDefaultEndMonthIndex = 1;
constexpr int kDefaultOffsetIndex = 3;

// What a rule's fields may be: month 1-12, week 1-5, weekday 0-6, hour 0-23.
struct RuleField
{
    int low;
    int high;
    int indexOffset; // combo index = value - indexOffset
};

// In the order of the numbers in a rule, which is also the order of the combos in applyRule. For
// "M10.5.0/3" the indexes become 9, 4, 0 and 3.
constexpr RuleField kRuleFields[] = {{1, 12, 1}, {1, 5, 1}, {0, 6, 0}, {0, 23, 0}};

// The array's length is deduced, so the combo gets one item per key, in key order. The parent owns
// the combo.
template <std::size_t N>
ZynComboBox* keyCombo(const char* const (&keys)[N], QWidget* parent)
{
    auto* combo = new ZynComboBox(parent);
    for (const char* key : keys)
        combo->addItem(zyn::pageText(key));
    return combo;
}

// The item index is the hour itself, which lets ruleText write it without a conversion.
ZynComboBox* hourCombo(QWidget* parent)
{
    auto* combo = new ZynComboBox(parent);
    for (int hour = 0; hour < 24; ++hour)
        combo->addItem(QString::asprintf("%02d", hour));
    return combo;
}

} // namespace

// The order matters: the lists and widgets must exist before the slots run, and reset comes last
// so that the page starts with an empty zone combo and disabled.
DeviceZoneDlg::DeviceZoneDlg(QWidget* parent)
    : QWidget(parent)
    , m_host(zyn::pageHostOf(parent))
    , m_loader(this)
{
    setObjectName(QStringLiteral("DeviceZoneDlgClass"));
    initTimeZoneLists();
    buildWidgets();
    resize(1000, 207);
    // Connected only after buildWidgets: adding the first item to a combo already changes its
    // index, and slot_comboDSTChanged would then reach rule widgets that are still null.
    connect(m_checkDst, &QAbstractButton::clicked, this, &DeviceZoneDlg::slot_checkDSTClicked);
    connect(m_comboDstMode, &QComboBox::currentIndexChanged, this, &DeviceZoneDlg::slot_comboDSTChanged);
    connect(m_btnSet, &QAbstractButton::clicked, this, &DeviceZoneDlg::slot_btnSetClicked);
    slot_checkDSTClicked();
    slot_comboDSTChanged(m_comboDstMode->currentIndex());
    reset();
}

void DeviceZoneDlg::initTimeZoneLists()
{
    m_olderZones.clear();
    m_newZones.clear();
    for (const ZoneRow& row : kZoneRows) {
        // Row 61 has no older rule, which leaves 60 older rules against 61 newer ones.
        if (row.older)
            m_olderZones.emplace_back(row.older);
        m_newZones.emplace_back(row.newer);
    }
}

const std::vector<std::string>& DeviceZoneDlg::zoneList(bool olderList) const
{
    return olderList ? m_olderZones : m_newZones;
}

void DeviceZoneDlg::buildWidgets()
{
    using zyn::pageText;
    m_labelZone = new ZynLabel(pageText("IDCS_ZONE"), this);
    m_comboZone = new ZynComboBox(this);
    m_comboZone->setObjectName(QStringLiteral("comboZone"));
    m_checkDst = new ZynCheckBox(pageText("IDCS_USE_DST"), this);
    m_checkDst->setObjectName(QStringLiteral("checkDst"));
    m_comboDstMode = new ZynComboBox(this);
    m_comboDstMode->setObjectName(QStringLiteral("comboDstMode"));
    // Automatic must stay at index 0 and manual at 1: slot_comboDSTChanged hides the rule widgets
    // at 0, and daylightSwitch is this index plus 1.
    m_comboDstMode->addItem(pageText("IDCS_AUTO_DST"), QStringLiteral("auto"));
    m_comboDstMode->addItem(pageText("IDCS_MANUAL_DST"), QStringLiteral("manual"));
    m_start = buildRuleRow("IDS_STARTTIME", 0);
    m_end = buildRuleRow("IDS_ENDTTIME", 1);
    m_labelOffset = new ZynLabel(pageText("IDCS_TIMEOFFSET"), this);
    m_comboOffset = new ZynComboBox(this);
    m_comboOffset->setObjectName(QStringLiteral("comboOffset"));
    // The data is the bare number as text, because readZoneInfo looks up the reply's offSet text
    // in it; the visible text also carries the unit.
    for (int offset : kOffsets)
        m_comboOffset->addItem(QString::number(offset) + pageText("IDCS_MINUTES"), QString::number(offset));
    m_btnSet = new ZynButton(pageText("IDCS_DEVICE_MUL_SET"), this);
    m_btnSet->setObjectName(QStringLiteral("btnSet"));
}

// `month` selects no month: it only picks the object name prefix, 0 giving "startMonth" and
// another value "endMonth".
DeviceZoneDlg::RuleRow DeviceZoneDlg::buildRuleRow(const char* labelKey, int month)
{
    RuleRow row;
    const QString prefix = QString::fromLatin1(month == 0 ? "start" : "end");
    row.label = new ZynLabel(zyn::pageText(labelKey), this);
    row.month = keyCombo(kMonthKeys, this);
    row.week = keyCombo(kWeekKeys, this);
    row.weekday = keyCombo(kWeekdayKeys, this);
    row.hour = hourCombo(this);
    row.hourLabel = new ZynLabel(zyn::pageText("IDCS_HOUR"), this);
    row.month->setObjectName(prefix + QStringLiteral("Month"));
    row.week->setObjectName(prefix + QStringLiteral("Week"));
    row.weekday->setObjectName(prefix + QStringLiteral("Weekday"));
    row.hour->setObjectName(prefix + QStringLiteral("Hour"));
    return row;
}

// The mode combo is left out on purpose: these widgets get hidden in automatic mode, and the user
// needs the mode combo to get back to manual.
std::vector<QWidget*> DeviceZoneDlg::dstWidgets() const
{
    return {m_start.label,     m_start.month,   m_start.week,  m_start.weekday, m_start.hour,
            m_start.hourLabel, m_end.label,     m_end.month,   m_end.week,      m_end.weekday,
            m_end.hour,        m_end.hourLabel, m_labelOffset, m_comboOffset};
}

void DeviceZoneDlg::fillTimeZoneCombo(bool olderList)
{
    m_comboZone->clear();
    for (const std::string& rule : zoneList(olderList)) {
        // The user sees the translated text while the raw rule travels as item data, for the exact
        // lookup in readZoneInfo. Items are added in list order, so the index also fits zoneList.
        m_comboZone->addItem(zyn::pageText(rule.c_str()), toQString(rule));
        if (rule == kDefaultZone)
            m_comboZone->setCurrentIndex(m_comboZone->count() - 1);
    }
}

// QWidget::setEnabled is not virtual, so this one hides it: a call through a QWidget pointer skips
// the move to the GUI thread.
void DeviceZoneDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

void DeviceZoneDlg::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset();
        return;
    }
    const zyn::DeviceInfoPtr device = zyn::DeviceManager::instance().getDevice(mac.toStdString());
    if (!device)
        return;
    const bool newProtocol = zyn::isNewVersionDevice(device);
    // Filled before the load starts, so that the reply finds its items and the previous device's
    // zone gives way to the default.
    fillTimeZoneCombo(!newProtocol);
    // The protocol is captured by value and the page is not captured at all, since this part runs
    // on the page-loading thread. Widgets are touched only after deliver.
    m_loader.start(m_host, mac, [newProtocol](const zyn::PageLoad& load) {
        const zyn::PageReply reply = load.read([&](CMarkupSTL& doc) {
            return zyn::DeviceManager::instance().GetDateAndTime(load.mac(), load.user(), load.password(),
                                                                 doc);
        });
        if (reply)
            load.deliver(newProtocol ? &DeviceZoneDlg::applyConfigV52 : &DeviceZoneDlg::applyConfig, reply);
    });
}

void DeviceZoneDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::reset))
        return;
    // Comes first so that a reply still under way counts as outdated and cannot refill the page
    // being cleared.
    m_loader.advance();
    // An empty combo has index -1, which makes both builders return false.
    m_comboZone->clear();
    showBuiltDaylightSaving();
    QWidget::setEnabled(false);
}

void DeviceZoneDlg::showBuiltDaylightSaving()
{
    m_checkDst->setChecked(false);
    m_comboDstMode->setCurrentIndex(0);
    for (const RuleRow* row : {&m_start, &m_end}) {
        row->week->setCurrentIndex(0);
        row->weekday->setCurrentIndex(0);
        row->hour->setCurrentIndex(0);
    }
    m_start.month->setCurrentIndex(kDefaultStartMonthIndex);
    m_end.month->setCurrentIndex(kDefaultEndMonthIndex);
    m_comboOffset->setCurrentIndex(kDefaultOffsetIndex);
    // setChecked does not emit clicked, and setCurrentIndex emits nothing when the index stays the
    // same, so both slots are called directly to bring the widgets in line.
    slot_checkDSTClicked();
    slot_comboDSTChanged(m_comboDstMode->currentIndex());
}

void DeviceZoneDlg::applyConfig(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::applyConfig, reply))
        return;
    applyReply(reply);
}

void DeviceZoneDlg::applyConfigV52(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::applyConfigV52, reply))
        return;
    applyReply(reply);
}

// A reply without the expected path changes no values, but the load is still finished. The result
// of finish decides whether the page is enabled.
void DeviceZoneDlg::applyReply(const zyn::PageReply& reply)
{
    if (reply && zyn::enterXmlPath(*reply, "config/time/timezoneInfo")) {
        readZoneInfo(*reply);
        readDaylightSwitch(*reply);
    }
    slot_checkDSTClicked();
    slot_comboDSTChanged(m_comboDstMode->currentIndex());
    QWidget::setEnabled(m_loader.finish(m_host));
}

// The lookup needs the exact rule text: "WAT-1" is found in the newer list but not in the older
// one, whose row has a summer rule, so there the default from the fill stays.
void DeviceZoneDlg::readZoneInfo(CMarkupSTL& reply)
{
    // The zone and the two rules in document order: a rule before the zone (or the end before the
    // start) is not read.
    std::string text;
    if (zyn::xmlNextText(reply, text, "timeZone")) {
        const int index = m_comboZone->findData(toQString(text)); // exact; none keeps the zone
        if (index >= 0)
            m_comboZone->setCurrentIndex(index);
    }
    if (zyn::xmlNextText(reply, text, "startTime"))
        applyRule(m_start, text);
    if (zyn::xmlNextText(reply, text, "endTime"))
        applyRule(m_end, text);
    if (zyn::xmlChildText(reply, text, "offSet")) {
        const int index = m_comboOffset->findData(toQString(text)); // none keeps the offset
        if (index >= 0)
            m_comboOffset->setCurrentIndex(index);
    }
}

void DeviceZoneDlg::readDaylightSwitch(CMarkupSTL& reply)
{
    int value = 0;
    if (!zyn::xmlChildInt(reply, value, "daylightSwitch"))
        return;
    // 0 unticks the box and keeps the mode; 3 ticks it and keeps the mode as well.
    m_checkDst->setChecked(value > 0);
    // 1 automatic, 2 manual; another value keeps the mode rather than clear the combo.
    if (value == 1 || value == 2)
        m_comboDstMode->setCurrentIndex(value - 1);
}

// Reads a rule as far as it parses. "M3.5.0" yields three numbers and leaves the hour alone,
// "J80/0" yields none, and empty text gives -1, so the loop does not run. Each number is checked
// by itself: in "M13.1.0/2" only the month is skipped.
void DeviceZoneDlg::applyRule(const RuleRow& row, const std::string& rule)
{
    int values[4] = {};
    const int read =
        std::sscanf(rule.c_str(), "M%d.%d.%d/%d", &values[0], &values[1], &values[2], &values[3]);
    ZynComboBox* const combos[] = {row.month, row.week, row.weekday, row.hour};
    for (int i = 0; i < read && i < 4; ++i) {
        const RuleField& field = kRuleFields[i];
        // A value out of range would select no item and send "-1" fields to every ticked device.
        if (values[i] >= field.low && values[i] <= field.high)
            combos[i]->setCurrentIndex(values[i] - field.indexOffset);
    }
}

// The reverse of applyRule: indexes 2, 4, 0 and 1 give "M3.5.0/1". The hour is written even when
// it is 0. Four numbers and their separators fit the buffer with room to spare.
std::string DeviceZoneDlg::ruleText(const RuleRow& row)
{
    char text[64];
    std::snprintf(text, sizeof text, "M%d.%d.%d/%d", row.month->currentIndex() + 1,
                  row.week->currentIndex() + 1, row.weekday->currentIndex(), row.hour->currentIndex());
    return text;
}

// Only enables or disables; the values stay in the widgets and buildBody still sends them while
// the box is unticked.
void DeviceZoneDlg::slot_checkDSTClicked()
{
    const bool on = m_checkDst->isChecked();
    m_comboDstMode->setEnabled(on);
    for (QWidget* widget : dstWidgets())
        widget->setEnabled(on);
}

void DeviceZoneDlg::slot_comboDSTChanged(int index)
{
    for (QWidget* widget : dstWidgets())
        widget->setHidden(index == 0);
}

void DeviceZoneDlg::slot_btnSetClicked()
{
    emit sig_setZone();
}

bool DeviceZoneDlg::buildConfig(std::string& body) const
{
    return buildBody(body, true);
}

bool DeviceZoneDlg::buildConfigV52(std::string& body) const
{
    return buildBody(body, false);
}

bool DeviceZoneDlg::buildBody(std::string& body, bool olderList) const
{
    body.clear();
    const std::vector<std::string>& zones = zoneList(olderList);
    const int index = m_comboZone->currentIndex();
    // Index 60, row 61, passes for the 61 newer rules and fails for the 60 older ones; -1 from an
    // empty combo fails for both.
    if (index < 0 || index >= static_cast<int>(zones.size()))
        return false;
    // 0 is off, 1 automatic, 2 manual, the same coding that readDaylightSwitch takes apart.
    const int daylightSwitch = m_checkDst->isChecked() ? m_comboDstMode->currentIndex() + 1 : 0;
    zyn::ConfigEnvelope envelope({{"synchronizeType", {"manually", "NTP", "PC"}}});
    // The chain stops at the first step that fails. Zone, start and end are written in the order
    // in which readZoneInfo expects them.
    const bool built =
        envelope.open("time/timezoneInfo")
        && envelope.addCdata("timeZone", zones[static_cast<std::size_t>(index)],
                             {{"type", "string"}, {"maxLen", "127"}})
        && envelope.addCdata("startTime", ruleText(m_start), {{"type", "string"}, {"maxLen", "64"}})
        && envelope.addCdata("endTime", ruleText(m_end), {{"type", "string"}, {"maxLen", "64"}})
        && envelope.addText("offSet", m_comboOffset->currentData().toString().toStdString(),
                            {{"type", "uint16"}, {"min", "30"}, {"max", "120"}})
        && envelope.addInt("daylightSwitch", daylightSwitch, {{"type", "uint32"}});
    // Assigned only when the whole chain succeeded, so a failure leaves the body empty rather than
    // half built.
    if (built)
        body = envelope.text();
    return built;
}

// Positions are fixed except for the button, which keeps its distance from the bottom edge: at the
// built height of 207 it sits at 165, below the offset row that ends at 157.
void DeviceZoneDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_labelZone->setGeometry(47, 10, 100, kZoneFieldHeight);
    m_comboZone->setGeometry(167, 10, 520, kZoneFieldHeight);
    m_checkDst->setGeometry(47, 43, 120, kZoneFieldHeight);
    m_comboDstMode->setGeometry(167, 43, 200, kZoneFieldHeight);
    for (const auto& [row, y] : {std::pair{&m_start, 76}, std::pair{&m_end, 104}}) {
        QWidget* const cells[] = {row->label, row->month, row->week, row->weekday};
        // Columns start at 167, 269, 371 and 473; the hour combo continues the same step at 575.
        for (int i = 0; i < 4; ++i)
            cells[i]->setGeometry(167 + 102 * i, y, 100, kZoneRowHeight);
        row->hour->setGeometry(575, y, 80, kZoneRowHeight);
        row->hourLabel->setGeometry(657, y, 80, kZoneRowHeight);
    }
    m_labelOffset->setGeometry(167, 132, 100, kZoneRowHeight);
    // Spans from the second column to 655, the right edge of the hour combos.
    m_comboOffset->setGeometry(269, 132, 386, kZoneRowHeight);
    m_btnSet->setGeometry(285, height() - 42, zyn::buttonTextWidth(m_btnSet) + zyn::kTextButtonPadding,
                          kZoneFieldHeight);
}
