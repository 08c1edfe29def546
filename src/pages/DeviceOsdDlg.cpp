/*
 * Shows one device's time stamp and channel name overlays and turns the state of the widgets into
 * a request body. loadConfig reads the settings on the loading thread and hands the reply to
 * applyConfig, which fills the widgets on the GUI thread; reset drops a pending read and shows the
 * built values. Two slots keep the dependent fields enabled in step with their boxes. The button
 * only emits a signal, and buildConfig takes the widgets as they stand when it is called.
 */
#include "pages/DeviceOsdDlg.h"

#include "common/QtText.h"
#include "common/XmlFields.h"
#include "pages/ConfigEnvelope.h"
#include "pages/PageHost.h"
#include "pages/PageLayout.h"
#include "pages/PageText.h"
#include "pages/PageThreads.h"
#include "pages/PageXml.h"
#include "registry/DeviceManager.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynComboBox.h"
#include "widgets/ZynLabel.h"
#include "widgets/ZynLineEdit.h"

namespace {

constexpr int kOsdRowHeight = 30;
// The combo shows these strings, readTime looks a reply's format up among them and buildConfig
// sends the chosen one, so they are protocol values and must not be translated. The first is the
// one showBuiltValues selects.
constexpr const char* kDateFormats[] = {"year-month-day", "month-day-year", "day-month-year"};

// A reply's switch: on exactly when it reads "true".
bool switchedOn(const std::string& text)
{
    return text == "true";
}

} // namespace

DeviceOsdDlg::DeviceOsdDlg(QWidget* parent) : QWidget(parent), m_host(zyn::pageHostOf(parent)), m_loader(this)
{
    setObjectName(QStringLiteral("DeviceOsdDlgClass"));
    // resizeEvent uses the widgets without a null check, so they must exist before the page gets a
    // size.
    buildWidgets();
    resize(1000, 207);
    // setChecked emits no clicked, so code that sets a box must call the matching slot itself, as
    // showBuiltValues and applyConfig do.
    connect(m_checkTimeStamp, &QAbstractButton::clicked, this, &DeviceOsdDlg::slot_checkTSClicked);
    connect(m_checkChannelName, &QAbstractButton::clicked, this, &DeviceOsdDlg::slot_checkDNClicked);
    connect(m_btnSet, &QAbstractButton::clicked, this, &DeviceOsdDlg::slot_btnSetClicked);
}

void DeviceOsdDlg::buildWidgets()
{
    using zyn::pageText;
    m_checkTimeStamp = new ZynCheckBox(pageText("IDCS_TIMESTAMP"), this);
    m_checkTimeStamp->setObjectName(QStringLiteral("checkTimeStamp"));
    m_labelDateFormat = new ZynLabel(pageText("IDCS_TIMESTAMP_DATEFORMAT"), this);
    m_labelDateFormat->setEnabled(false);
    m_comboDateFormat = new ZynComboBox(this);
    m_comboDateFormat->setObjectName(QStringLiteral("comboDateFormat"));
    for (const char* format : kDateFormats)
        m_comboDateFormat->addItem(QString::fromLatin1(format), QString::fromLatin1(format));
    m_comboDateFormat->setEnabled(false);
    m_checkChannelName = new ZynCheckBox(pageText("IDCS_DEVICENAME_SHOW"), this);
    m_checkChannelName->setObjectName(QStringLiteral("checkChannelName"));
    m_labelChannelName = new ZynLabel(pageText("IDCS_DEVICENAME"), this);
    m_labelChannelName->setEnabled(false);
    m_editChannelName = new ZynLineEdit(this);
    m_editChannelName->setObjectName(QStringLiteral("editChannelName"));
    m_editChannelName->setEnabled(false);
    m_btnSet = new ZynButton(pageText("IDCS_DEVICE_MUL_SET"), this);
    m_btnSet->setObjectName(QStringLiteral("btnSet"));
}

// Hides QWidget::setEnabled, which is not virtual: a call through a QWidget pointer skips the move
// to the GUI thread.
void DeviceOsdDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceOsdDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

void DeviceOsdDlg::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceOsdDlg::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset();
        return;
    }
    // The lambda runs off the GUI thread, so it touches no widget and takes the MAC and login from
    // the load. A failed read delivers nothing, so applyConfig never runs for it and the page
    // stays disabled.
    m_loader.start(m_host, mac, [](const zyn::PageLoad& load) {
        const zyn::PageReply reply = load.read([&](CMarkupSTL& doc) {
            return zyn::DeviceManager::instance().GetImageOsdConfig(load.mac(), load.user(), load.password(),
                                                                    doc);
        });
        if (reply)
            load.deliver(&DeviceOsdDlg::applyConfig, reply);
    });
}

void DeviceOsdDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceOsdDlg::reset))
        return;
    // Advancing comes first so that a reply still on its way counts as outdated and can neither
    // fill the page again nor enable it after the reset.
    m_loader.advance();
    showBuiltValues(); // a page greyed for want of a device shows none of the one loaded before
    QWidget::setEnabled(false);
}

