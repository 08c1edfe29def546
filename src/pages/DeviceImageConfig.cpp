/*
 * Shows a camera's image settings and writes the user's changes back into the device's own answer.
 * A load ends in applyConfig, which keeps the whole reply in m_answer, parses it into m_config and
 * lets showConfig fill the widgets. The option boxes hold translated texts in the order of the
 * lists in m_config, so an index, not a text, leads back to the device's word. Requests are made
 * by editing a copy of m_answer: buildConfig writes the controls in use, while a new illumination
 * mode is sent at once and followed by a reload.
 */
#include "pages/DeviceImageConfig.h"

#include "common/StringUtil.h"
#include "pages/PageHost.h"
#include "pages/PageText.h"
#include "pages/PageXml.h"
#include "pages/PageThreads.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceManager.h"
#include "widgets/SliderWithText.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynComboBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

using Ui = Ui_DeviceImageConfigClass;

// Used for reading and for writing, so the settings sent go to the channel they were read from.
constexpr int kChannel = 1;
constexpr int kImageLabelMinimum = 65;
const QString kTimeFormat = QStringLiteral("hh:mm");

// The shown text of an option: the key of the first entry equal to it without regard to letter
// case; an option none names is shown as itself.
struct OptionText
{
    const char* option;
    const char* key;
};

const OptionText kOptionTexts[] = {
    {"auto", "IDS_AUTO"},
    {"indoor", "IDS_INDOOR"},
    {"outdoor", "IDS_OUTDOOR"},
    {"manual", "IDS_MANUAL"},
    {"on", "IDS_ON"},
    {"off", "IDS_CLOSE"},
    {"day", "IDS_DAYTIME"},
    {"night", "IDS_NIGHT"},
    {"time", "IDS_TIMEING"},
    {"HWDR", "IDS_HWDR"},
    {"HLC", "IDS_HLC"},
    {"BLC", "IDS_BLC"},
    {"low", "IDS_LOW"},
    {"medium", "IDS_MIDDLE"},
    {"high", "IDS_HIGH"},
    {"mid", "IDS_MIDDLE"},
    {"whiteLight", "IDS_WHITE_LIGHT"},
    {"irLight", "IDS_IRLIGHT"},
    {"smart", "IDS_SMART_SUPPLEMENT_LIGHT"},
};

// Both sides are lowered before the comparison, so "hwdr" and "HWDR" find the same entry. The
// result is for display only; the option itself is what goes back to the device.
QString optionText(const std::string& option)
{
    const std::string lower = zyn::toLowerCopy(option);
    for (const OptionText& entry : kOptionTexts)
        if (lower == zyn::toLowerCopy(entry.option))
            return zyn::pageText(entry.key);
    return QString::fromStdString(option);
}

// The fixed items of the region and smart-IR level boxes; an item stands for its index.
const char* const kRegionKeys[] = {"IDS_AUTO", "IDS_UP", "IDS_DOWN", "IDS_LEFT", "IDS_RIGHT", "IDS_MIDDLE"};
const char* const kLevelKeys[] = {"IDS_LOW", "IDS_MIDDLE", "IDS_HIGH"};

// Pointers to members, so that one loop in the constructor can set the label texts; a new label
// needs just a row here.
const struct
{
    QLabel* Ui::*label;
    const char* key;
} kLabelTexts[] = {
    {&Ui::labelBright, "IDS_BRIGHT"},
    {&Ui::labelContrast, "IDS_CONTRAST"},
    {&Ui::labelHue, "IDS_HUE"},
    {&Ui::labelSaturation, "IDS_SATURATION"},
    {&Ui::labelWDR, "IDS_DYNAMIC_RANGE"},
    {&Ui::labelSharpness, "IDS_SHARPEN"},
    {&Ui::labelNoiseReduction, "IDS_DENOISE"},
    {&Ui::labelDefog, "IDS_Defog"},
    {&Ui::labelBLC, "IDS_BLC_MODE"},
    {&Ui::labelHLCStartTime, "IDS_STARTTIME"},
    {&Ui::labelHLCEndTime, "IDS_ENDTTIME"},
    {&Ui::labelHWDRLevel, "IDS_LEVEL"},
    {&Ui::labelBLCValue, "IDS_BLC"},
    {&Ui::labelAntiflicker, "IDS_Antiflicker"},
    {&Ui::labelWhiteBalance, "IDS_WHITE_BALANCE"},
    {&Ui::labelWhiteBalanceRed, "IDS_BALANCERED"},
    {&Ui::labelWhiteBalanceBlue, "IDS_BALANCEBLUE"},
    {&Ui::labelImageRotateMode, "IDS_CHN_ROTATE"},
    {&Ui::labelImageMirror, "IDS_IMAGE_MIRORR"},
    {&Ui::labelImageFlip, "IDS_IMAGE_OVERTURN"},
    {&Ui::labelIlluminationMode, "IDS_ILLUMINATION_MODE"},
    {&Ui::labelWhiteLightMode, "IDS_WHITE_LIGHT_MODE"},
    {&Ui::labelWhiteLightStrength, "IDS_WHITE_LIGHT_BRIGHTNESS"},
    {&Ui::labelWhiteLightStartTime, "IDS_WHITE_LIGHT_START_TIME"},
    {&Ui::labelWhiteLightEndTime, "IDS_WHITE_LIGHT_END_TIME"},
    {&Ui::labelInfraRedMode, "IDS_INFRARED_MODE"},
    {&Ui::labelSmartIR, "IDS_SMART_IR"},
    {&Ui::labelSmartIRLevel, "IDS_LEVEL"},
    {&Ui::labelDNMode, "IDS_DAY_NIGHT_MODE"},
    {&Ui::labelD2NTime, "IDS_DTON"},
    {&Ui::labelN2DTime, "IDS_NTOD"},
    {&Ui::labelDNSensitivity, "IDS_SENSITIVE"},
};

