#include "pages/ImageConfigEntity.h"

#include "common/StringUtil.h"
#include "common/XmlFields.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"
#include "widgets/SliderWithText.h"

#include <QAbstractButton>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <variant>

namespace {

using Entity = ImageConfigEntity;

// White space, an optional sign and the leading decimal digits, saturating at the 32-bit limits;
// 0 when no digit follows.
int leadingInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const std::int64_t limit = negative ? -std::int64_t(INT_MIN) : INT_MAX;
    std::int64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

bool switchOn(const std::string& text)
{
    return zyn::toLowerCopy(text) == "true";
}

// One value of the record and where the answer keeps it: a plain child of `image` (no group) or a
// member of a group element.
using Member =
    std::variant<ImageValue<int> Entity::*, ImageValue<bool> Entity::*, ImageValue<std::string> Entity::*>;
struct ValueField
{
    const char* group; // nullptr: a plain child of `image`
    const char* name;
    Member member;
};

const ValueField kValues[] = {
    {nullptr, "bright", &Entity::bright},
    {nullptr, "contrast", &Entity::contrast},
    {nullptr, "hue", &Entity::hue},
    {nullptr, "saturation", &Entity::saturation},
    {"sharpen", "switch", &Entity::sharpenSwitch},
    {"sharpen", "value", &Entity::sharpenValue},
    {"denoise", "switch", &Entity::denoiseSwitch},
    {"denoise", "value", &Entity::denoiseValue},
    {"WDR", "switch", &Entity::wdrSwitch},
    {"WDR", "value", &Entity::wdrValue},
    {"fogReduction", "switch", &Entity::defogSwitch},
    {"fogReduction", "value", &Entity::defogValue},
    {"backlightCompensation", "mode", &Entity::blcMode},
    {"backlightCompensation", "HWDRLevel", &Entity::hwdrLevel},
    {"backlightCompensation", "BLCvalue", &Entity::blcValue},
    {"backlightCompensation", "HLCStartTime", &Entity::hlcStartTime},
    {"backlightCompensation", "HLCEndTime", &Entity::hlcEndTime},
    {nullptr, "mirrorSwitch", &Entity::mirrorSwitch},
    {nullptr, "flipSwitch", &Entity::flipSwitch},
    {nullptr, "IRCutMode", &Entity::irCutMode},
    {nullptr, "IRCutDayTime", &Entity::irCutDayTime},
    {nullptr, "IRCutNightTime", &Entity::irCutNightTime},
    {nullptr, "IRCutConvSen", &Entity::irCutConvSen},
    {"whiteBalance", "mode", &Entity::whiteBalanceMode},
    {"whiteBalance", "red", &Entity::whiteBalanceRed},
    {"whiteBalance", "blue", &Entity::whiteBalanceBlue},
    {nullptr, "imageRotao", &Entity::imageRotate},
    {nullptr, "InfraredMode", &Entity::infraredMode},
    {nullptr, "antiflicker", &Entity::antiflicker},
    {"smartIR", "switch", &Entity::smartIRSwitch},
    {"smartIR", "level", &Entity::smartIRLevel},
    {"illumination", "illuminationMode", &Entity::illuminationMode},
    {"Whitelight", "WhitelightMode", &Entity::whiteLightMode},
    {"Whitelight", "WhitelightStrength", &Entity::whiteLightStrength},
    {"Whitelight", "WhitelightOnTime", &Entity::whiteLightOnTime},
    {"Whitelight", "WhitelightOffTime", &Entity::whiteLightOffTime},
};

// The option lists read from `config/types`.
struct TextList
{
    const char* name;
    std::vector<std::string> Entity::*list;
};

const TextList kTextLists[] = {
    {"BLCMode", &Entity::blcModes},
    {"HWDRLevel", &Entity::hwdrLevels},
    {"IRCutMode", &Entity::irCutModes},
    {"whitebalanceMode", &Entity::whiteBalanceModes},
    {"InfraredMode", &Entity::infraredModes},
    {"antiflickerMode", &Entity::antiflickerModes},
    {"illuminationMode", &Entity::illuminationModes},
    {"WhitelightMode", &Entity::whiteLightModes},
};

void store(ImageValue<int>& v, const std::string& text)
{
    v.set(leadingInt(text));
}
void store(ImageValue<bool>& v, const std::string& text)
{
    v.set(switchOn(text));
}
void store(ImageValue<std::string>& v, const std::string& text)
{
    v.set(text);
}

// Reads one value at the current level (the document inside `image` or inside its group).
void readValue(Entity& e, CMarkupSTL& doc, const ValueField& field)
{
    std::visit(
        [&](auto member) {
            std::string text;
            if (zyn::xmlChildText(doc, text, field.name))
                store(e.*member, text);
            else
                (e.*member).present = false;
        },
        field.member);
}

void clearValue(Entity& e, const ValueField& field)
{
    std::visit([&](auto member) { (e.*member).present = false; }, field.member);
}

void readTypes(Entity& e, CMarkupSTL& doc)
{
    if (!zyn::enterXmlChild(doc, "types"))
        return;
    for (const TextList& l : kTextLists)
        zyn::xmlChildTextList(doc, e.*l.list, l.name, "enum");
    std::vector<std::string> rotations;
    if (zyn::xmlChildTextList(doc, rotations, "imageRotaoMode", "enum")) {
        e.imageRotateModes.clear();
        for (const std::string& r : rotations)
            e.imageRotateModes.push_back(leadingInt(r));
    }
    doc.OutOfElem();
}

void readImage(Entity& e, CMarkupSTL& doc)
{
    if (!zyn::enterXmlChild(doc, "image"))
        return;
    for (const ValueField& field : kValues) {
        if (!field.group) {
            readValue(e, doc, field);
        } else if (zyn::enterXmlChild(doc, field.group)) {
            readValue(e, doc, field);
            doc.OutOfElem();
        } else {
            clearValue(e, field);
        }
    }
    doc.OutOfElem();
}

} // namespace

