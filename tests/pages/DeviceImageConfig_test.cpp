// The image page against simulated cameras in a private network namespace: what a load shows, the
// body the batch gets back, the rows each mode shows, the immediate illumination send, and answers
// that arrive after the page moved on.
#include "PageTestSupport.h"

#include "pages/DeviceImageConfig.h"
#include "pages/PageText.h"
#include "registry/DeviceManager.h"
#include "widgets/SliderWithText.h"
#include "widgets/ZynComboBox.h"

#include "../support/FleetFixture.h"
#include "../support/ImageFixtures.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using zyn::test::fullImageAnswer;
using zyn::test::fullImageAnswerWith;
using zyn::test::imageAnswer;

namespace {

// The page puts this declaration in front of each body it builds. The stored answers are written
// without it, so checks on a whole body add it first and then compare the two texts byte for byte.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Tests call open(), then store() for the answer a camera should give, then load(), and after that
// they read or change the page's widgets by object name. What the page builds is read through
// getConfiguration, and what it sent is read from the fleet's journal. An answer stored after
// load() is not seen until the page loads again.
class ImagePage : public ::testing::Test
{
protected:
    // Starts two cameras, puts them into the registry and shows a page in a host window.
    void open()
    {
        // Runs before any widget is built, because Qt allows no widget without an application
        // object.
        zyn::test::pagesApp();
        m_fleet = zyn::test::startFleet({.count = 2});
        for (int i = 0; i < m_fleet->count(); ++i) {
            const devsim::DeviceState d = m_fleet->device(i);
            auto record = std::make_shared<zyn::DeviceInfo>();
            record->mac = d.mac;
            record->ip1 = d.loopback;
            record->httpPort = d.httpPort;
            record->softwareVer = d.softwareVer;
            ASSERT_TRUE(zyn::DeviceManager::instance().addDevice(record, false));
        }
        m_host = std::make_unique<zyn::test::FakePageHost>();
        m_host->password = QString::fromStdString(zyn::test::kFleetPassword);
        m_page = new DeviceImageConfig(m_host.get());
        (new QVBoxLayout(m_host.get()))->addWidget(m_page);
        m_host->resize(1200, 330);
        // The host has to be on show: isVisible() is false for a widget whose window is hidden, so
        // shown() would report false for every row.
        m_host->show();
    }

    // The host goes first and deletes the page with it, while the cameras still exist. m_page
    // dangles from here on and must not be used.
    void TearDown() override
    {
        m_host.reset();
        m_fleet.reset();
    }

    // Replaces the device's whole image answer, so what an earlier store() set is gone.
    void store(int device, const std::string& answer)
    {
        m_fleet->modify(device, [&](devsim::DeviceState& d) { d.sections["image1"] = answer; });
    }
    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }

    // Loads the device and waits until its answer is shown.
    void load(int device)
    {
        // loadConfig returns before the answer is there, so the page's loads are drained here.
        // Passing says that the load ended, not that it succeeded: after a 401 this still passes
        // and the page stays disabled.
        m_page->loadConfig(mac(device));
        ASSERT_TRUE(zyn::test::drainPageLoads());
    }

