/*
 * Creates the widgets of a settings form in code and places them in a scroll area: columns side by
 * side, each a stack of fixed-height rows, with a button below them. setupUi works from the
 * outside in, and the helpers create each widget without a parent, name it and put it into a
 * layout, which hands it to the widget that layout belongs to. The contents widget goes into the
 * scroll area last, when its layout is complete. The public pointers of the class are filled on
 * the way; no signal is connected and no label text is set here.
 */
#include "pages/Ui_DeviceImageConfigClass.h"

#include "widgets/SliderWithText.h"
#include "widgets/ZynComboBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// With these sizes the tallest column, column6 with seven rows, needs 7 * 30 + 6 * 2 = 222 pixels;
// with the top margin of 20 that makes 242 of the page's 298.
constexpr int kRowHeight = 30;
constexpr int kRowSpacing = 6;
constexpr int kColumnSpacing = 2;
constexpr int kMargin = 20;
// Left margin inside the toolbar; with the contents' own margin of 20 the button starts 220 pixels
// from the left edge.
constexpr int kSetButtonIndent = 200;

// `new W` has no parent, so the widget belongs to nobody until a layout or the scroll area takes
// it; whatever is made here has to be added to one.
template <class W>
W* make(const char* name)
{
    auto* widget = new W;
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox* checkBox(const char* name)
{
    return make<QCheckBox>(name); // without text: the row's label names it
}

// With false the edit keeps the format QTimeEdit starts with; the two white-light times use that.
QTimeEdit* timeEdit(const char* name, bool hoursAndMinutes)
{
    auto* edit = make<QTimeEdit>(name);
    if (hoursAndMinutes)
        edit->setDisplayFormat(QStringLiteral("hh:mm"));
    return edit;
}

// Appends to `columns`, so the order of calls is the order on screen from left to right. The
// QVBoxLayout created here is what row() adds to and what setupUi casts back to.
QWidget* column(QHBoxLayout* columns, const char* name)
{
    auto* widget = make<QWidget>(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setSpacing(kColumnSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(widget);
    return widget;
}

// A row of the column: its label and its controls side by side, 30 pixels high.
QWidget* row(QWidget* column, const char* name, QLabel*& label, const char* labelName,
             std::initializer_list<QWidget*> controls)
{
    // The box lets a row be hidden as a whole: a column's layout gives a hidden widget no space,
    // so the rows below move up.
    auto* box = make<QWidget>(name);
    box->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(box);
    layout->setSpacing(kRowSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    // Handed back through the reference, so the caller's label member is set by the same call that
    // returns the box.
    label = make<QLabel>(labelName);
    layout->addWidget(label);
    for (QWidget* control : controls)
        layout->addWidget(control);
    // Takes the rest of the width, keeping label and controls together at the left.
    layout->addStretch();
    column->layout()->addWidget(box);
    return box;
}

} // namespace

void Ui_DeviceImageConfigClass::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("DeviceImageConfigClass"));
    page->resize(1171, 298);
    // Equal minimum and maximum widths pin the sliders to 130 pixels. The second selector goes by
    // the object name given to the contents widget below, so the two have to stay the same.
    page->setStyleSheet(QStringLiteral("QScrollArea, #scrollAreaWidgetContents { background: transparent; }\n"
                                       "SliderWithText { min-width: 130px; max-width: 130px; }"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = make<QScrollArea>("scrollArea");
    scrollArea->setFrameShape(QFrame::NoFrame);
    // The contents widget follows the size of the visible area, and scroll bars come up when it
    // cannot shrink further.
    scrollArea->setWidgetResizable(true);
    pageLayout->addWidget(scrollArea);
    scrollAreaWidgetContents = make<QWidget>("scrollAreaWidgetContents");
    auto* contents = new QVBoxLayout(scrollAreaWidgetContents);
    contents->setContentsMargins(kMargin, kMargin, kMargin, 0);
    auto* columns = new QHBoxLayout;
    contents->addLayout(columns);

    column1 = column(columns, "column1");
    // The assignment inside the braces sets the member and passes the same pointer on as the row's
    // control.
    boxBrightness = row(column1, "boxBrightness", labelBright, "labelBright",
                        {ctrlBrightness = make<SliderWithText>("ctrlBrightness")});
    boxContrast = row(column1, "boxContrast", labelContrast, "labelContrast",
                      {ctrlContrast = make<SliderWithText>("ctrlContrast")});
    boxHue = row(column1, "boxHue", labelHue, "labelHue", {ctrlHue = make<SliderWithText>("ctrlHue")});
    boxSaturation = row(column1, "boxSaturation", labelSaturation, "labelSaturation",
                        {ctrlSaturation = make<SliderWithText>("ctrlSaturation")});

    column2 = column(columns, "column2");
    // Controls stand in the order of the list: the check box, then the slider.
    boxWDR = row(column2, "boxWDR", labelWDR, "labelWDR",
                 {checkWDR = checkBox("checkWDR"), ctrlWDR = make<SliderWithText>("ctrlWDR")});
    boxSharpness = row(
        column2, "boxSharpness", labelSharpness, "labelSharpness",
        {checkSharpness = checkBox("checkSharpness"), ctrlSharpness = make<SliderWithText>("ctrlSharpness")});
    boxNoiseReduction = row(column2, "boxNoiseReduction", labelNoiseReduction, "labelNoiseReduction",
                            {checkNoiseReduction = checkBox("checkNoiseReduction"),
                             ctrlNoiseReduction = make<SliderWithText>("ctrlNoiseReduction")});
    boxDefog = row(column2, "boxDefog", labelDefog, "labelDefog",
                   {checkDefog = checkBox("checkDefog"), ctrlDefog = make<SliderWithText>("ctrlDefog")});

    column3 = column(columns, "column3");
    boxBLC = row(column3, "boxBLC", labelBLC, "labelBLC", {cbBLC = make<ZynComboBox>("cbBLC")});
    boxHLCStartTime = row(column3, "boxHLCStartTime", labelHLCStartTime, "labelHLCStartTime",
                          {HLCStartTime = timeEdit("HLCStartTime", true)});
    boxHLCEndTime = row(column3, "boxHLCEndTime", labelHLCEndTime, "labelHLCEndTime",
                        {HLCEndTime = timeEdit("HLCEndTime", true)});
    boxHWDRLevel = row(column3, "boxHWDRLevel", labelHWDRLevel, "labelHWDRLevel",
                       {cbHWDRLevel = make<ZynComboBox>("cbHWDRLevel")});
    boxBLCValue = row(column3, "boxBLCValue", labelBLCValue, "labelBLCValue",
                      {cbBLCValue = make<ZynComboBox>("cbBLCValue")});
    boxAntiflicker = row(column3, "boxAntiflicker", labelAntiflicker, "labelAntiflicker",
                         {cbAntiflicker = make<ZynComboBox>("cbAntiflicker")});

    // The numbers do not give the place on screen: column5 follows column3, and column6 is created
    // last and stands rightmost.
    column5 = column(columns, "column5");
    boxWhiteBalance = row(column5, "boxWhiteBalance", labelWhiteBalance, "labelWhiteBalance",
                          {cbWhiteBalance = make<ZynComboBox>("cbWhiteBalance")});
    boxWhiteBalanceRed = row(column5, "boxWhiteBalanceRed", labelWhiteBalanceRed, "labelWhiteBalanceRed",
                             {ctrlWhiteBalanceRed = make<SliderWithText>("ctrlWhiteBalanceRed")});
    boxWhiteBalanceBlue = row(column5, "boxWhiteBalanceBlue", labelWhiteBalanceBlue, "labelWhiteBalanceBlue",
                              {ctrlWhiteBalanceBlue = make<SliderWithText>("ctrlWhiteBalanceBlue")});
    boxImageRotateMode = row(column5, "boxImageRotateMode", labelImageRotateMode, "labelImageRotateMode",
                             {cbImageRotateMode = make<ZynComboBox>("cbImageRotateMode")});

    column7 = column(columns, "column7");
    boxImageMirror = row(column7, "boxImageMirror", labelImageMirror, "labelImageMirror",
                         {checkImageMirror = checkBox("checkImageMirror")});
    boxImageFlip = row(column7, "boxImageFlip", labelImageFlip, "labelImageFlip",
                       {checkImageFlip = checkBox("checkImageFlip")});
    boxIlluminationMode = row(column7, "boxIlluminationMode", labelIlluminationMode, "labelIlluminationMode",
                              {cbIlluminationMode = make<ZynComboBox>("cbIlluminationMode")});

    column8 = column(columns, "column8");
    boxWhiteLightMode = row(column8, "boxWhiteLightMode", labelWhiteLightMode, "labelWhiteLightMode",
                            {cbWhiteLightMode = make<ZynComboBox>("cbWhiteLightMode")});
    boxWhiteLightStrength =
        row(column8, "boxWhiteLightStrength", labelWhiteLightStrength, "labelWhiteLightStrength",
            {ctrlWhiteLightStrength = make<SliderWithText>("ctrlWhiteLightStrength")});
    boxWhiteLightStartTime =
        row(column8, "boxWhiteLightStartTime", labelWhiteLightStartTime, "labelWhiteLightStartTime",
            {whiteLightStartTime = timeEdit("whiteLightStartTime", false)});
    boxWhiteLightEndTime =
        row(column8, "boxWhiteLightEndTime", labelWhiteLightEndTime, "labelWhiteLightEndTime",
            {whiteLightEndTime = timeEdit("whiteLightEndTime", false)});

    column6 = column(columns, "column6");
    boxInfraRedMode = row(column6, "boxInfraRedMode", labelInfraRedMode, "labelInfraRedMode",
                          {cbInfraRedMode = make<ZynComboBox>("cbInfraRedMode")});
    boxSmartIR =
        row(column6, "boxSmartIR", labelSmartIR, "labelSmartIR", {checkSmartIR = checkBox("checkSmartIR")});
    boxSmartIRLevel = row(column6, "boxSmartIRLevel", labelSmartIRLevel, "labelSmartIRLevel",
                          {cbSmartIRLevel = make<ZynComboBox>("cbSmartIRLevel")});
    boxDNMode =
        row(column6, "boxDNMode", labelDNMode, "labelDNMode", {cbDNMode = make<ZynComboBox>("cbDNMode")});
    boxD2NTime =
        row(column6, "boxD2NTime", labelD2NTime, "labelD2NTime", {D2NTime = timeEdit("D2NTime", true)});
    boxN2DTime =
        row(column6, "boxN2DTime", labelN2DTime, "labelN2DTime", {N2DTime = timeEdit("N2DTime", true)});
    boxDNSensitivity = row(column6, "boxDNSensitivity", labelDNSensitivity, "labelDNSensitivity",
                           {cbDNSensitivity = make<ZynComboBox>("cbDNSensitivity")});

    // Done after the last row is in, since a row added later would land below the stretch. It
    // keeps short columns at the top: column7 fills 3 * 30 + 2 * 2 = 94 pixels beside the 222 of
    // column6. layout() returns a plain QLayout, which has no addStretch; the cast holds because
    // column() made each of them a QVBoxLayout.
    for (QWidget* c : {column1, column2, column3, column5, column7, column8, column6})
        static_cast<QVBoxLayout*>(c->layout())->addStretch();
    columns->addStretch();

    toolbar = make<QWidget>("toolbar");
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(kSetButtonIndent, 0, 0, 0);
    btnSet = make<QPushButton>("btnSet");
    toolbarLayout->addWidget(btnSet);
    toolbarLayout->addStretch();
    contents->addWidget(toolbar);
    contents->addStretch();
    // Comes last because QScrollArea needs the layout in place when it takes the widget; from here
    // on it owns the contents.
    scrollArea->setWidget(scrollAreaWidgetContents);
}