// The entry of a list at a combo box's index; null outside the list (an empty box gives -1).
template <class T>
const T* entryAt(const std::vector<T>& list, int index)
{
    // The pointer leads into the list itself, so it must not be kept beyond a change of that list,
    // such as the next parse into m_config.
    return index >= 0 && index < static_cast<int>(list.size()) ? &list[static_cast<std::size_t>(index)]
                                                               : nullptr;
}

// A mode the answer carries and that equals the text; a mode it does not carry equals none.
bool is(const ImageValue<std::string>& mode, const char* text)
{
    return mode.present && mode.value == text;
}

// Both tests take the parents into account: a control inside a hidden box fails, and so does one
// on a page that is itself hidden or disabled. A body built in that state leaves out the settings
// that depend on this check.
bool shownAndEnabled(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled();
}

void setTime(QTimeEdit* edit, const std::string& text)
{
    // An empty or malformed text gives an invalid QTime, which QTimeEdit ignores: the time shown
    // before stays.
    edit->setTime(QTime::fromString(QString::fromStdString(text), kTimeFormat));
}

std::string timeText(const QTimeEdit* edit)
{
    // Both parts have two digits, so five past seven is written as "07:05".
    return edit->time().toString(kTimeFormat).toStdString();
}

// Writes the option of the box's current index, when the box is shown and enabled and the index
// names an entry of the list.
void writeOption(CMarkupSTL& doc, const char* name, const ZynComboBox* combo,
                 const std::vector<std::string>& options)
{
    if (!shownAndEnabled(combo))
        return;
    if (const std::string* option = entryAt(options, combo->currentIndex()))
        zyn::setOrAddText(doc, name, *option, true);
}

// Writes a box that stands for its index (region, smart-IR level). At -1 (a value outside the
// box's items was shown) nothing is written, so the device's own value stays.
void writeIndex(CMarkupSTL& doc, const char* name, const ZynComboBox* combo)
{
    if (combo->currentIndex() >= 0)
        zyn::setOrAddInt(doc, name, combo->currentIndex(), true);
}

// With shownEnabledOnly false the time is written even from a hidden edit; the caller then decides
// whether it belongs in the body.
void writeTime(CMarkupSTL& doc, const char* name, const QTimeEdit* edit, bool shownEnabledOnly)
{
    if (!shownEnabledOnly || shownAndEnabled(edit))
        zyn::setOrAddText(doc, name, timeText(edit), true);
}

} // namespace

DeviceImageConfig::DeviceImageConfig(QWidget* parent)
    : QWidget(parent)
    , m_host(zyn::pageHostOf(parent))
    , m_loader(this)
{
    m_ui.setupUi(this);
    // Has to follow setupUi, which creates the labels that the member pointers lead to.
    for (const auto& entry : kLabelTexts)
        (m_ui.*entry.label)->setText(zyn::pageText(entry.key));
    m_ui.btnSet->setText(zyn::pageText("IDCS_DEVICE_MUL_SET"));
    for (SliderWithText* s : {m_ui.ctrlBrightness, m_ui.ctrlContrast, m_ui.ctrlHue, m_ui.ctrlSaturation})
        s->setRange(0, 100);
    for (SliderWithText* s : {m_ui.ctrlWDR, m_ui.ctrlSharpness, m_ui.ctrlNoiseReduction, m_ui.ctrlDefog})
        s->setRange(0, 255);
    // Connects slots by their names, on_ plus object name plus signal. Renaming a widget in the
    // form or a slot here still compiles but loses the connection.
    QMetaObject::connectSlotsByName(this);
    reset();
}