    // The search goes through all descendants and matches both type and object name, which makes
    // the names inside the page part of what these tests depend on. A renamed widget is reported
    // with the name that was looked for.
    template <class W>
    W* child(const char* name) const
    {
        W* found = m_page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Tells whether the row is really visible, so its parents must be shown too, not just the row
    // itself.
    bool shown(const char* row) const { return child<QWidget>(row)->isVisible(); }

    // For tests where a body must exist. Those that expect none call getConfiguration themselves,
    // because a false return counts as a failure here.
    std::string body() const
    {
        std::string text;
        EXPECT_TRUE(m_page->getConfiguration(text));
        return text;
    }
    // The path starts at the document root with its parts split by slashes, as in
    // config/image/whiteBalance/red. An absent element gives "<missing>", which keeps it apart
    // from an element that is there but empty.
    static std::string valueAt(const std::string& text, const char* path)
    {
        pugi::xml_document doc;
        doc.load_string(text.c_str());
        const pugi::xml_node node = doc.first_element_by_path(path);
        return node ? node.text().get() : "<missing>";
    }

    // Counts journal entries, so a challenge and the repeated request that answers it make two.
    // Callers therefore compare with zero or with "at least one"; paths() is the one to use for an
    // exact sequence.
    int requests(int device, const std::string& path) const
    {
        int n = 0;
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            n += entry.device == device && entry.path == path ? 1 : 0;
        return n;
    }
    // Neighbouring entries with the same path are merged: Get, Get, Set, Set, Get becomes Get,
    // Set, Get. Two separate requests to one path in a row merge as well, while entries of the
    // other camera in between make no difference.
    std::vector<std::string> paths(int device) const
    {
        std::vector<std::string> out;
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            if (entry.device == device && (out.empty() || out.back() != entry.path))
                out.push_back(entry.path); // a Digest challenge and its answer count once
        return out;
    }

    // Waits until the registry's worker has run every operation posted so far and the GUI thread
    // every step those posted.
    static bool drainRegistry()
    {
        // Shared with both callbacks, because they could still run after pumpUntil has given up
        // and this function has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The answer to this query is ignored. It serves as a marker at the end of the queue: once
        // its callback runs, the operations posted before it are done.
        zyn::DeviceManager::instance().GetDeviceInfo(
            "02:00:00:00:00:FF", "", "", [done](const std::string&, int, const std::shared_ptr<CMarkupSTL>&) {
                ThreadDispatcher::instance().post(zyn::kGuiThreadKey, [done] { done->store(true); });
            });
        return zyn::test::pumpUntil([&] { return done->load(); });
    }

    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<zyn::test::FakePageHost> m_host;
    // Owned by the host window through Qt's parent and child relation, so it is never deleted
    // here.
    DeviceImageConfig* m_page = nullptr;
};

// ---- a load, then the body of an unchanged page ----

struct AnswerRow
{
    const char* name;
    std::string stored;
    // An empty text cannot be a real body, since a body starts with the declaration, and so it is
    // free to mean that getConfiguration must refuse.
    std::string body; // what getConfiguration gives unchanged; empty: false
};

// GoogleTest finds this function by argument type and prints the name in its messages, instead of
// the raw bytes of the row.
void PrintTo(const AnswerRow& row, std::ostream* os)
{
    *os << row.name;
}

// These pieces are cut out of the full answer or swapped for others, so they have to match its
// text exactly. They must also stay above the tables that use them: objects in one file are
// initialised from top to bottom, and a row built earlier would read a string that does not exist
// yet.
const std::string kBright = "<bright type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">61</bright>";
const std::string kWdr = "<WDR><switch type=\"boolean\">true</switch><value type=\"uint32\" min=\"0\" "
                         "max=\"255\">200</value></WDR>";
const std::string kBacklight = "<mode type=\"BLCMode\">OFF</mode>";
const std::string kRegion = "<BLCvalue type=\"uint32\" min=\"0\" max=\"5\">2</BLCvalue>";
const std::string kStart = "<HLCStartTime type=\"string\" maxLen=\"5\">08:00</HLCStartTime>";
const std::string kLevel = "<level type=\"uint32\" min=\"0\" max=\"2\">1</level>";
const std::string kBalance = "<mode type=\"whitebalanceMode\">manual</mode>";
// Taking this list out leaves the infrared mode with a value but no options to choose from. The
// page then has nothing to write for it, and the stored value must survive.
const std::string kInfraredList =
    "<InfraredMode><enum>auto</enum><enum>on</enum><enum>off</enum></InfraredMode>";

// The body expected when the camera sent no brightness: a new element at the very end of image,
// after Whitelight, without attributes and with 0 as its value. It is neither put back in its old
// place nor given the default 50.
std::string withoutBrightButAppended()
{
    const std::string stored = fullImageAnswerWith(kBright, "");
    return zyn::test::replacedOnce(stored, "</Whitelight></image>",
                                   "</Whitelight><bright>0</bright></image>");
}

// Region 7 and level 5 are legal by their own max of 9, but the boxes have no item at those
// indexes. The mode is changed from OFF to BLC so that the region row is shown; a hidden row is
// not written, and the region would then go untested.
std::string outOfRange()
{
    return zyn::test::replacedOnce(
        fullImageAnswerWith(
            kBacklight + "<HWDRLevel type=\"HWDRLevel\">medium</HWDRLevel>" + kRegion,
            "<mode type=\"BLCMode\">BLC</mode><HWDRLevel type=\"HWDRLevel\">medium</HWDRLevel>"
            "<BLCvalue type=\"uint32\" min=\"0\" max=\"9\">7</BLCvalue>"),
        kLevel, "<level type=\"uint32\" min=\"0\" max=\"9\">5</level>");
}

// Where both texts are the same, the row demands an exact round trip. They differ where the page
// has to change something: a missing brightness is appended, and "sunny", which is not among the
// options, turns into "auto". The last row has no config element, so no body can be built from it.
const AnswerRow kAnswerRows[] = {
    {"full camera", fullImageAnswer(), fullImageAnswer()},
    {"minimal camera", zyn::test::minimalImageAnswer(), zyn::test::minimalImageAnswer()},
    {"no bright gets one appended", fullImageAnswerWith(kBright, ""), withoutBrightButAppended()},
    {"WDR without value is not written",
     fullImageAnswerWith(kWdr, "<WDR><switch type=\"boolean\">false</switch></WDR>"),
     fullImageAnswerWith(kWdr, "<WDR><switch type=\"boolean\">false</switch></WDR>")},
    {"HLC without start time",
     fullImageAnswerWith(kBacklight + "<HWDRLevel type=\"HWDRLevel\">medium</HWDRLevel>" + kRegion + kStart,
                         "<mode type=\"BLCMode\">HLC</mode>"),
     fullImageAnswerWith(kBacklight + "<HWDRLevel type=\"HWDRLevel\">medium</HWDRLevel>" + kRegion + kStart,
                         "<mode type=\"BLCMode\">HLC</mode>")},
    {"BLC without region", fullImageAnswerWith(kBacklight, "<mode type=\"BLCMode\">BLC</mode>"),
     fullImageAnswerWith(kBacklight, "<mode type=\"BLCMode\">BLC</mode>")},
    {"region 7 and level 5 are never sent as -1", outOfRange(), outOfRange()},
    {"a value outside its options becomes the first option",
     fullImageAnswerWith(kBalance, "<mode type=\"whitebalanceMode\">sunny</mode>"),
     fullImageAnswerWith(kBalance, "<mode type=\"whitebalanceMode\">auto</mode>")},
    {"an option without text goes back unchanged",
     fullImageAnswerWith("<enum>OFF</enum><enum>50Hz</enum>",
                         "<enum>OFF</enum><enum>50hz</enum><enum>50Hz</enum>"),
     fullImageAnswerWith("<enum>OFF</enum><enum>50Hz</enum>",
                         "<enum>OFF</enum><enum>50hz</enum><enum>50Hz</enum>")},
    {"a value without a list writes nothing", fullImageAnswerWith(kInfraredList, ""),
     fullImageAnswerWith(kInfraredList, "")},
    {"config without image", imageAnswer(zyn::test::kFullImageTypes),
     imageAnswer(zyn::test::kFullImageTypes)},
    {"no config", "<answer><image><bright>5</bright></image></answer>", ""},
};

class AnswerTable : public ImagePage, public ::testing::WithParamInterface<AnswerRow>
{};

TEST_P(AnswerTable, LoadThenUnchangedBody)
{
    // Stands before open() so that the cameras are started inside the private namespace.
    ZYN_RUN_IN_PRIVATE_NETNS();
    const AnswerRow& row = GetParam();
    open();
    store(0, row.stored);
    load(0);
    // Holds for the row without config too: an answer that cannot be used still ends the load and
    // enables the page.
    EXPECT_TRUE(m_page->isEnabled());
    // A marker value, which shows that a refused call leaves the caller's string untouched.
    std::string text = "unchanged";
    EXPECT_EQ(m_page->getConfiguration(text), !row.body.empty());
    EXPECT_EQ(text, row.body.empty() ? "unchanged" : kDeclaration + row.body);
    if (row.body.empty()) { // the defaults are shown
        // The answer without config carries a brightness of 5 directly under answer. It must be
        // ignored, so the slider stays at 50.
        EXPECT_EQ(child<SliderWithText>("ctrlBrightness")->value(), 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswerTable, ::testing::ValuesIn(kAnswerRows), zyn::test::RowName());

TEST_F(ImagePage, AFreshPageShowsTheDefaultsDisabled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_EQ(child<SliderWithText>("ctrlBrightness")->value(), 50);
    EXPECT_EQ(child<SliderWithText>("ctrlWhiteBalanceRed")->value(), 50);
    std::string text;
    // The body is built from the answer kept by a load, and before the first load there is none.
    EXPECT_FALSE(m_page->getConfiguration(text));
}

TEST_F(ImagePage, TheFullCameraIsShownAsItsAnswerSays)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Loaded before the page is built, so that the texts it sets up are real ones and not keys.
    zyn::test::loadShippedLanguage();
    open();
    store(0, fullImageAnswer());
    load(0);
    EXPECT_EQ(child<SliderWithText>("ctrlBrightness")->value(), 61);
    EXPECT_TRUE(child<QCheckBox>("checkWDR")->isChecked());
    // A slider with a switch of its own follows that switch: WDR is on in this answer, so its
    // slider can be moved, while noise reduction is off.
    EXPECT_TRUE(child<SliderWithText>("ctrlWDR")->isEnabled());
    EXPECT_FALSE(child<SliderWithText>("ctrlNoiseReduction")->isEnabled()) << "its switch is off";
    EXPECT_EQ(child<ZynComboBox>("cbBLC")->currentText(), zyn::pageText("IDS_CLOSE"));
    EXPECT_EQ(child<ZynComboBox>("cbAntiflicker")->currentText(), QStringLiteral("50Hz"));
    EXPECT_EQ(child<ZynComboBox>("cbImageRotateMode")->currentText(), QStringLiteral("90"));
    EXPECT_EQ(child<ZynComboBox>("cbIlluminationMode")->currentText(),
              zyn::pageText("IDS_SMART_SUPPLEMENT_LIGHT"));
    EXPECT_EQ(child<ZynComboBox>("cbSmartIRLevel")->currentText(), zyn::pageText("IDS_MIDDLE"));
    EXPECT_EQ(child<QTimeEdit>("whiteLightEndTime")->time(), QTime(5, 15));
    EXPECT_EQ(child<SliderWithText>("ctrlWhiteLightStrength")->value(), 66);
    for (const char* row :
         {"boxWhiteBalanceRed", "boxSmartIRLevel", "boxWhiteLightStrength", "boxDNSensitivity"})
        EXPECT_TRUE(shown(row)) << row;
    // Hidden because of the modes in the answer: backlight is OFF, which hides its level, region
    // and time rows, and the day and night times belong to the time mode alone.
    for (const char* row : {"boxHWDRLevel", "boxBLCValue", "boxHLCStartTime", "boxD2NTime", "boxN2DTime"})
        EXPECT_FALSE(shown(row)) << row;
    // Every text the page shows is an English text, not a key.
    for (QLabel* label : m_page->findChildren<QLabel*>(QRegularExpression("^label")))
        EXPECT_FALSE(label->text().isEmpty() || label->text().startsWith("ID"))
            << label->objectName().toStdString();
    EXPECT_EQ(child<QPushButton>("btnSet")->text(), zyn::pageText("IDCS_DEVICE_MUL_SET"));
    for (ZynComboBox* combo : m_page->findChildren<ZynComboBox*>())
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_FALSE(combo->itemText(i).isEmpty() || combo->itemText(i).startsWith("ID"))
                << combo->objectName().toStdString() << " " << i;
}

TEST_F(ImagePage, LabelColumnsShareOneWidth)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::loadShippedLanguage();
    open();
    store(0, fullImageAnswer());
    load(0);
    // The time rows are hidden in this mode but get the same width as the visible ones, so the
    // column does not shift when a mode shows them. 65 is the least width a column gets.
    const int dayNight = child<QLabel>("labelInfraRedMode")->minimumWidth();
    EXPECT_GE(dayNight, 65);
    for (const char* label : {"labelDNMode", "labelD2NTime", "labelN2DTime", "labelDNSensitivity"})
        EXPECT_EQ(child<QLabel>(label)->minimumWidth(), dayNight) << label;
    EXPECT_EQ(child<QLabel>("labelWhiteBalanceRed")->minimumWidth(),
              child<QLabel>("labelImageRotateMode")->minimumWidth());
    // Without a backlight row the column is measured over its antiflicker label alone.
    store(0, zyn::test::replacedOnce(fullImageAnswer(), "<mode type=\"BLCMode\">OFF</mode>", ""));
    load(0);
    ASSERT_FALSE(shown("boxBLC"));
    const QLabel* antiflicker = child<QLabel>("labelAntiflicker");
    // The column is as wide as its longest measured text, but at least 65. The label checked next
    // sits in a hidden row, and it follows the antiflicker label without adding its own text to
    // the measure.
    const int expected = std::max(65, antiflicker->fontMetrics().horizontalAdvance(antiflicker->text()));
    EXPECT_EQ(child<QLabel>("labelHLCStartTime")->minimumWidth(), expected);
}

// ---- rows that follow a mode, and what a hidden row writes ----

struct ModeRow
{
    const char* name;
    const char* control; // a combo box (index) or a check box (1 ticks it)
    int index;
    // The two lists need not be complete. A row names the boxes that matter for its mode, and the
    // others go unchecked.
    std::vector<const char*> shownRows;
    std::vector<const char*> hiddenRows;
    const char* path; // the value the body then carries
    const char* value;
};

void PrintTo(const ModeRow& row, std::ostream* os)
{
    *os << row.name;
}

const char* const kRed = "config/image/whiteBalance/red";
// Set by the D2NTime edit, since the change from day to night is the moment when night starts.
// IRCutDayTime is the counterpart and belongs to N2DTime.
const char* const kNight = "config/image/IRCutNightTime";
const char* const kSensitivity = "config/image/IRCutConvSen";

// The expected value tells whether the page wrote a control or kept the answer. The test sets red
// to 7: with manual balance its row is shown and the body has 7, with auto it is hidden and the
// stored 21 stays. In the same way the region is 3 with BLC and the stored 2 with backlight off,
// and the sensitivity is "low" when shown and "high" when hidden.
const ModeRow kModeRows[] = {
    {"white balance manual",
     "cbWhiteBalance",
     1,
     {"boxWhiteBalanceRed", "boxWhiteBalanceBlue"},
     {},
     kRed,
     "7"},
    {"white balance auto",
     "cbWhiteBalance",
     0,
     {},
     {"boxWhiteBalanceRed", "boxWhiteBalanceBlue"},
     kRed,
     "21"},
    {"white balance indoor",
     "cbWhiteBalance",
     3,
     {},
     {"boxWhiteBalanceRed"},
     "config/image/whiteBalance/mode",
     "indoor"},
    {"day night time", "cbDNMode", 3, {"boxD2NTime", "boxN2DTime"}, {"boxDNSensitivity"}, kNight, "01:02"},
    {"day night auto",
     "cbDNMode",
     0,
     {"boxDNSensitivity"},
     {"boxD2NTime", "boxN2DTime"},
     kSensitivity,
     "low"},
    {"day night day",
     "cbDNMode",
     1,
     {},
     {"boxDNSensitivity", "boxD2NTime", "boxN2DTime"},
     kSensitivity,
     "high"},
    {"day night time keeps the day time",
     "cbDNMode",
     3,
     {"boxN2DTime"},
     {},
     "config/image/IRCutDayTime",
     "03:04"},
    {"backlight HWDR",
     "cbBLC",
     1,
     {"boxHWDRLevel"},
     {"boxBLCValue", "boxHLCStartTime", "boxHLCEndTime"},
     "config/image/backlightCompensation/HWDRLevel",
     "high"},
    {"backlight BLC",
     "cbBLC",
     2,
     {"boxBLCValue"},
     {"boxHWDRLevel", "boxHLCStartTime"},
     "config/image/backlightCompensation/BLCvalue",
     "3"},
    {"backlight HLC",
     "cbBLC",
     3,
     {"boxHLCStartTime", "boxHLCEndTime"},
     {"boxBLCValue", "boxHWDRLevel"},
     "config/image/backlightCompensation/HLCStartTime",
     "01:02"},
    {"backlight off",
     "cbBLC",
     0,
     {},
     {"boxHWDRLevel", "boxBLCValue", "boxHLCStartTime", "boxHLCEndTime"},
     "config/image/backlightCompensation/BLCvalue",
     "2"},
    {"white light manual",
     "cbWhiteLightMode",
     1,
     {"boxWhiteLightStrength", "boxWhiteLightStartTime", "boxWhiteLightEndTime"},
     {},
     "config/image/Whitelight/WhitelightStrength",
     "7"},
    {"white light auto",
     "cbWhiteLightMode",
     0,
     {},
     {"boxWhiteLightStrength", "boxWhiteLightStartTime", "boxWhiteLightEndTime"},
     "config/image/Whitelight/WhitelightMode",
     "auto"},
    {"smart IR off", "checkSmartIR", 0, {}, {"boxSmartIRLevel"}, "config/image/smartIR/switch", "false"},
    {"smart IR on", "checkSmartIR", 1, {"boxSmartIRLevel"}, {}, "config/image/smartIR/level", "2"},
};

class ModeTable : public ImagePage, public ::testing::WithParamInterface<ModeRow>
{};

TEST_P(ModeTable, ShowsItsRowsAndWritesOnlyShownOnes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ModeRow& row = GetParam();
    open();
    store(0, fullImageAnswer());
    load(0);
    // Values of the user's own in every control that a mode shows or hides.
    child<SliderWithText>("ctrlWhiteBalanceRed")->setValue(7);
    child<SliderWithText>("ctrlWhiteLightStrength")->setValue(7);
    for (const char* edit : {"D2NTime", "HLCStartTime"})
        child<QTimeEdit>(edit)->setTime(QTime(1, 2));
    child<QTimeEdit>("N2DTime")->setTime(QTime(3, 4)); // night to day: IRCutDayTime
    child<ZynComboBox>("cbDNSensitivity")->setCurrentIndex(0);
    child<ZynComboBox>("cbHWDRLevel")->setCurrentIndex(2);
    child<ZynComboBox>("cbBLCValue")->setCurrentIndex(3);
    child<ZynComboBox>("cbSmartIRLevel")->setCurrentIndex(2);

    // Uses findChild directly because a null result is normal here: it means that the row names a
    // combo box. child() would record that as a failure.
    if (auto* check = m_page->findChild<QCheckBox*>(QString::fromLatin1(row.control)))
        check->setChecked(row.index == 1);
    else
        child<ZynComboBox>(row.control)->setCurrentIndex(row.index);

    // Checked without pumping events, so the rows have to follow the mode within the change
    // itself.
    for (const char* shownRow : row.shownRows)
        EXPECT_TRUE(shown(shownRow)) << shownRow;
    for (const char* hiddenRow : row.hiddenRows)
        EXPECT_FALSE(shown(hiddenRow)) << hiddenRow;
    EXPECT_EQ(valueAt(body(), row.path), row.value);
    EXPECT_EQ(requests(0, "SetImageConfig/1"), 0) << "only the illumination mode sends at once";
}

INSTANTIATE_TEST_SUITE_P(Rows, ModeTable, ::testing::ValuesIn(kModeRows), zyn::test::RowName());

TEST_F(ImagePage, RegionAndLevelItemsWriteTheirIndex)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::test::loadShippedLanguage();
    open();
    store(0, fullImageAnswerWith(kBacklight, "<mode type=\"BLCMode\">BLC</mode>"));
    load(0);
    auto* region = child<ZynComboBox>("cbBLCValue");
    auto* level = child<ZynComboBox>("cbSmartIRLevel");
    // The item is found by its text, and the body is then checked for a number. This ties the
    // order of the items to the camera's values: the left region must be item 3 and the high level
    // item 2, so reordering the items would send wrong values.
    region->setCurrentIndex(region->findText(zyn::pageText("IDS_LEFT")));
    level->setCurrentIndex(level->findText(zyn::pageText("IDS_HIGH")));
    const std::string text = body();
    EXPECT_EQ(valueAt(text, "config/image/backlightCompensation/BLCvalue"), "3");
    EXPECT_EQ(valueAt(text, "config/image/smartIR/level"), "2");
}

