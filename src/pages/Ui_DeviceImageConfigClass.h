/*
 * Holds the pointers to the widgets of one settings form, which setupUi creates and stores here.
 * The members come in groups, one per row: the box to show or hide the row, the label for its
 * text, and one or two controls for the value. The class owns none of them and has no destructor
 * to delete them; they go when the page goes. The widget types are only declared here, so code
 * that uses a member has to include that widget's own header.
 */
#pragma once

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimeEdit;
class QVBoxLayout;
class QWidget;
class SliderWithText;
class ZynComboBox;

// The form of the image page ("DeviceImageConfigClass"): a frameless scroll area holding seven
// columns of rows and, under them, the set button. Every row is a widget 30 pixels high with its
// label and its control(s) side by side; every widget carries its object name, so the page's slots
// connect by name. Texts, ranges and what is shown are the page's business.
//
// GUI thread only; the widgets belong to the page setupUi was given.
class Ui_DeviceImageConfigClass
{
public:
    // Builds the widgets into `page` (1171 x 298 pixels).
    void setupUi(QWidget* page);

    // This and the pointers below are null until setupUi has run and dangle once the page is
    // deleted, as nothing here resets them.
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    // The columns are declared in their order on screen from left to right, which is not the order
    // of their numbers; there is no column4.
    QWidget* column1 = nullptr;
    QWidget* column2 = nullptr;
    QWidget* column3 = nullptr;
    QWidget* column5 = nullptr;
    QWidget* column7 = nullptr;
    QWidget* column8 = nullptr;
    QWidget* column6 = nullptr;
    // Sits under the columns inside the scroll area, so the button scrolls with the rows.
    QWidget* toolbar = nullptr;
    QPushButton* btnSet = nullptr;