void DeviceOsdDlg::showBuiltValues()
{
    m_checkTimeStamp->setChecked(false);
    m_comboDateFormat->setCurrentIndex(0);
    m_checkChannelName->setChecked(false);
    m_editChannelName->clear();
    slot_checkTSClicked();
    slot_checkDNClicked();
}

void DeviceOsdDlg::applyConfig(zyn::PageReply reply)
{
    if (zyn::repostToGui(this, &DeviceOsdDlg::applyConfig, reply))
        return;
    if (reply) {
        readTime(*reply);
        readChannelName(*reply);
    }
    // Run whatever the reply held: a missing switch leaves its box as it was, and the fields must
    // match the box in that case too.
    slot_checkTSClicked();
    slot_checkDNClicked();
    QWidget::setEnabled(m_loader.finish(m_host));
}

void DeviceOsdDlg::readTime(CMarkupSTL& reply)
{
    if (!zyn::enterXmlPath(reply, "config/imageOsd/time"))
        return;
    std::string text;
    if (zyn::xmlChildText(reply, text, "switch"))
        m_checkTimeStamp->setChecked(switchedOn(text));
    if (zyn::xmlChildText(reply, text, "dateFormat")) {
        // No match keeps the selection: index -1 would clear the combo and send an empty format.
        const int index = m_comboDateFormat->findData(toQString(text));
        if (index >= 0)
            m_comboDateFormat->setCurrentIndex(index);
    }
}

void DeviceOsdDlg::readChannelName(CMarkupSTL& reply)
{
    if (!zyn::enterXmlPath(reply, "config/imageOsd/channelName"))
        return;
    std::string text;
    if (zyn::xmlChildText(reply, text, "switch"))
        m_checkChannelName->setChecked(switchedOn(text));
    if (zyn::xmlChildText(reply, text, "name"))
        m_editChannelName->setText(toQString(text));
}

void DeviceOsdDlg::slot_checkTSClicked()
{
    const bool on = m_checkTimeStamp->isChecked();
    m_labelDateFormat->setEnabled(on);
    m_comboDateFormat->setEnabled(on);
}

void DeviceOsdDlg::slot_checkDNClicked()
{
    const bool on = m_checkChannelName->isChecked();
    m_labelChannelName->setEnabled(on);
    m_editChannelName->setEnabled(on);
}

void DeviceOsdDlg::slot_btnSetClicked()
{
    emit sig_setOsd();
}

bool DeviceOsdDlg::buildConfig(std::string& body) const
{
    // Cleared up front so that each false return leaves it empty. With the time stamp off and the
    // channel name on as "Gate 1", time gets only its switch, while channelName gets its switch
    // and the name.
    body.clear();
    const bool timeStamp = m_checkTimeStamp->isChecked();
    const bool channelName = m_checkChannelName->isChecked();
    if (channelName && m_editChannelName->text().isEmpty())
        return false;
    zyn::ConfigEnvelope envelope({{"dateFormat", {std::begin(kDateFormats), std::end(kDateFormats)}},
                                  {"osdOverlayType", {"TEXT", "IMAGE"}}});
    bool built =
        envelope.open("imageOsd/time") && envelope.addBool("switch", timeStamp, {{"type", "boolean"}});
    // Each step is chained to built, so after the first failure no further envelope call is made.
    // The format has to be added before close, while time is still the open element.
    if (timeStamp)
        built = built
                && envelope.addText("dateFormat", m_comboDateFormat->currentText().toStdString(),
                                    {{"type", "dateFormat"}});
    built = built && envelope.close() && envelope.open("channelName")
            && envelope.addBool("switch", channelName, {{"type", "boolean"}});
    // The name is free text, and CDATA lets characters such as & and < stand in it unescaped. It
    // cannot be empty here, because that case returned above.
    if (channelName)
        built =
            built && envelope.addCdata("name", m_editChannelName->text().toStdString(), {{"type", "string"}});
    if (built)
        body = envelope.text();
    return built;
}

void DeviceOsdDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each label spans under the widget to its right, which is drawn over it.
    m_checkTimeStamp->setGeometry(47, 10, 300, kOsdRowHeight);
    m_labelDateFormat->setGeometry(47, 40, 300, kOsdRowHeight);
    m_comboDateFormat->setGeometry(172, 40, 200, kOsdRowHeight);
    m_checkChannelName->setGeometry(47, 75, 300, kOsdRowHeight);
    m_labelChannelName->setGeometry(47, 105, 300, kOsdRowHeight);
    m_editChannelName->setGeometry(172, 105, 200, kOsdRowHeight);
    // Anchored to the bottom edge: at the initial height of 207 the button starts at 169 and ends
    // at 199, leaving 8 pixels below. Its width follows the translated text.
    m_btnSet->setGeometry(144, height() - 38, zyn::buttonTextWidth(m_btnSet) + zyn::kTextButtonPadding,
                          kOsdRowHeight);
}
