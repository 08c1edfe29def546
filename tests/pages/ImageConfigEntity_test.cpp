// The image record: reading a device's answer, its defaults, and the element writers with which the
// image page edits its copy of the answer.
#include "PageTestSupport.h"

#include "pages/ImageConfigEntity.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"
#include "widgets/SliderWithText.h"

#include "../support/NamedRows.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// Wraps a fragment in the root element under which the record looks for its types and image. A
// test that wants an answer without that root must not go through here.
std::string config(const std::string& inner)
{
    return "<config>" + inner + "</config>";
}

// Applies one answer on top of a record and returns the result. The record comes in by value, so
// the caller's copy stays as it was; left out, reading starts from a newly built record.
ImageConfigEntity read(const std::string& text, ImageConfigEntity e = {})
{
    CMarkupSTL doc(text);
    e.fromXml(doc);
    return e;
}

// ---- reading ----

struct ReadRow
{
    const char* name;
    std::string answer;
    // A row brings its own expectations instead of a whole expected record, so it names just the
    // fields its answer is about.
    std::function<void(const ImageConfigEntity&)> check;
};

// GoogleTest finds this overload through the row's namespace and prints the name when a row fails;
// without it the row would be dumped as raw bytes.
void PrintTo(const ReadRow& row, std::ostream* os)
{
    *os << row.name;
}

const ReadRow kReadRows[] = {
    {"a switch in capitals is on", config("<image><mirrorSwitch>TRUE</mirrorSwitch></image>"),
     [](const ImageConfigEntity& e) {
         EXPECT_TRUE(e.mirrorSwitch.present);
         EXPECT_TRUE(e.mirrorSwitch.value);
     }},
    {"1, on and empty are off",
     config("<image><mirrorSwitch>1</mirrorSwitch><flipSwitch>on</flipSwitch><smartIR><switch/></smartIR></"
            "image>"),
     [](const ImageConfigEntity& e) {
         EXPECT_FALSE(e.mirrorSwitch.value);
         EXPECT_FALSE(e.flipSwitch.value);
         // The element is there but has no text. Presence follows from the element alone, while
         // the value needs the text true, so the two flags differ here.
         EXPECT_TRUE(e.smartIRSwitch.present);
         EXPECT_FALSE(e.smartIRSwitch.value);
     }},
    {"a non-number is 0 and present", config("<image><bright>bright</bright></image>"),
     [](const ImageConfigEntity& e) {
         // Text that cannot be read as a number still counts as an answer: present stays true and
         // the value falls to 0, not to the default of 50.
         EXPECT_TRUE(e.bright.present);
         EXPECT_EQ(e.bright.value, 0);
     }},
    {"sign and leading digits",
     config("<image><bright> -12px</bright><contrast>+7</contrast><hue>3.9</hue></image>"),
     [](const ImageConfigEntity& e) {
         // Blanks before the sign are skipped and reading stops at the first character that is no
         // digit: " -12px" gives -12, and "3.9" gives 3 without rounding.
         EXPECT_EQ(e.bright.value, -12);
         EXPECT_EQ(e.contrast.value, 7);
         EXPECT_EQ(e.hue.value, 3);
     }},
    {"integers saturate at the 32-bit limits",
     config("<image><bright>99999999999999999999</bright><contrast>-99999999999</contrast></image>"),
     [](const ImageConfigEntity& e) {
         // A number out of range is held at the limit and does not wrap, so an absurdly large
         // answer keeps its sign.
         EXPECT_EQ(e.bright.value, INT_MAX);
         EXPECT_EQ(e.contrast.value, INT_MIN);
     }},
    {"a group missing a member",
     config("<image><smartIR><switch>true</switch></smartIR><WDR><switch>true</switch></WDR></image>"),
     [](const ImageConfigEntity& e) {
         // Presence is kept per member, not per group: smartIR without a level gives a switch that
         // is present beside a level that is not.
         EXPECT_TRUE(e.smartIRSwitch.present);
         EXPECT_FALSE(e.smartIRLevel.present);
         EXPECT_TRUE(e.wdrSwitch.present);
         EXPECT_FALSE(e.wdrValue.present);
     }},
    {"a missing element or group is not present", config("<image><bright>5</bright></image>"),
     [](const ImageConfigEntity& e) {
         EXPECT_FALSE(e.contrast.present);
         // The whole backlightCompensation group is missing here, which must read the same as a
         // group that lacks these members.
         EXPECT_FALSE(e.blcMode.present);
         EXPECT_FALSE(e.blcValue.present);
         EXPECT_FALSE(e.sharpenSwitch.present);
         EXPECT_FALSE(e.whiteBalanceRed.present);
     }},
    {"order does not matter",
     config("<image><whiteBalance><blue>9</blue><mode>manual</mode></whiteBalance><hue>4</hue></image>"
            "<types><whitebalanceMode><enum>manual</enum></whitebalanceMode></types>"),
     [](const ImageConfigEntity& e) {
         // Inside the group blue comes before mode, and types comes after image. Each is found by
         // name, so neither order changes the result.
         EXPECT_EQ(e.whiteBalanceMode.value, "manual");
         EXPECT_EQ(e.whiteBalanceBlue.value, 9);
         EXPECT_EQ(e.hue.value, 4);
         EXPECT_EQ(e.whiteBalanceModes, std::vector<std::string>{"manual"});
     }},
    {"rotations become integers",
     config("<types><imageRotaoMode><enum>0</enum><enum>90</enum><enum>x</enum></imageRotaoMode></types>"),
     [](const ImageConfigEntity& e) {
         // An entry that is no number becomes 0 and is not dropped, so the list keeps one entry
         // for each enum element: 0, 90, x gives 0, 90, 0.
         EXPECT_EQ(e.imageRotateModes, (std::vector<int>{0, 90, 0}));
     }},
    {"times and texts are kept as written",
     config("<image><backlightCompensation><mode>HLC</mode><HLCStartTime>7:5</HLCStartTime></"
            "backlightCompensation>"
            "</image>"),
     [](const ImageConfigEntity& e) {
         // The time is not checked or padded: "7:5" stays "7:5" and does not become "07:05".
         EXPECT_EQ(e.blcMode.value, "HLC");
         EXPECT_EQ(e.hlcStartTime.value, "7:5");
         EXPECT_FALSE(e.hlcEndTime.present);
     }},
};

