#pragma once

#include <string>
#include <utility>
#include <vector>

class CMarkupSTL;
class QAbstractButton;
class SliderWithText;

// One value of a device's image settings: whether the last answer read carried it, and its value.
template <class T>
struct ImageValue
{
    bool present = false;
    T value{};

    void set(T v)
    {
        present = true;
        value = std::move(v);
    }
};

// The image settings of one device as its answer to the image-configuration query describes them
// ("config/image" for the values, "config/types" for the offered options): for every parameter
// whether the device reported it and its value, and the options of the enumerated parameters.
//
//   <config><types><BLCMode><enum>OFF</enum><enum>BLC</enum></BLCMode>...</types>
//           <image><bright>50</bright><sharpen><switch>false</switch><value>128</value></sharpen>
//                  <backlightCompensation><mode>OFF</mode>...</backlightCompensation>...</image></config>
//
// Reading never fails and never throws: an answer comes from the device, so a missing element
// only leaves its value not present. An integer is an optional sign and the leading decimal
// digits (0 for a text that does not start with one), saturating at the 32-bit limits; a switch is
// true when its text is "true" in any letter case; texts and times ("hh:mm") are kept as written.
//
// A plain copyable value; not locked (the page reads and shows it on the GUI thread).
class ImageConfigEntity final
{
public:
    // Every list empty and every value not present, then setDefaults.
    ImageConfigEntity();

    // Every value that has a default takes it (and is present): the four picture values 50,
    // sharpen, denoise and WDR off at 128, defog off at 50, backlight "OFF" with level "medium",
    // region 0 and the hours "00:00" to "23:59", mirror and flip off, day/night "auto" switching
    // at "07:00" and "19:00" with sensitivity "mid", white balance "auto" with red and blue 50,
    // rotation 0, infrared "auto", antiflicker "OFF". Illumination and white light become not
    // present; smart IR is left as it is. The backlight-mode, HWDR-level, white-balance, rotation
    // and infrared lists are emptied; the sensitivity and region lists take their fixed entries;
    // the day/night, antiflicker, illumination and white-light lists are left as they are.
    void setDefaults();

    // Reads an answer, from the document's top. Without `config`: setDefaults. Otherwise each
    // option list named in `config/types` is refilled (one not named keeps its entries); when
    // `config/image` exists every value is read, a missing one (or one of a missing group)
    // becoming not present; without `image` every value keeps its state. Every lookup starts at
    // the first child of its level, so the order of elements does not matter.
    void fromXml(CMarkupSTL& doc);

    // Values, by their element under `config/image` (group/member for a member of a group).
    ImageValue<int> bright;
    ImageValue<int> contrast;
    ImageValue<int> hue;
    ImageValue<int> saturation;
    ImageValue<bool> sharpenSwitch; // sharpen/switch
    ImageValue<int> sharpenValue; // sharpen/value
    ImageValue<bool> denoiseSwitch;
    ImageValue<int> denoiseValue;
    ImageValue<bool> wdrSwitch; // WDR/switch
    ImageValue<int> wdrValue;
    ImageValue<bool> defogSwitch; // fogReduction/switch
    ImageValue<int> defogValue;
    ImageValue<std::string> blcMode; // backlightCompensation/mode
    ImageValue<std::string> hwdrLevel; // backlightCompensation/HWDRLevel
    ImageValue<int> blcValue; // backlightCompensation/BLCvalue: a region index
    ImageValue<std::string> hlcStartTime; // backlightCompensation/HLCStartTime
    ImageValue<std::string> hlcEndTime; // backlightCompensation/HLCEndTime
    ImageValue<bool> mirrorSwitch;
    ImageValue<bool> flipSwitch;
    ImageValue<std::string> irCutMode; // IRCutMode
    ImageValue<std::string> irCutDayTime; // IRCutDayTime: night to day
    ImageValue<std::string> irCutNightTime; // IRCutNightTime: day to night
    ImageValue<std::string> irCutConvSen; // IRCutConvSen
    ImageValue<std::string> whiteBalanceMode; // whiteBalance/mode
    ImageValue<int> whiteBalanceRed; // whiteBalance/red
    ImageValue<int> whiteBalanceBlue; // whiteBalance/blue
    ImageValue<int> imageRotate; // imageRotao
    ImageValue<std::string> infraredMode; // InfraredMode
    ImageValue<std::string> antiflicker;
    ImageValue<bool> smartIRSwitch; // smartIR/switch
    ImageValue<int> smartIRLevel; // smartIR/level: 0 to 2
    ImageValue<std::string> illuminationMode; // illumination/illuminationMode
    ImageValue<std::string> whiteLightMode; // Whitelight/WhitelightMode
    ImageValue<int> whiteLightStrength; // Whitelight/WhitelightStrength
    ImageValue<std::string> whiteLightOnTime; // Whitelight/WhitelightOnTime
    ImageValue<std::string> whiteLightOffTime; // Whitelight/WhitelightOffTime

    // Option lists, by their element under `config/types`.
    std::vector<std::string> blcModes; // BLCMode
    std::vector<std::string> hwdrLevels; // HWDRLevel
    std::vector<std::string> irCutModes; // IRCutMode
    std::vector<std::string> whiteBalanceModes; // whitebalanceMode
    std::vector<std::string> infraredModes; // InfraredMode
    std::vector<std::string> antiflickerModes; // antiflickerMode
    std::vector<std::string> illuminationModes; // illuminationMode
    std::vector<std::string> whiteLightModes; // WhitelightMode
    std::vector<int> imageRotateModes; // imageRotaoMode
    // The fixed lists, never read from an answer.
    std::vector<std::string> sensitivities; // "low", "mid", "high"
    std::vector<int> regions; // 0 to 5
};

namespace zyn {

// The element writers with which the image page edits its copy of a device's answer. Each works
// on the children of the element the document is inside, searching from the first child; an
// element a writer adds is appended as the last child, so added elements follow in write order.
//
// The child of that name takes the text (or the integer in decimal); when there is none and `add`
// is set, it is appended. True when something was written.
bool setOrAddText(CMarkupSTL& doc, const std::string& name, const std::string& text, bool add);
bool setOrAddInt(CMarkupSTL& doc, const std::string& name, int value, bool add);
// Inside the child group of that name: `switch` takes the text and `value` the integer, each added
// when missing. A missing group is not created: nothing is written and the result is false.
bool writeSwitchAndValue(CMarkupSTL& doc, const std::string& group, const std::string& switchText, int value);
// setOrAddInt (adding) with the slider's value, when the slider is visible and enabled; otherwise
// nothing (false).
bool writeSliderValue(CMarkupSTL& doc, const std::string& name, const SliderWithText* slider);
// setOrAddText (adding) with "true" or "false" after the box, when the box is visible (enabled or
// not); otherwise nothing (false).
bool writeCheckState(CMarkupSTL& doc, const std::string& name, const QAbstractButton* box);

} // namespace zyn