void DeviceImageConfig::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceImageConfig::setEnabled, enabled))
        return;
    // Calls the base class by name; a plain setEnabled would end up here again without end.
    QWidget::setEnabled(enabled);
}

void DeviceImageConfig::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceImageConfig::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset();
        return;
    }
    // Remembered for sendConfig, which has no MAC of its own, and for the reload after a
    // successful send.
    m_mac = mac;
    // Nothing of the page is captured, as the read runs away from the GUI thread; the result comes
    // back through deliver to showLoaded.
    m_loader.start(m_host, mac, [](const zyn::PageLoad& load) {
        const zyn::PageReply reply = load.read([&](CMarkupSTL& doc) {
            return zyn::DeviceManager::instance().GetImageConfig(load.mac(), load.user(), load.password(),
                                                                 doc, kChannel);
        });
        if (reply)
            load.deliver(&DeviceImageConfig::showLoaded, reply);
    });
}

// Enabling is kept out of applyConfig, so that a direct call of applyConfig changes the values
// shown but not whether the page can be used.
void DeviceImageConfig::showLoaded(zyn::PageReply reply)
{
    applyConfig(std::move(reply));
    QWidget::setEnabled(m_loader.finish(m_host));
}

void DeviceImageConfig::applyConfig(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceImageConfig::applyConfig, reply))
        return;
    if (!reply)
        return;
    // The whole reply is kept and not just the parsed values: the request bodies are edited copies
    // of it, so elements this page does not know go back unchanged.
    m_answer = std::move(reply);
    // Comes before showConfig because filling the boxes runs the index slots, which look up their
    // options in m_config.
    m_config.fromXml(*m_answer);
    showConfig(m_config);
}

void DeviceImageConfig::reset()
{
    if (zyn::repostToGui(this, &DeviceImageConfig::reset))
        return;
    m_loader.advance();
    // An empty entity is shown in place of m_config; m_config and m_answer themselves are left as
    // they are.
    showConfig(ImageConfigEntity());
    QWidget::setEnabled(false);
}

void DeviceImageConfig::showConfig(ImageConfigEntity config)
{
    if (zyn::repostToGui(this, &DeviceImageConfig::showConfig, config))
        return;
    // Filling the boxes emits currentIndexChanged. While this flag is set, the illumination slot
    // ignores the signal; without it, showing a device's settings would send a configuration back
    // to that device.
    m_filling = true;
    showPictureAndSwitches(config);
    showBacklight(config);
    showOrientationAndBalance(config);
    showDayNight(config);
    showLights(config);
    // Comes last, as it measures by which rows the steps above have made visible.
    alignLabels();
    m_filling = false;
}

void DeviceImageConfig::showPictureAndSwitches(const ImageConfigEntity& c)
{
    const struct
    {
        SliderWithText* slider;
        const ImageValue<int>& value;
    } picture[] = {{m_ui.ctrlBrightness, c.bright},
                   {m_ui.ctrlContrast, c.contrast},
                   {m_ui.ctrlHue, c.hue},
                   {m_ui.ctrlSaturation, c.saturation}};
    // A value the answer lacks is shown as 0, so that nothing remains from the device before.
    for (const auto& p : picture)
        p.slider->setValue(p.value.present ? p.value.value : 0);
    const struct
    {
        QWidget* box;
        QCheckBox* check;
        SliderWithText* slider;
        const ImageValue<bool>& on;
        const ImageValue<int>& value;
    } switched[] = {
        {m_ui.boxWDR, m_ui.checkWDR, m_ui.ctrlWDR, c.wdrSwitch, c.wdrValue},
        {m_ui.boxSharpness, m_ui.checkSharpness, m_ui.ctrlSharpness, c.sharpenSwitch, c.sharpenValue},
        {m_ui.boxNoiseReduction, m_ui.checkNoiseReduction, m_ui.ctrlNoiseReduction, c.denoiseSwitch,
         c.denoiseValue},
        {m_ui.boxDefog, m_ui.checkDefog, m_ui.ctrlDefog, c.defogSwitch, c.defogValue},
    };
    for (const auto& s : switched) {
        // The row depends on the value, not on the switch: an answer with a switch but no value
        // hides it.
        s.box->setVisible(s.value.present);
        s.check->setChecked(s.on.value);
        s.slider->setValue(s.value.value);
        // Set directly, since toggled is emitted only when the tick changes: a box that was off
        // and stays off would not run its slot.
        s.slider->setEnabled(s.on.value);
    }
}