class ReadTable : public ::testing::TestWithParam<ReadRow>
{};

TEST_P(ReadTable, ReadsTheAnswer)
{
    GetParam().check(read(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadTable, ::testing::ValuesIn(kReadRows), zyn::test::RowName());

// A record whose every value and list differs from the defaults.
ImageConfigEntity changed()
{
    // Starts from the defaults and lays an answer over them. Members of image that the answer
    // leaves out end up not present, which also differs from a new record.
    ImageConfigEntity e = read(config(
        "<types><BLCMode><enum>BLC</enum></BLCMode><HWDRLevel><enum>low</enum></HWDRLevel>"
        "<IRCutMode><enum>time</enum></IRCutMode><whitebalanceMode><enum>manual</enum></whitebalanceMode>"
        "<InfraredMode><enum>on</enum></InfraredMode><antiflickerMode><enum>50Hz</enum></antiflickerMode>"
        "<illuminationMode><enum>smart</enum></illuminationMode><WhitelightMode><enum>manual</enum></"
        "WhitelightMode>"
        "<imageRotaoMode><enum>90</enum></imageRotaoMode></types>"
        "<image><bright>1</bright><smartIR><switch>true</switch><level>2</level></smartIR>"
        "<illumination><illuminationMode>smart</illuminationMode></illumination>"
        "<Whitelight><WhitelightMode>manual</WhitelightMode><WhitelightStrength>3</WhitelightStrength>"
        "<WhitelightOnTime>01:00</WhitelightOnTime><WhitelightOffTime>02:00</WhitelightOffTime></Whitelight>"
        "</image>"));
    // These two lists are set by hand because no answer changes them; reading config leaves them
    // alone.
    e.sensitivities = {"x"};
    e.regions = {9};
    return e;
}

// Checks what a new record and an answer without config have in common. Smart IR and the lists
// read from answers are left to the callers, because there the two cases differ.
void expectDefaultValues(const ImageConfigEntity& e)
{
    for (const ImageValue<int>* v : {&e.bright, &e.contrast, &e.hue, &e.saturation, &e.whiteBalanceRed,
                                     &e.whiteBalanceBlue, &e.defogValue}) {
        EXPECT_TRUE(v->present);
        EXPECT_EQ(v->value, 50);
    }
    for (const ImageValue<int>* v : {&e.sharpenValue, &e.denoiseValue, &e.wdrValue})
        EXPECT_EQ(v->value, 128);
    for (const ImageValue<bool>* v :
         {&e.sharpenSwitch, &e.denoiseSwitch, &e.wdrSwitch, &e.defogSwitch, &e.mirrorSwitch, &e.flipSwitch}) {
        EXPECT_TRUE(v->present);
        EXPECT_FALSE(v->value);
    }
    EXPECT_EQ(e.blcMode.value, "OFF");
    EXPECT_EQ(e.hwdrLevel.value, "medium");
    EXPECT_EQ(e.blcValue.value, 0);
    EXPECT_EQ(e.hlcStartTime.value, "00:00");
    EXPECT_EQ(e.hlcEndTime.value, "23:59");
    EXPECT_EQ(e.irCutMode.value, "auto");
    EXPECT_EQ(e.irCutDayTime.value, "07:00");
    EXPECT_EQ(e.irCutNightTime.value, "19:00");
    EXPECT_EQ(e.irCutConvSen.value, "mid");
    EXPECT_EQ(e.whiteBalanceMode.value, "auto");
    EXPECT_TRUE(e.imageRotate.present);
    EXPECT_EQ(e.imageRotate.value, 0);
    EXPECT_EQ(e.infraredMode.value, "auto");
    EXPECT_EQ(e.antiflicker.value, "OFF");
    // Illumination and white light start as not present, unlike the fields above, so they count as
    // present only after an answer has named them.
    EXPECT_FALSE(e.illuminationMode.present);
    EXPECT_FALSE(e.whiteLightMode.present);
    EXPECT_FALSE(e.whiteLightStrength.present);
    EXPECT_FALSE(e.whiteLightOnTime.present);
    EXPECT_FALSE(e.whiteLightOffTime.present);
    EXPECT_EQ(e.sensitivities, (std::vector<std::string>{"low", "mid", "high"}));
    EXPECT_EQ(e.regions, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ImageConfigEntity, ANewRecordHasTheDefaultsAndNoLists)
{
    const ImageConfigEntity e;
    expectDefaultValues(e);
    EXPECT_FALSE(e.smartIRSwitch.present);
    EXPECT_FALSE(e.smartIRLevel.present);
    EXPECT_TRUE(e.blcModes.empty());
    EXPECT_TRUE(e.irCutModes.empty());
}

TEST(ImageConfigEntity, AnAnswerWithoutConfigGivesTheDefaultsAndTheirListChanges)
{
    // The root is image here, not config, so its bright of 9 is never read and the check below
    // expects 50. Starting from changed() shows which fields are really put back.
    const ImageConfigEntity e = read("<image><bright>9</bright></image>", changed());
    expectDefaultValues(e);
    // Smart IR is left, and so are four lists; the others are emptied.
    EXPECT_TRUE(e.smartIRSwitch.value);
    // The level of 2 still comes from changed(): the defaults do not touch smart IR, so a value
    // from an earlier answer survives.
    EXPECT_EQ(e.smartIRLevel.value, 2);
    EXPECT_EQ(e.irCutModes, std::vector<std::string>{"time"});
    EXPECT_EQ(e.antiflickerModes, std::vector<std::string>{"50Hz"});
    EXPECT_EQ(e.illuminationModes, std::vector<std::string>{"smart"});
    EXPECT_EQ(e.whiteLightModes, std::vector<std::string>{"manual"});
    EXPECT_TRUE(e.blcModes.empty());
    EXPECT_TRUE(e.hwdrLevels.empty());
    EXPECT_TRUE(e.whiteBalanceModes.empty());
    EXPECT_TRUE(e.imageRotateModes.empty());
    EXPECT_TRUE(e.infraredModes.empty());
}

TEST(ImageConfigEntity, ConfigWithoutImageReadsItsListsAndKeepsEveryValue)
{
    // Kept as a separate record so that the result can be compared with what went in.
    const ImageConfigEntity before = changed();
    const ImageConfigEntity e =
        read(config("<types><BLCMode><enum>OFF</enum><enum>HLC</enum></BLCMode></types>"), before);
    // The list is replaced, not extended: BLC from the earlier answer is gone and just the two new
    // entries remain.
    EXPECT_EQ(e.blcModes, (std::vector<std::string>{"OFF", "HLC"}));
    EXPECT_EQ(e.hwdrLevels, before.hwdrLevels) << "a list the answer does not name is kept";
    // With no image element no value is touched, neither set to a default nor marked as not
    // present. Compare the next test, where image exists but lacks the groups.
    EXPECT_EQ(e.bright.value, 1);
    EXPECT_TRUE(e.illuminationMode.present);
    EXPECT_EQ(e.whiteLightOffTime.value, "02:00");
    EXPECT_EQ(e.sensitivities, std::vector<std::string>{"x"}) << "the fixed lists are never read";
}

TEST(ImageConfigEntity, AnImageWithoutAGroupMakesItsMembersNotPresent)
{
    // The record starts with smart IR, illumination and white light present, so a false below can
    // only come from this answer.
    const ImageConfigEntity e = read(config("<image><bright>3</bright></image>"), changed());
    EXPECT_FALSE(e.smartIRSwitch.present);
    EXPECT_FALSE(e.illuminationMode.present);
    EXPECT_FALSE(e.whiteLightStrength.present);
    EXPECT_EQ(e.bright.value, 3);
}

// ---- writers ----

// The document inside config/image.
CMarkupSTL imageDoc(const std::string& image)
{
    CMarkupSTL doc(config("<image>" + image + "</image>"));
    zyn::enterXmlPath(doc, "config/image");
    return doc;
}

// Cuts out the text between the image tags, so a test compares just what the writers changed. If
// either tag is not found the whole document is returned, which makes the failed comparison
// readable.
std::string imageOf(const CMarkupSTL& doc)
{
    const std::string text = doc.GetDoc();
    const auto begin = text.find("<image>");
    const auto end = text.find("</image>");
    // The 7 is the length of "<image>": with the tag at position 8 the content starts at 15.
    return begin == std::string::npos || end == std::string::npos ? text
                                                                  : text.substr(begin + 7, end - begin - 7);
}

TEST(ImageWriters, SetOrAddTextReplacesTheFirstOrAppendsWhenAsked)
{
    CMarkupSTL doc = imageDoc("<hue>1</hue><bright>2</bright>");
    EXPECT_TRUE(zyn::setOrAddText(doc, "bright", "7", false));
    // The last argument decides what happens when the element is missing. With false nothing is
    // added and the result is false, as the unchanged document below confirms.
    EXPECT_FALSE(zyn::setOrAddText(doc, "contrast", "8", false));
    EXPECT_EQ(imageOf(doc), "<hue>1</hue><bright>7</bright>");
    EXPECT_TRUE(zyn::setOrAddInt(doc, "contrast", -8, true));
    EXPECT_TRUE(zyn::setOrAddText(doc, "saturation", "9", true));
    // Asking for an add does not create a second hue: an existing element is replaced where it
    // stands, so hue remains first in the result.
    EXPECT_TRUE(zyn::setOrAddInt(doc, "hue", 3, true));
    EXPECT_EQ(imageOf(doc), "<hue>3</hue><bright>7</bright><contrast>-8</contrast><saturation>9</saturation>")
        << "added elements go last, in write order";
}

TEST(ImageWriters, SwitchAndValueWriteInsideAnExistingGroupOnly)
{
    // The group has a switch but no value, and a foreign element between, which covers replacing,
    // appending and leaving alone in one call.
    CMarkupSTL doc = imageDoc("<WDR><switch>false</switch><x>1</x></WDR>");
    // No sharpen group exists, so the call reports false and creates none; the next comparison
    // would show it.
    EXPECT_FALSE(zyn::writeSwitchAndValue(doc, "sharpen", "true", 5));
    EXPECT_TRUE(zyn::writeSwitchAndValue(doc, "WDR", "true", 200));
    EXPECT_EQ(imageOf(doc), "<WDR><switch>true</switch><x>1</x><value>200</value></WDR>");
    // If the writer had stayed inside WDR, bright would land before the closing tag of that group.
    EXPECT_TRUE(zyn::setOrAddInt(doc, "bright", 1, true)) << "the document is back inside image";
    EXPECT_EQ(imageOf(doc), "<WDR><switch>true</switch><x>1</x><value>200</value></WDR><bright>1</bright>");
}

TEST(ImageWriters, SliderNeedsVisibleAndEnabledCheckBoxOnlyVisible)
{
    // Qt needs its application object before the first widget is built, so this comes before the
    // window.
    zyn::test::pagesApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The layout belongs to the window, so adding the widgets makes the window their parent, and
    // it deletes them when the test ends.
    auto* slider = new SliderWithText;
    auto* box = new QCheckBox;
    layout->addWidget(slider);
    layout->addWidget(box);
    slider->setValue(42);
    box->setChecked(true);
    CMarkupSTL doc = imageDoc("");
    // A child counts as visible only once its window is shown, so both writers refuse although
    // nothing was hidden.
    EXPECT_FALSE(zyn::writeSliderValue(doc, "bright", slider)) << "not on screen";
    EXPECT_FALSE(zyn::writeCheckState(doc, "mirrorSwitch", box)) << "not on screen";
    window.show();
    slider->setEnabled(false);
    box->setEnabled(false);
    EXPECT_FALSE(zyn::writeSliderValue(doc, "bright", slider)) << "disabled";
    EXPECT_TRUE(zyn::writeCheckState(doc, "mirrorSwitch", box)) << "enabled is not looked at";
    slider->setEnabled(true);
    EXPECT_TRUE(zyn::writeSliderValue(doc, "bright", slider));
    // An unchecked box is written as false, not skipped; false as text and false as the writer's
    // result mean different things.
    box->setChecked(false);
    EXPECT_TRUE(zyn::writeCheckState(doc, "flipSwitch", box));
    // The elements stand in the order of the successful writes. The slider's two refused attempts
    // left nothing behind, so bright follows mirrorSwitch.
    EXPECT_EQ(imageOf(doc),
              "<mirrorSwitch>true</mirrorSwitch><bright>42</bright><flipSwitch>false</flipSwitch>");
}

} // namespace