TEST_F(ImagePage, OutOfRangeRegionAndLevelLeaveTheirBoxesWithoutItem)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, outOfRange());
    load(0);
    EXPECT_TRUE(shown("boxBLCValue"));
    // -1 is Qt's index for a box with nothing selected. Written out as it is, it would replace the
    // camera's value, so the body checks below expect the stored 7 and 5.
    EXPECT_EQ(child<ZynComboBox>("cbBLCValue")->currentIndex(), -1);
    EXPECT_EQ(child<ZynComboBox>("cbSmartIRLevel")->currentIndex(), -1);
    const std::string text = body();
    EXPECT_EQ(valueAt(text, "config/image/backlightCompensation/BLCvalue"), "7");
    EXPECT_EQ(valueAt(text, "config/image/smartIR/level"), "5");
}

// ---- the immediate illumination send ----

TEST_F(ImagePage, FillingSendsNothingAChoiceSendsAndReloads)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    load(0);
    // A send started by filling the box would run on the registry's worker. Draining it first
    // makes the zero below mean that nothing was sent, not that nothing has arrived yet.
    ASSERT_TRUE(drainRegistry());
    EXPECT_EQ(requests(0, "SetImageConfig/1"), 0) << "filling the box sends nothing";

    child<ZynComboBox>("cbIlluminationMode")->setCurrentIndex(0); // whiteLight
    // Checked before events are pumped, so the page must disable itself inside the change handler.
    // This leaves no moment in which a second choice could be made.
    EXPECT_FALSE(m_page->isEnabled()) << "disabled until the reload";
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return m_page->isEnabled(); }));
    EXPECT_EQ(paths(0),
              (std::vector<std::string>{"GetImageConfigEx/1", "SetImageConfig/1", "GetImageConfigEx/1"}));
    // The journal can hold entries of this path without a body, which have nothing to compare and
    // are skipped.
    for (const devsim::JournalEntry& entry : m_fleet->journal())
        if (entry.path == "SetImageConfig/1" && !entry.body.empty()) {
            EXPECT_EQ(entry.body, kDeclaration
                                      + fullImageAnswerWith("\">smart</illuminationMode>",
                                                            "\">whiteLight</illuminationMode>"))
                << "the kept answer with the new mode, and nothing else of the page";
        }
    EXPECT_EQ(valueAt(body(), "config/image/illumination/illuminationMode"), "whiteLight");
}