void DeviceImageConfig::showBacklight(const ImageConfigEntity& c)
{
    m_ui.boxBLC->setVisible(c.blcMode.present);
    m_ui.boxHWDRLevel->setVisible(is(c.blcMode, "HWDR"));
    m_ui.boxBLCValue->setVisible(is(c.blcMode, "BLC"));
    m_ui.boxHLCStartTime->setVisible(is(c.blcMode, "HLC"));
    m_ui.boxHLCEndTime->setVisible(is(c.blcMode, "HLC"));
    // Choosing the item runs on_cbBLC_currentIndexChanged, which sets the four rows above once
    // more, this time also asking m_config whether the value or the time is present.
    fillOptionCombo(m_ui.cbBLC, c.blcModes, c.blcMode.value);
    fillOptionCombo(m_ui.cbHWDRLevel, c.hwdrLevels, c.hwdrLevel.value);
    m_ui.cbBLCValue->clear();
    // clamp keeps the index within the six keys: a region of 9 is shown with the text of 5,
    // "IDS_MIDDLE", and one of -2 with that of 0, "IDS_AUTO".
    for (int region : c.regions)
        m_ui.cbBLCValue->addItem(zyn::pageText(kRegionKeys[std::clamp(region, 0, 5)]));
    m_ui.cbBLCValue->setCurrentIndex(c.blcValue.value); // outside the items: -1
    setTime(m_ui.HLCStartTime, c.hlcStartTime.value);
    setTime(m_ui.HLCEndTime, c.hlcEndTime.value);
    m_ui.boxAntiflicker->setVisible(c.antiflicker.present);
    fillOptionCombo(m_ui.cbAntiflicker, c.antiflickerModes, c.antiflicker.value);
}

void DeviceImageConfig::showOrientationAndBalance(const ImageConfigEntity& c)
{
    m_ui.boxImageMirror->setVisible(c.mirrorSwitch.present);
    m_ui.checkImageMirror->setChecked(c.mirrorSwitch.value);
    m_ui.boxImageFlip->setVisible(c.flipSwitch.present);
    m_ui.checkImageFlip->setChecked(c.flipSwitch.value);
    m_ui.boxWhiteBalance->setVisible(c.whiteBalanceMode.present);
    fillOptionCombo(m_ui.cbWhiteBalance, c.whiteBalanceModes, c.whiteBalanceMode.value);
    m_ui.boxWhiteBalanceRed->setVisible(is(c.whiteBalanceMode, "manual"));
    m_ui.boxWhiteBalanceBlue->setVisible(is(c.whiteBalanceMode, "manual"));
    // Set in the other modes too, so that the sliders hold the device's values if the user then
    // changes to "manual".
    m_ui.ctrlWhiteBalanceRed->setValue(c.whiteBalanceRed.value);
    m_ui.ctrlWhiteBalanceBlue->setValue(c.whiteBalanceBlue.value);
    m_ui.boxImageRotateMode->setVisible(c.imageRotate.present);
    fillIntOptionCombo(m_ui.cbImageRotateMode, c.imageRotateModes, c.imageRotate.value);
}

void DeviceImageConfig::showDayNight(const ImageConfigEntity& c)
{
    m_ui.boxInfraRedMode->setVisible(c.infraredMode.present);
    fillOptionCombo(m_ui.cbInfraRedMode, c.infraredModes, c.infraredMode.value);
    const bool timed = is(c.irCutMode, "time");
    m_ui.boxDNMode->setVisible(c.irCutMode.present);
    fillOptionCombo(m_ui.cbDNMode, c.irCutModes, c.irCutMode.value);
    m_ui.boxDNSensitivity->setVisible(is(c.irCutMode, "auto"));
    m_ui.boxD2NTime->setVisible(timed);
    m_ui.boxN2DTime->setVisible(timed);
    // The names cross over: D2NTime takes the night time and N2DTime the day time. writeDayNight
    // maps them back the same way, so the two places must be changed together.
    if (timed) {
        setTime(m_ui.D2NTime, c.irCutNightTime.value);
        setTime(m_ui.N2DTime, c.irCutDayTime.value);
    }
    fillOptionCombo(m_ui.cbDNSensitivity, c.sensitivities, c.irCutConvSen.value);
}

