/*
 * Shows a device's clock settings and builds the request bodies that change them. A load reads the
 * settings away from the GUI thread and hands the reply to applyConfig, which fills the widgets
 * and m_mode; a click on a radio button sets m_mode through setMode. m_mode is what the rest goes
 * by: which fields can be edited, which prompt is asked and what choice returns. The bodies for
 * both protocols come from the static buildBody, which sees just a Choice and a time and no
 * widget, so a Choice taken earlier is not affected by later changes to the page.
 */
#include "pages/DeviceDatetimeDlg.h"

#include "common/QtText.h"
#include "common/XmlFields.h"
#include "pages/ConfigEnvelope.h"
#include "pages/PageHost.h"
#include "pages/PageLayout.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "pages/PageXml.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"
#include "widgets/ZynRadioButton.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QTimer>

namespace {

constexpr const char* kDateTimeFormat = "yyyy-MM-dd hh:mm:ss";
constexpr int kDatetimeRowHeight = 30;
constexpr int kTickMs = 1000;
// Kept as text because it goes straight into a line edit, and from there into the body, without
// becoming a number.
constexpr const char* kDefaultIntervalMinutes = "1440";
constexpr int kAskButtons = MsgBox::Close | MsgBox::Yes | MsgBox::No;

// The texts of the `type` leaf and the prompt of "Set", by mode.
struct ModeText
{
    DeviceDatetimeDlg::Mode mode;
    const char* type; // older protocol
    const char* typeV52; // new protocol
    const char* prompt;
};

// modeText indexes this table with the mode itself, so the rows must stay in the order of the Mode
// values 0, 1, 2. In the PC row the two protocols differ: the older one is sent "PC", the new one
// "manually".
constexpr ModeText kModes[] = {
    {DeviceDatetimeDlg::NtpMode, "NTP", "NTP", "IDCS_NTPTIMEPROMPT"},
    {DeviceDatetimeDlg::PcMode, "PC", "manually", "IDCS_TIMEPROMPT"},
    {DeviceDatetimeDlg::ManualMode, "manually", "manually", "IDCS_TIMEPROMPT"},
};

const ModeText& modeText(DeviceDatetimeDlg::Mode mode)
{
    return kModes[mode];
}

// A reply's `type`: "NTP" and "PC" exactly; anything else is a manual setting.
DeviceDatetimeDlg::Mode modeOfType(const std::string& type)
{
    if (type == "NTP")
        return DeviceDatetimeDlg::NtpMode;
    if (type == "PC")
        return DeviceDatetimeDlg::PcMode;
    return DeviceDatetimeDlg::ManualMode;
}

// The time a body carries: the PC's in the PC mode, the editor's by hand, none for NTP.
std::string currentTimeText(const DeviceDatetimeDlg::Choice& choice, const QDateTime& now)
{
    const QString format = QString::fromLatin1(kDateTimeFormat);
    switch (choice.mode) {
    case DeviceDatetimeDlg::PcMode: return now.toString(format).toStdString();
    case DeviceDatetimeDlg::ManualMode: return choice.manual.toString(format).toStdString();
    case DeviceDatetimeDlg::NtpMode: break;
    }
    return {};
}

ZynLineEdit* limitedEdit(int maxLength, QWidget* parent)
{
    auto* edit = new ZynLineEdit(parent);
    edit->setMaxLength(maxLength);
    return edit;
}

ZynLineEdit* readOnlyEdit(QWidget* parent)
{
    auto* edit = new ZynLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

DeviceDatetimeDlg::DeviceDatetimeDlg(QWidget* parent)
    : QWidget(parent)
    , m_host(zyn::pageHostOf(parent))
    , m_loader(this)
{
    setObjectName(QStringLiteral("DeviceDatetimeDlgClass"));
    buildWidgets();
    resize(1000, 250);
    // The radio buttons are wired to clicked, not toggled, so that code can check a button to show
    // a device's mode without running these slots.
    connect(m_radioNtp, &QAbstractButton::clicked, this, &DeviceDatetimeDlg::slot_synchronizeNTPClicked);
    connect(m_radioPc, &QAbstractButton::clicked, this, &DeviceDatetimeDlg::slot_syncComputerTimeClicked);
    connect(m_radioManual, &QAbstractButton::clicked, this, &DeviceDatetimeDlg::slot_handleSetClicked);
    connect(m_btnSet, &QAbstractButton::clicked, this, &DeviceDatetimeDlg::slot_btnSetClicked);
    connect(m_timer, &QTimer::timeout, this, &DeviceDatetimeDlg::slot_updateCurrentTime);
    // Comes after the connects because the click has to reach slot_handleSetClicked, which sets
    // the mode and the read-only states.
    m_radioManual->click(); // while the page is still enabled: a disabled button ignores click()
    // Fills the PC fields at once; the timer's first tick comes a second later.
    slot_updateCurrentTime();
    m_timer->start(kTickMs);
    reset();
}

void DeviceDatetimeDlg::buildWidgets()
{
    using zyn::pageText;
    m_labelHeading = new ZynLabel(pageText("IDCS_TIMESET"), this);
    m_radioNtp = new ZynRadioButton(pageText("IDCS_SYNCHRONIZENTP"), this);
    m_radioNtp->setObjectName(QStringLiteral("radioNtp"));
    m_labelServer = new ZynLabel(pageText("IDCS_NTPSERVER"), this);
    m_editServer = limitedEdit(50, this);
    m_editServer->setObjectName(QStringLiteral("editServer"));
    m_labelInterval = new ZynLabel(pageText("IDCS_NTPINTERVAL"), this);
    m_editInterval = limitedEdit(20, this);
    m_editInterval->setObjectName(QStringLiteral("editInterval"));
    m_labelMinutes = new ZynLabel(pageText("IDCS_MINUTES"), this);
    m_radioPc = new ZynRadioButton(pageText("IDCS_SYNCCOMPUTERTIME"), this);
    m_radioPc->setObjectName(QStringLiteral("radioPc"));
    m_labelPcDate = new ZynLabel(pageText("IDCS_DATE"), this);
    m_editPcDate = readOnlyEdit(this);
    m_editPcDate->setObjectName(QStringLiteral("editPcDate"));
    m_labelPcTime = new ZynLabel(pageText("IDCS_TIME"), this);
    m_editPcTime = readOnlyEdit(this);
    m_editPcTime->setObjectName(QStringLiteral("editPcTime"));
    m_radioManual = new ZynRadioButton(pageText("IDCS_HANDLESET"), this);
    m_radioManual->setObjectName(QStringLiteral("radioManual"));
    m_labelManual = new ZynLabel(pageText("IDCS_DATETIME"), this);
    m_editDateTime = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_editDateTime->setObjectName(QStringLiteral("editDateTime"));
    // The editor raises earlier values to this bound, so a device that reports a time on the first
    // day of 1970 is shown as the start of the second.
    m_editDateTime->setMinimumDate(QDate(1970, 1, 2));
    m_editDateTime->setDisplayFormat(QString::fromLatin1(kDateTimeFormat));
    m_btnSet = new ZynButton(pageText("IDCS_DEVICE_MUL_SET"), this);
    m_btnSet->setObjectName(QStringLiteral("btnSet"));
    m_timer = new QTimer(this);
}

void DeviceDatetimeDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::setEnabled, enabled))
        return;
    // Calls the base class by name; a plain setEnabled would come back to this method without end.
    QWidget::setEnabled(enabled);
}