struct SendRow
{
    const char* name;
    // Applied after the first load, so it affects the send and what follows it but not the load
    // that fills the page.
    std::function<void(devsim::Fleet&)> knob;
    std::vector<std::string> paths; // the device's requests after the first load
    bool reloads;
};

void PrintTo(const SendRow& row, std::ostream* os)
{
    *os << row.name;
}

// A 401 ends the send at the channel path. In the other two rows the page goes on to the plain
// SetImageConfig, and it reloads just in the one where that second request succeeds.
const SendRow kSendRows[] = {
    {"401 only enables",
     [](devsim::Fleet& f) { f.setApiOverride(0, "SetImageConfig/1", 401); },
     {"SetImageConfig/1"},
     false},
    {"400 only enables",
     [](devsim::Fleet& f) { f.setApiOverride(0, "SetImageConfig", 400); },
     {"SetImageConfig/1", "SetImageConfig"},
     false},
    {"404 on the channel falls back",
     [](devsim::Fleet& f) { f.setNotFound(0, "SetImageConfig/1", true); },
     {"SetImageConfig/1", "SetImageConfig", "GetImageConfigEx/1"},
     true},
};

class SendTable : public ImagePage, public ::testing::WithParamInterface<SendRow>
{};

TEST_P(SendTable, AnsweredSend)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SendRow& row = GetParam();
    open();
    store(0, fullImageAnswer());
    load(0);
    row.knob(*m_fleet);
    // Drops the requests of the first load, so the expected paths begin with the send.
    m_fleet->clearJournal();
    child<ZynComboBox>("cbIlluminationMode")->setCurrentIndex(1); // irLight
    EXPECT_FALSE(m_page->isEnabled());
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return m_page->isEnabled(); }));
    // The page may be enabled before all its work is over. Both queues are drained so that an
    // unwanted retry or reload would be in the journal when the paths are compared.
    ASSERT_TRUE(drainRegistry());
    ASSERT_TRUE(zyn::test::drainPageLoads());
    EXPECT_EQ(paths(0), row.paths);
    EXPECT_TRUE(m_page->isEnabled());
    const std::string mode = valueAt(body(), "config/image/illumination/illuminationMode");
    // After a refused send the kept answer still says smart, so irLight can only come from the
    // box. A failed send must not put the box back.
    EXPECT_EQ(mode, "irLight") << "the box keeps the choice, and a set writes it";
    EXPECT_EQ(child<ZynComboBox>("cbIlluminationMode")->currentIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SendTable, ::testing::ValuesIn(kSendRows), zyn::test::RowName());