void DeviceImageConfig::showLights(const ImageConfigEntity& c)
{
    m_ui.boxIlluminationMode->setVisible(c.illuminationMode.present);
    fillOptionCombo(m_ui.cbIlluminationMode, c.illuminationModes, c.illuminationMode.value);
    const bool manual = is(c.whiteLightMode, "manual");
    m_ui.boxWhiteLightMode->setVisible(c.whiteLightMode.present);
    fillOptionCombo(m_ui.cbWhiteLightMode, c.whiteLightModes, c.whiteLightMode.value);
    m_ui.ctrlWhiteLightStrength->setValue(c.whiteLightStrength.value);
    setTime(m_ui.whiteLightStartTime, c.whiteLightOnTime.value);
    setTime(m_ui.whiteLightEndTime, c.whiteLightOffTime.value);
    for (QWidget* row : {m_ui.boxWhiteLightStrength, m_ui.boxWhiteLightStartTime, m_ui.boxWhiteLightEndTime})
        row->setVisible(manual);
    m_ui.boxSmartIR->setVisible(c.smartIRSwitch.present);
    m_ui.checkSmartIR->setChecked(c.smartIRSwitch.value);
    // The level row needs both: a switch in the answer, and that switch turned on.
    m_ui.boxSmartIRLevel->setVisible(c.smartIRSwitch.present && c.smartIRSwitch.value);
    // The three items are fixed but added on each call, so without clear they would pile up to six
    // on the second load.
    m_ui.cbSmartIRLevel->clear();
    for (const char* key : kLevelKeys)
        m_ui.cbSmartIRLevel->addItem(zyn::pageText(key));
    m_ui.cbSmartIRLevel->setCurrentIndex(c.smartIRLevel.value); // outside the items: -1
}

// Items go in one for one and in list order, which is what lets entryAt turn an index back into an
// option. The current option is compared exactly, letter case included, unlike in optionText, and
// the first match wins. If none matches, no index is set here.
void DeviceImageConfig::fillOptionCombo(ZynComboBox* combo, const std::vector<std::string>& options,
                                        const std::string& current)
{
    combo->clear();
    for (const std::string& option : options)
        combo->addItem(optionText(option));
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i] == current) {
            combo->setCurrentIndex(static_cast<int>(i));
            break;
        }
}

// Works as fillOptionCombo does, but shows the numbers themselves, untranslated.
void DeviceImageConfig::fillIntOptionCombo(ZynComboBox* combo, const std::vector<int>& options, int current)
{
    combo->clear();
    for (int option : options)
        combo->addItem(QString::number(option));
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i] == current) {
            combo->setCurrentIndex(static_cast<int>(i));
            break;
        }
}

void DeviceImageConfig::alignLabels()
{
    // Two lists, because the labels that receive the width need not be the ones measured.
    const auto align = [](std::initializer_list<QLabel*> group,
                          std::initializer_list<const QLabel*> measured) {
        const int width = zyn::maxLabelWidth(kImageLabelMinimum, 0, measured);
        for (QLabel* label : group)
            label->setMinimumWidth(width);
    };
    const Ui& u = m_ui;
    align({u.labelBright, u.labelContrast, u.labelHue, u.labelSaturation},
          {u.labelBright, u.labelContrast, u.labelHue, u.labelSaturation});
    align({u.labelWDR, u.labelSharpness, u.labelNoiseReduction, u.labelDefog},
          {u.labelWDR, u.labelSharpness, u.labelNoiseReduction, u.labelDefog});
    const std::initializer_list<QLabel*> column3 = {u.labelBLC,        u.labelHLCStartTime,
                                                    u.labelHLCEndTime, u.labelHWDRLevel,
                                                    u.labelBLCValue,   u.labelAntiflicker};
    // When the backlight row is hidden, its long texts must not widen the column, so antiflicker
    // alone is measured. isVisibleTo(this) asks about the row within the page and works before the
    // page itself is on screen, where isVisible would be false.
    if (u.labelBLC->isVisibleTo(this))
        align(column3, {u.labelBLC, u.labelHLCStartTime, u.labelHLCEndTime, u.labelHWDRLevel, u.labelBLCValue,
                        u.labelAntiflicker});
    else
        align(column3, {u.labelAntiflicker});
    align({u.labelWhiteBalance, u.labelWhiteBalanceRed, u.labelWhiteBalanceBlue, u.labelImageRotateMode},
          {u.labelWhiteBalance, u.labelWhiteBalanceRed, u.labelWhiteBalanceBlue, u.labelImageRotateMode});
    align({u.labelInfraRedMode, u.labelDNMode, u.labelD2NTime, u.labelN2DTime, u.labelDNSensitivity},
          {u.labelInfraRedMode, u.labelDNMode, u.labelD2NTime, u.labelN2DTime, u.labelDNSensitivity});
    align({u.labelImageMirror, u.labelImageFlip}, {u.labelImageMirror, u.labelImageFlip});
}