void DeviceDatetimeDlg::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset();
        return;
    }
    // The lambda captures nothing of the page, since the read does not run on the GUI thread: the
    // MAC, user and password come from the load object, and the reply goes back through deliver.
    // Without a reply nothing is delivered, so applyConfig does not run and the page is not
    // enabled again.
    m_loader.start(m_host, mac, [](const zyn::PageLoad& load) {
        const zyn::PageReply reply = load.read([&](CMarkupSTL& doc) {
            return zyn::DeviceManager::instance().GetDateAndTime(load.mac(), load.user(), load.password(),
                                                                 doc);
        });
        if (reply)
            load.deliver(&DeviceDatetimeDlg::applyConfig, reply);
    });
}

void DeviceDatetimeDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::reset))
        return;
    // Comes first, so that the reply of a load under way counts as outdated and cannot overwrite
    // the values shown next.
    m_loader.advance();
    showBuiltValues(); // a page greyed for want of a device shows none of the one loaded before
    QWidget::setEnabled(false);
}

void DeviceDatetimeDlg::showBuiltValues()
{
    m_radioManual->setChecked(true); // toggled, not clicked: no mode slot runs
    m_editServer->setText(QString::fromLatin1(DeviceApi::kDefaultNtpServer));
    m_editInterval->setText(QString::fromLatin1(kDefaultIntervalMinutes));
    m_editDateTime->setDateTime(QDateTime::currentDateTime());
    // Needed because setChecked above ran no slot: without it m_mode and the read-only states
    // would still be those of the device shown before.
    setMode(ManualMode);
}