// ---- the load's fallback ----

TEST_F(ImagePage, A404OnTheChannelReadsThePlainQuery)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    // With a 404 the page asks again without the channel number. The brightness of 61 below shows
    // that the second answer was used.
    m_fleet->setNotFound(0, "GetImageConfigEx/1", true);
    load(0);
    EXPECT_EQ(paths(0), (std::vector<std::string>{"GetImageConfigEx/1", "GetImageConfig"}));
    EXPECT_TRUE(m_page->isEnabled());
    EXPECT_EQ(child<SliderWithText>("ctrlBrightness")->value(), 61);
}

// Unlike a 404, a 401 is not followed by the plain query. The page stays disabled because there is
// no answer to show.
TEST_F(ImagePage, A401OnTheChannelEndsTheLoadDisabled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    m_fleet->setApiOverride(0, "GetImageConfigEx/1", 401);
    load(0);
    EXPECT_EQ(paths(0), std::vector<std::string>{"GetImageConfigEx/1"});
    EXPECT_FALSE(m_page->isEnabled());
}

// ---- answers that arrive after the page moved on ----

TEST_F(ImagePage, ASlowAnswerOfThePreviousDeviceIsNotShown)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    m_fleet->setSlow(0, 1500);
    // The second load ends without an answer of its own, so whatever the page kept could only have
    // come from the first device.
    m_fleet->setApiOverride(1, "GetImageConfigEx/1", 401);
    m_page->loadConfig(mac(0));
    // Called without waiting, so the first request is still open when the page moves to the second
    // device. The drain then waits long enough for the late answer to arrive and be dropped.
    m_page->loadConfig(mac(1));
    ASSERT_TRUE(zyn::test::drainPageLoads());
    EXPECT_FALSE(m_page->isEnabled());
    std::string text;
    EXPECT_FALSE(m_page->getConfiguration(text)) << "the first device's answer was not kept";
    EXPECT_EQ(m_page->currentMac(), mac(1));
}