// ---- slots ----

void DeviceImageConfig::on_checkWDR_toggled(bool checked)
{
    // This slider and the three below follow their tick boxes but keep their values, and
    // buildConfig writes the value even when the switch is off.
    m_ui.ctrlWDR->setEnabled(checked);
}

void DeviceImageConfig::on_checkSharpness_toggled(bool checked)
{
    m_ui.ctrlSharpness->setEnabled(checked);
}

void DeviceImageConfig::on_checkNoiseReduction_toggled(bool checked)
{
    m_ui.ctrlNoiseReduction->setEnabled(checked);
}

void DeviceImageConfig::on_checkDefog_toggled(bool checked)
{
    m_ui.ctrlDefog->setEnabled(checked);
}

void DeviceImageConfig::on_cbWhiteBalance_currentIndexChanged(int index)
{
    // The mode is taken from the parsed list, as the item's own text may be translated. While the
    // box is being cleared the index is -1, entryAt gives null and the rows stay as they are.
    const std::string* mode = entryAt(m_config.whiteBalanceModes, index);
    if (!mode)
        return;
    m_ui.boxWhiteBalanceRed->setVisible(*mode == "manual");
    m_ui.boxWhiteBalanceBlue->setVisible(*mode == "manual");
}

void DeviceImageConfig::on_cbDNMode_currentIndexChanged(int index)
{
    const std::string* mode = entryAt(m_config.irCutModes, index);
    if (!mode)
        return;
    // "auto" shows the sensitivity alone, "time" the two times alone, and another mode none of the
    // three.
    m_ui.boxDNSensitivity->setVisible(*mode == "auto");
    m_ui.boxD2NTime->setVisible(*mode == "time");
    m_ui.boxN2DTime->setVisible(*mode == "time");
}

void DeviceImageConfig::on_cbBLC_currentIndexChanged(int index)
{
    const std::string* mode = entryAt(m_config.blcModes, index);
    if (!mode)
        return;
    m_ui.boxHWDRLevel->setVisible(*mode == "HWDR");
    // The mode alone is not enough: the row appears only if the answer carried the value. With
    // "HLC" and just a start time in the answer, the end time stays hidden.
    m_ui.boxBLCValue->setVisible(*mode == "BLC" && m_config.blcValue.present);
    m_ui.boxHLCStartTime->setVisible(*mode == "HLC" && m_config.hlcStartTime.present);
    m_ui.boxHLCEndTime->setVisible(*mode == "HLC" && m_config.hlcEndTime.present);
}

void DeviceImageConfig::on_cbWhiteLightMode_currentIndexChanged(int index)
{
    const std::string* mode = entryAt(m_config.whiteLightModes, index);
    if (!mode)
        return;
    for (QWidget* row : {m_ui.boxWhiteLightStrength, m_ui.boxWhiteLightStartTime, m_ui.boxWhiteLightEndTime})
        row->setVisible(*mode == "manual");
}

void DeviceImageConfig::on_checkSmartIR_toggled(bool checked)
{
    m_ui.boxSmartIRLevel->setVisible(checked);
}

// A choice in this box is sent to the device at once, without the "Set" button. Only the mode is
// changed in the copy, so other edits on the page are not part of it, and the reload after a
// success replaces them with the device's values.
void DeviceImageConfig::on_cbIlluminationMode_currentIndexChanged(int index)
{
    const std::string* mode = entryAt(m_config.illuminationModes, index);
    if (!mode || !m_answer || m_filling)
        return;
    // A copy, so that m_answer stays what the device last reported, even if the send fails.
    CMarkupSTL copy = *m_answer;
    copy.ResetPos();
    if (!zyn::enterXmlChild(copy, "config"))
        return;
    if (zyn::enterXmlChild(copy, "image")) {
        if (zyn::enterXmlChild(copy, "illumination")) {
            zyn::setOrAddText(copy, "illuminationMode", *mode, true);
            // Each successful enterXmlChild needs its own OutOfElem, or the steps that follow
            // would work at the wrong level.
            copy.OutOfElem();
        }
        copy.OutOfElem();
    }
    sendConfig(copy.GetDoc());
}

void DeviceImageConfig::on_btnSet_clicked()
{
    emit setConfiguration();
}

// ---- the immediate send ----