void DeviceDatetimeDlg::applyConfig(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::applyConfig, reply))
        return;
    // A reply that lacks this path is treated like a null one: the widgets keep their values, and
    // the page may still be enabled below.
    if (reply && zyn::enterXmlPath(*reply, "config/time/synchronizeInfo"))
        readSynchronizeInfo(*reply);
    // readSynchronizeInfo sets m_mode directly and not through setMode, so the read-only states
    // are brought into line here.
    applyModeStates();
    QWidget::setEnabled(m_loader.finish(m_host));
}

void DeviceDatetimeDlg::readSynchronizeInfo(CMarkupSTL& reply)
{
    std::string text;
    if (zyn::xmlChildText(reply, text, "type")) {
        m_mode = modeOfType(text);
        // setChecked emits toggled, not clicked: no mode slot runs.
        ZynRadioButton* const radios[] = {m_radioNtp, m_radioPc, m_radioManual};
        // The array follows the Mode values, so the mode is the index: "PC" gives 1 and checks
        // m_radioPc.
        radios[m_mode]->setChecked(true);
    }
    if (zyn::xmlChildText(reply, text, "ntpServer"))
        m_editServer->setText(toQString(text));
    if (zyn::xmlChildText(reply, text, "ntpSyncInterval"))
        m_editInterval->setText(toQString(text));
    if (zyn::xmlChildText(reply, text, "currentTime")) {
        // The text has to fit the format exactly. One with a "T" between date and time gives an
        // invalid QDateTime, and the editor keeps what it showed.
        const QDateTime when = QDateTime::fromString(toQString(text), QString::fromLatin1(kDateTimeFormat));
        if (when.isValid())
            m_editDateTime->setDateTime(when);
    }
}

void DeviceDatetimeDlg::setMode(Mode mode)
{
    m_mode = mode;
    applyModeStates();
}

// Fields of the other modes are made read-only and not disabled or emptied. Their contents still
// matter: buildBody writes the server and the interval in each of the three modes.
void DeviceDatetimeDlg::applyModeStates()
{
    m_editServer->setReadOnly(m_mode != NtpMode);
    m_editInterval->setReadOnly(m_mode != NtpMode);
    m_editDateTime->setReadOnly(m_mode != ManualMode);
}

void DeviceDatetimeDlg::slot_synchronizeNTPClicked()
{
    setMode(NtpMode);
}

void DeviceDatetimeDlg::slot_syncComputerTimeClicked()
{
    setMode(PcMode);
}

void DeviceDatetimeDlg::slot_handleSetClicked()
{
    setMode(ManualMode);
}

void DeviceDatetimeDlg::slot_updateCurrentTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_editPcDate->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
    m_editPcTime->setText(now.toString(QStringLiteral("hh:mm:ss")));
}

void DeviceDatetimeDlg::slot_btnSetClicked()
{
    // Close and No end here without a signal; the page stays as the user left it.
    if (showWarningBox(zyn::pageText(modeText(m_mode).prompt), kAskButtons, this) == MsgBox::Yes)
        emit sig_setDatetime();
}

DeviceDatetimeDlg::Choice DeviceDatetimeDlg::choice() const
{
    Choice choice;
    choice.mode = m_mode;
    choice.server = m_editServer->text().toStdString();
    choice.interval = m_editInterval->text().toStdString();
    choice.manual = m_editDateTime->dateTime();
    return choice;
}

bool DeviceDatetimeDlg::buildConfig(const Choice& choice, const QDateTime& now, std::string& body)
{
    return buildBody(choice, now, false, body);
}

bool DeviceDatetimeDlg::buildConfigV52(const Choice& choice, const QDateTime& now, std::string& body)
{
    return buildBody(choice, now, true, body);
}

bool DeviceDatetimeDlg::buildConfig(std::string& body) const
{
    // The clock is read when the body is built, not when "Set" was clicked.
    return buildConfig(choice(), QDateTime::currentDateTime(), body);
}