ImageConfigEntity::ImageConfigEntity()
{
    setDefaults();
}

void ImageConfigEntity::setDefaults()
{
    for (ImageValue<int>* v : {&bright, &contrast, &hue, &saturation, &whiteBalanceRed, &whiteBalanceBlue})
        v->set(50);
    for (ImageValue<int>* v : {&sharpenValue, &denoiseValue, &wdrValue})
        v->set(128);
    defogValue.set(50);
    for (ImageValue<bool>* v :
         {&sharpenSwitch, &denoiseSwitch, &wdrSwitch, &defogSwitch, &mirrorSwitch, &flipSwitch})
        v->set(false);
    blcMode.set("OFF");
    hwdrLevel.set("medium");
    blcValue.set(0);
    hlcStartTime.set("00:00");
    hlcEndTime.set("23:59");
    irCutMode.set("auto");
    irCutDayTime.set("07:00");
    irCutNightTime.set("19:00");
    irCutConvSen.set("mid");
    whiteBalanceMode.set("auto");
    imageRotate.set(0);
    infraredMode.set("auto");
    antiflicker.set("OFF");
    for (ImageValue<std::string>* v :
         {&illuminationMode, &whiteLightMode, &whiteLightOnTime, &whiteLightOffTime})
        v->present = false;
    whiteLightStrength.present = false;
    blcModes.clear();
    hwdrLevels.clear();
    whiteBalanceModes.clear();
    imageRotateModes.clear();
    infraredModes.clear();
    sensitivities = {"low", "mid", "high"};
    regions = {0, 1, 2, 3, 4, 5};
}

void ImageConfigEntity::fromXml(CMarkupSTL& doc)
{
    doc.ResetPos();
    if (!zyn::enterXmlChild(doc, "config")) {
        setDefaults();
        return;
    }
    readTypes(*this, doc);
    readImage(*this, doc);
    doc.OutOfElem();
}

namespace zyn {

bool setOrAddText(CMarkupSTL& doc, const std::string& name, const std::string& text, bool add)
{
    doc.ResetMainPos();
    if (doc.FindElem(name))
        return doc.SetData(text);
    if (!add)
        return false;
    doc.ResetMainPos(); // no main position: the element goes after the last child
    return doc.AddElem(name, text);
}

bool setOrAddInt(CMarkupSTL& doc, const std::string& name, int value, bool add)
{
    return setOrAddText(doc, name, std::to_string(value), add);
}

bool writeSwitchAndValue(CMarkupSTL& doc, const std::string& group, const std::string& switchText, int value)
{
    if (!enterXmlChild(doc, group))
        return false;
    setOrAddText(doc, "switch", switchText, true);
    setOrAddInt(doc, "value", value, true);
    doc.OutOfElem();
    return true;
}

bool writeSliderValue(CMarkupSTL& doc, const std::string& name, const SliderWithText* slider)
{
    if (!slider || !slider->isVisible() || !slider->isEnabled())
        return false;
    return setOrAddInt(doc, name, slider->value(), true);
}

bool writeCheckState(CMarkupSTL& doc, const std::string& name, const QAbstractButton* box)
{
    if (!box || !box->isVisible())
        return false;
    return setOrAddText(doc, name, box->isChecked() ? "true" : "false", true);
}

} // namespace zyn