void DeviceImageConfig::sendConfig(const std::string& text)
{
    if (text.empty() || m_mac.isEmpty())
        return;
    // Keeps the user from making a second change while this one is under way; sendDone or a later
    // load decides about enabling again.
    QWidget::setEnabled(false);
    QString user;
    QString password;
    m_host.getUserPwd(user, password);
    // Ties the answer to the present state of the loader: if a load or a reset comes in between,
    // latest() no longer gives this number and sendDone drops the result.
    const std::uint64_t ticket = m_loader.latest();
    // The page may be destroyed before the device answers; the QPointer then turns null and the
    // posted call does nothing.
    QPointer<DeviceImageConfig> guard(this);
    zyn::DeviceManager::instance().SetImageConfig(
        m_mac.toStdString(), user.toStdString(), password.toStdString(), text,
        [guard, ticket](const std::string&, int status, const std::shared_ptr<CMarkupSTL>&) {
            // The result is moved to the GUI thread before guard is looked at, because the page
            // lives there and its widgets may be touched only there. Ticket and status are
            // captured by value, as the callback has returned by then.
            ThreadDispatcher::instance().post(zyn::kGuiThreadKey, [guard, ticket, status] {
                if (guard)
                    guard->sendDone(ticket, status);
            });
        },
        kChannel);
}

void DeviceImageConfig::sendDone(std::uint64_t ticket, int status)
{
    if (ticket != m_loader.latest())
        return; // a later load or a reset has begun: its outcome decides the page
    // After a success the page is read anew and not simply enabled, so it shows what the device
    // now holds; that load then decides about enabling.
    if (status == 200)
        loadConfig(m_mac);
    else
        QWidget::setEnabled(m_loader.finish(m_host)); // the values shown before stand
}

// ---- the request body ----

bool DeviceImageConfig::buildConfig(CMarkupSTL& doc) const
{
    // Without an answer doc is empty, config is not found and the result is false: a body can be
    // built only after a device's settings have been read.
    doc = m_answer ? *m_answer : CMarkupSTL();
    // The copy brings along the position where the last reading stopped, while the search for
    // config has to begin at the top.
    doc.ResetPos();
    if (!zyn::enterXmlChild(doc, "config"))
        return false;
    // An answer without image is passed on unedited, and the result is still true.
    if (zyn::enterXmlChild(doc, "image")) {
        for (const auto& [name, slider] :
             {std::pair{"bright", m_ui.ctrlBrightness}, std::pair{"contrast", m_ui.ctrlContrast},
              std::pair{"hue", m_ui.ctrlHue}, std::pair{"saturation", m_ui.ctrlSaturation}})
            zyn::writeSliderValue(doc, name, slider);
        zyn::writeCheckState(doc, "mirrorSwitch", m_ui.checkImageMirror);
        zyn::writeCheckState(doc, "flipSwitch", m_ui.checkImageFlip);
        const struct
        {
            const char* group;
            const QCheckBox* check;
            const SliderWithText* slider;
        } switched[] = {{"fogReduction", m_ui.checkDefog, m_ui.ctrlDefog},
                        {"WDR", m_ui.checkWDR, m_ui.ctrlWDR},
                        {"sharpen", m_ui.checkSharpness, m_ui.ctrlSharpness},
                        {"denoise", m_ui.checkNoiseReduction, m_ui.ctrlNoiseReduction}};
        // A hidden row stands for a value the answer did not carry, so its group is left out. The
        // switch and the value go together, whatever the tick.
        for (const auto& s : switched)
            if (s.check->isVisible())
                zyn::writeSwitchAndValue(doc, s.group, s.check->isChecked() ? "true" : "false",
                                         s.slider->value());
        // The three helpers expect the position inside image and leave it there, so each group
        // they enter they must also leave.
        writeDayNight(doc);
        writeBacklight(doc);
        writeLights(doc);
        doc.OutOfElem();
    }
    doc.OutOfElem();
    return true;
}