TEST_F(ImagePage, ARefusedSendOfThePreviousDeviceDoesNotEnableThePage)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    store(1, zyn::test::minimalImageAnswer());
    load(0);
    // Set after the load, with the send started before the page moves on. The refusal thus belongs
    // to a device that is no longer shown, and its handler must not enable the page.
    m_fleet->setApiOverride(0, "SetImageConfig/1", 401);
    // The delay keeps the second load running while the refusal comes in. Without it the page
    // could already be enabled by its own answer, and the check for a disabled page would prove
    // nothing.
    m_fleet->setSlow(1, 1000); // twice: the challenge, then the answer
    child<ZynComboBox>("cbIlluminationMode")->setCurrentIndex(0);
    m_page->loadConfig(mac(1));
    ASSERT_TRUE(drainRegistry()); // the refusal has reached the GUI thread
    // Makes sure that the send really went out; otherwise the disabled page would say nothing
    // about how a refusal is handled.
    EXPECT_GE(requests(0, "SetImageConfig/1"), 1);
    EXPECT_FALSE(m_page->isEnabled()) << "the second device is still loading";
    ASSERT_TRUE(zyn::test::pumpUntil([&] { return m_page->isEnabled(); }));
    EXPECT_EQ(body(), kDeclaration + zyn::test::minimalImageAnswer());
}

TEST_F(ImagePage, ResetShowsTheDefaultsAndKeepsTheAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    load(0);
    // Touches the widgets and the enabled state only. The current device and its answer are kept,
    // so a body can still be built while the page shows the defaults.
    m_page->reset();
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_EQ(child<SliderWithText>("ctrlBrightness")->value(), 50);
    EXPECT_EQ(m_page->currentMac(), mac(0));
    std::string text;
    EXPECT_TRUE(m_page->getConfiguration(text)) << "the kept answer stays";
}

TEST_F(ImagePage, TheSetButtonEmitsSetConfiguration)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    store(0, fullImageAnswer());
    load(0);
    int emitted = 0;
    // The button sends nothing itself. It emits the signal, and whoever is connected decides what
    // to do with the page's body.
    QObject::connect(m_page, &DeviceImageConfig::setConfiguration, [&] { ++emitted; });
    // The load above is needed, because click() does nothing on a disabled button. The signal is
    // emitted within the call, so no events have to be pumped before counting.
    child<QPushButton>("btnSet")->click();
    EXPECT_EQ(emitted, 1);
}

} // namespace