    // column1
    QWidget* boxBrightness = nullptr;
    // Its object name is "labelBright", shorter than the names of its box and slider suggest; a
    // lookup by name needs this form.
    QLabel* labelBright = nullptr;
    SliderWithText* ctrlBrightness = nullptr;
    QWidget* boxContrast = nullptr;
    QLabel* labelContrast = nullptr;
    SliderWithText* ctrlContrast = nullptr;
    QWidget* boxHue = nullptr;
    QLabel* labelHue = nullptr;
    SliderWithText* ctrlHue = nullptr;
    QWidget* boxSaturation = nullptr;
    QLabel* labelSaturation = nullptr;
    SliderWithText* ctrlSaturation = nullptr;
    // column2
    QWidget* boxWDR = nullptr;
    QLabel* labelWDR = nullptr;
    // Stands left of the slider in the same box, so both are shown or hidden together. setupUi
    // does not tie them: it makes no connection by which the check box would enable the slider.
    QCheckBox* checkWDR = nullptr;
    SliderWithText* ctrlWDR = nullptr;
    QWidget* boxSharpness = nullptr;
    QLabel* labelSharpness = nullptr;
    QCheckBox* checkSharpness = nullptr;
    SliderWithText* ctrlSharpness = nullptr;
    QWidget* boxNoiseReduction = nullptr;
    QLabel* labelNoiseReduction = nullptr;
    QCheckBox* checkNoiseReduction = nullptr;
    SliderWithText* ctrlNoiseReduction = nullptr;
    QWidget* boxDefog = nullptr;
    QLabel* labelDefog = nullptr;
    QCheckBox* checkDefog = nullptr;
    SliderWithText* ctrlDefog = nullptr;
    // column3
    QWidget* boxBLC = nullptr;
    QLabel* labelBLC = nullptr;
    ZynComboBox* cbBLC = nullptr;
    QWidget* boxHLCStartTime = nullptr;
    QLabel* labelHLCStartTime = nullptr;
    // Shows hours and minutes only ("hh:mm"), as HLCEndTime, D2NTime and N2DTime do.
    QTimeEdit* HLCStartTime = nullptr;
    QWidget* boxHLCEndTime = nullptr;
    QLabel* labelHLCEndTime = nullptr;
    QTimeEdit* HLCEndTime = nullptr;
    QWidget* boxHWDRLevel = nullptr;
    QLabel* labelHWDRLevel = nullptr;
    ZynComboBox* cbHWDRLevel = nullptr;
    QWidget* boxBLCValue = nullptr;
    QLabel* labelBLCValue = nullptr;
    ZynComboBox* cbBLCValue = nullptr;
    QWidget* boxAntiflicker = nullptr;
    QLabel* labelAntiflicker = nullptr;
    ZynComboBox* cbAntiflicker = nullptr;
    // column5
    QWidget* boxWhiteBalance = nullptr;
    QLabel* labelWhiteBalance = nullptr;
    ZynComboBox* cbWhiteBalance = nullptr;
    QWidget* boxWhiteBalanceRed = nullptr;
    QLabel* labelWhiteBalanceRed = nullptr;
    SliderWithText* ctrlWhiteBalanceRed = nullptr;
    QWidget* boxWhiteBalanceBlue = nullptr;
    QLabel* labelWhiteBalanceBlue = nullptr;
    SliderWithText* ctrlWhiteBalanceBlue = nullptr;
    QWidget* boxImageRotateMode = nullptr;
    QLabel* labelImageRotateMode = nullptr;
    ZynComboBox* cbImageRotateMode = nullptr;
    // column7
    QWidget* boxImageMirror = nullptr;
    QLabel* labelImageMirror = nullptr;
    QCheckBox* checkImageMirror = nullptr;
    QWidget* boxImageFlip = nullptr;
    QLabel* labelImageFlip = nullptr;
    QCheckBox* checkImageFlip = nullptr;
    QWidget* boxIlluminationMode = nullptr;
    QLabel* labelIlluminationMode = nullptr;
    ZynComboBox* cbIlluminationMode = nullptr;
    // column8
    QWidget* boxWhiteLightMode = nullptr;
    QLabel* labelWhiteLightMode = nullptr;
    ZynComboBox* cbWhiteLightMode = nullptr;
    QWidget* boxWhiteLightStrength = nullptr;
    QLabel* labelWhiteLightStrength = nullptr;
    SliderWithText* ctrlWhiteLightStrength = nullptr;
    QWidget* boxWhiteLightStartTime = nullptr;
    QLabel* labelWhiteLightStartTime = nullptr;
    // Keeps QTimeEdit's default display format, as does whiteLightEndTime, unlike the other time
    // edits of the form.
    QTimeEdit* whiteLightStartTime = nullptr;
    QWidget* boxWhiteLightEndTime = nullptr;
    QLabel* labelWhiteLightEndTime = nullptr;
    QTimeEdit* whiteLightEndTime = nullptr;
    // column6
    QWidget* boxInfraRedMode = nullptr;
    QLabel* labelInfraRedMode = nullptr;
    ZynComboBox* cbInfraRedMode = nullptr;
    QWidget* boxSmartIR = nullptr;
    QLabel* labelSmartIR = nullptr;
    // Alone in its row: the level has a box of its own, boxSmartIRLevel, so the two can be shown
    // separately, unlike the check boxes and sliders of column2.
    QCheckBox* checkSmartIR = nullptr;
    QWidget* boxSmartIRLevel = nullptr;
    QLabel* labelSmartIRLevel = nullptr;
    ZynComboBox* cbSmartIRLevel = nullptr;
    QWidget* boxDNMode = nullptr;
    QLabel* labelDNMode = nullptr;
    ZynComboBox* cbDNMode = nullptr;
    QWidget* boxD2NTime = nullptr;
    QLabel* labelD2NTime = nullptr;
    QTimeEdit* D2NTime = nullptr;
    QWidget* boxN2DTime = nullptr;
    QLabel* labelN2DTime = nullptr;
    QTimeEdit* N2DTime = nullptr;
    QWidget* boxDNSensitivity = nullptr;
    QLabel* labelDNSensitivity = nullptr;
    ZynComboBox* cbDNSensitivity = nullptr;
};