// Steps 4 to 7: white balance, day/night, sensitivity, infrared.
void DeviceImageConfig::writeDayNight(CMarkupSTL& doc) const
{
    // The order of the test matters: the group is entered only when the box is in use, and
    // OutOfElem runs only after a successful entry.
    if (shownAndEnabled(m_ui.cbWhiteBalance) && zyn::enterXmlChild(doc, "whiteBalance")) {
        writeOption(doc, "mode", m_ui.cbWhiteBalance, m_config.whiteBalanceModes);
        zyn::writeSliderValue(doc, "red", m_ui.ctrlWhiteBalanceRed);
        zyn::writeSliderValue(doc, "blue", m_ui.ctrlWhiteBalanceBlue);
        doc.OutOfElem();
    }
    if (shownAndEnabled(m_ui.cbDNMode)) {
        writeOption(doc, "IRCutMode", m_ui.cbDNMode, m_config.irCutModes);
        // The time rows are visible in "time" mode only, so in other modes the device's own times
        // remain in the body.
        writeTime(doc, "IRCutDayTime", m_ui.N2DTime, true);
        writeTime(doc, "IRCutNightTime", m_ui.D2NTime, true);
    }
    // Needs no test here, since writeOption makes its own: the sensitivity goes out only while its
    // row is shown, in "auto" mode.
    writeOption(doc, "IRCutConvSen", m_ui.cbDNSensitivity, m_config.sensitivities);
    writeOption(doc, "InfraredMode", m_ui.cbInfraRedMode, m_config.infraredModes);
}

// Steps 8 to 10: backlight, antiflicker, rotation.
void DeviceImageConfig::writeBacklight(CMarkupSTL& doc) const
{
    if (shownAndEnabled(m_ui.cbBLC) && zyn::enterXmlChild(doc, "backlightCompensation")) {
        writeOption(doc, "mode", m_ui.cbBLC, m_config.blcModes);
        // Of the details below, only those whose rows are visible are written. After a change from
        // "HWDR" to "BLC" the old HWDRLevel stays as the device gave it, and BLCvalue is updated.
        writeOption(doc, "HWDRLevel", m_ui.cbHWDRLevel, m_config.hwdrLevels);
        // writeIndex tests just the index, so visibility has to be checked here.
        if (shownAndEnabled(m_ui.cbBLCValue))
            writeIndex(doc, "BLCvalue", m_ui.cbBLCValue);
        writeTime(doc, "HLCStartTime", m_ui.HLCStartTime, true);
        writeTime(doc, "HLCEndTime", m_ui.HLCEndTime, true);
        doc.OutOfElem();
    }
    writeOption(doc, "antiflicker", m_ui.cbAntiflicker, m_config.antiflickerModes);
    // The number from the list is written, not its position: with 0, 90 and 180 in the list, index
    // 1 writes 90.
    if (shownAndEnabled(m_ui.cbImageRotateMode))
        if (const int* rotation = entryAt(m_config.imageRotateModes, m_ui.cbImageRotateMode->currentIndex()))
            zyn::setOrAddInt(doc, "imageRotao", *rotation, true);
}

// Steps 11 to 13: illumination, white light, smart IR.
void DeviceImageConfig::writeLights(CMarkupSTL& doc) const
{
    if (shownAndEnabled(m_ui.cbIlluminationMode) && zyn::enterXmlChild(doc, "illumination")) {
        writeOption(doc, "illuminationMode", m_ui.cbIlluminationMode, m_config.illuminationModes);
        doc.OutOfElem();
    }
    // Tests the row's visibility only. Strength and both times are then written in each mode, also
    // when their own rows are hidden, which is why writeTime is called with false.
    if (m_ui.boxWhiteLightMode->isVisible() && zyn::enterXmlChild(doc, "Whitelight")) {
        // At index -1 the mode is skipped and the device's own stays, while strength and times are
        // still written.
        if (const std::string* mode =
                entryAt(m_config.whiteLightModes, m_ui.cbWhiteLightMode->currentIndex()))
            zyn::setOrAddText(doc, "WhitelightMode", *mode, true);
        zyn::setOrAddInt(doc, "WhitelightStrength", m_ui.ctrlWhiteLightStrength->value(), true);
        writeTime(doc, "WhitelightOnTime", m_ui.whiteLightStartTime, false);
        writeTime(doc, "WhitelightOffTime", m_ui.whiteLightEndTime, false);
        doc.OutOfElem();
    }
    if (m_ui.checkSmartIR->isVisible() && zyn::enterXmlChild(doc, "smartIR")) {
        zyn::setOrAddText(doc, "switch", m_ui.checkSmartIR->isChecked() ? "true" : "false", true);
        // Written with the switch off as well, when the level row is hidden; only an index of -1
        // leaves the device's level in place.
        writeIndex(doc, "level", m_ui.cbSmartIRLevel);
        doc.OutOfElem();
    }
}

bool DeviceImageConfig::getConfiguration(std::string& body) const
{
    // Built in a local document, so on false the caller's body keeps its earlier contents: the
    // result must be checked before body is used.
    CMarkupSTL doc;
    if (!buildConfig(doc))
        return false;
    body = doc.GetDoc();
    return true;
}