bool DeviceDatetimeDlg::buildConfigV52(std::string& body) const
{
    return buildConfigV52(choice(), QDateTime::currentDateTime(), body);
}

// Both protocols share this code and differ in the type text, the list of types, the time leaf in
// NTP mode and the time zone leaf. In PC mode with a clock at 10:20:30, the older body has type
// "PC" and the new one "manually", both with that time. Each step runs only while built is still
// true, so the first refused element ends the building.
bool DeviceDatetimeDlg::buildBody(const Choice& choice, const QDateTime& now, bool newProtocol,
                                  std::string& body)
{
    // Cleared first, so that a failed build does not leave the caller with the text of an earlier
    // one.
    body.clear();
    const ModeText& text = modeText(choice.mode);
    zyn::ConfigEnvelope envelope(
        {{"synchronizeType", newProtocol ? std::vector<std::string>{"manually", "NTP"}
                                         : std::vector<std::string>{"manually", "PC", "NTP"}}});
    // The two elements are not closed again: everything that follows belongs inside them, and
    // text() returns the whole document.
    bool built = envelope.open("time/synchronizeInfo");
    built =
        built
        && envelope.addText("type", newProtocol ? text.typeV52 : text.type, {{"type", "synchronizeType"}});
    built = built && envelope.addCdata("ntpServer", choice.server, {{"type", "string"}, {"maxLen", "127"}});
    built = built
            && envelope.addText("ntpSyncInterval", choice.interval,
                                {{"type", "uint32"}, {"max", "10080"}, {"min", "30"}});
    // In NTP mode currentTimeText gives an empty text: the older protocol is sent an empty
    // currentTime element, the new one none.
    if (!newProtocol || choice.mode != NtpMode)
        built = built && envelope.addCdata("currentTime", currentTimeText(choice, now), {{"type", "string"}});
    if (newProtocol)
        built = built && envelope.addBool("currentTimeInAutoLocalTimeZone", true, {{"type", "boolean"}});
    if (built)
        body = envelope.text();
    return built;
}

void DeviceDatetimeDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_labelHeading->setGeometry(47, 5, 100, kDatetimeRowHeight);
    m_radioNtp->setGeometry(77, 36, 300, kDatetimeRowHeight);
    m_labelServer->setGeometry(378, 36, 120, kDatetimeRowHeight);
    m_editServer->setGeometry(499, 36, 200, kDatetimeRowHeight);
    m_labelInterval->setGeometry(709, 36, 150, kDatetimeRowHeight);
    // Read back after setGeometry, because a label's minimum width can make it wider than the 150
    // asked for. At 150 the field starts at 860 and the minutes label at 961.
    const int intervalWidth = m_labelInterval->width();
    m_editInterval->setGeometry(710 + intervalWidth, 36, 100, kDatetimeRowHeight);
    m_labelMinutes->setGeometry(811 + intervalWidth, 36, 100, kDatetimeRowHeight);
    m_radioPc->setGeometry(77, 76, 300, kDatetimeRowHeight);
    m_labelPcDate->setGeometry(378, 76, 120, kDatetimeRowHeight);
    // With a width of 120 the date field starts at 499, under the server field, the time label at
    // 709 and, with a label 150 wide, the time field at 860, in line with the row above.
    const int dateWidth = m_labelPcDate->width();
    m_editPcDate->setGeometry(379 + dateWidth, 76, 200, kDatetimeRowHeight);
    m_labelPcTime->setGeometry(589 + dateWidth, 76, 150, kDatetimeRowHeight);
    m_editPcTime->setGeometry(590 + dateWidth + m_labelPcTime->width(), 76, 100, kDatetimeRowHeight);
    m_radioManual->setGeometry(77, 116, zyn::buttonTextWidth(m_radioManual) + zyn::kTextButtonPadding,
                               kDatetimeRowHeight);
    m_labelManual->setGeometry(378, 116, 120, kDatetimeRowHeight);
    m_editDateTime->setGeometry(499, 116, 200, kDatetimeRowHeight);
    // Placed from the bottom edge: at the built height of 250 the button's top is at 212.
    m_btnSet->setGeometry(307, height() - 38, zyn::buttonTextWidth(m_btnSet) + zyn::kTextButtonPadding,
                          kDatetimeRowHeight);
}
