/*
 * Two settings pages, one for IPv4 and one for IPv6, where the user picks automatic addressing or
 * types a start address, end address, mask or prefix length, and gateway. The constructors create
 * the input fields and hand them to a shared builder, which lays out the form; slots are then
 * connected by object name. Editing the start address derives values for other fields, while an
 * end address that is not below the start is kept. The set button reads the fields, checks them
 * when automatic addressing is off, and emits set for the code outside to act on.
 */
#include "pages/DeviceIpConfig.h"

#include "pages/PageText.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/MsgBox.h"
#include "widgets/WidgetHelpers.h"
#include "widgets/ZynLineEdit.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QVBoxLayout>
#include <QtEndian>

#include <array>
#include <utility>

namespace zyn {
namespace {

constexpr int kFieldHeight = 30;
constexpr int kSetIndent = 200;
constexpr int kLabelMinimum = 50;
constexpr int kLabelMargin = 10;
// Lets hex digits and colons through and checks no structure, so text like ":::" can still be
// typed; the set button therefore parses the address again. Dotted endings and scope suffixes
// cannot be typed.
constexpr const char* kIPv6Pattern = "[A-Fa-f0-9:]+$";

QLabel* makeLabel(QWidget* parent, const char* objectName, const char* key)
{
    auto* label = new QLabel(pageText(key), parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// Each pair of labels (start and end, mask or prefix length and gateway) gets the pair's width.
void alignLabelPairs(const IpConfigForm& form)
{
    for (const auto& pair : {std::pair{form.labelStartIPAddress, form.labelEndIPAddress},
                             std::pair{form.labelMask, form.labelGateway}}) {
        const int width = maxLabelWidth(kLabelMinimum, kLabelMargin, {pair.first, pair.second});
        pair.first->setFixedWidth(width);
        pair.second->setFixedWidth(width);
    }
}

// The two choices, the box of the four rows (fields given by the page) and the "Set" row.
// `fields` are start, end, mask or prefix length, gateway.
IpConfigForm buildForm(QWidget* page, const char* maskLabelName, const char* maskKey,
                       const std::array<QWidget*, 4>& fields)
{
    IpConfigForm form;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);

    auto* choices = new QHBoxLayout;
    form.enableDynamicIP = new QRadioButton(pageText("IDCS_IP_AUTO"), page);
    form.enableDynamicIP->setObjectName(QStringLiteral("enableDynamicIP"));
    form.enableStaticIP = new QRadioButton(pageText("IDCS_IP_MANUAL"), page);
    form.enableStaticIP->setObjectName(QStringLiteral("enableStaticIP"));
    choices->addWidget(form.enableDynamicIP);
    choices->addWidget(form.enableStaticIP);
    choices->addStretch();
    layout->addLayout(choices);

    // The four rows sit in a widget of their own so that one setEnabled call on it switches all
    // the labels and fields together.
    form.boxStaticIP = new QWidget(page);
    form.boxStaticIP->setObjectName(QStringLiteral("boxStaticIP"));
    form.boxStaticIP->setMinimumHeight(80);
    auto* grid = new QGridLayout(form.boxStaticIP);
    grid->setContentsMargins(0, 0, 0, 0);
    form.labelStartIPAddress = makeLabel(form.boxStaticIP, "labelStartIPAddress", "IDCS_IP_START");
    form.labelEndIPAddress = makeLabel(form.boxStaticIP, "labelEndIPAddress", "IDCS_IP_END");
    form.labelMask = makeLabel(form.boxStaticIP, maskLabelName, maskKey);
    form.labelGateway = makeLabel(form.boxStaticIP, "labelGateway", "IDCS_DEVICE_GETWAY");
    const std::array<QLabel*, 4> labels = {form.labelStartIPAddress, form.labelEndIPAddress, form.labelMask,
                                           form.labelGateway};
    for (int i = 0; i < 4; ++i) {
        // The fields arrive without a parent. Parenting them to the box gives it ownership and
        // places them below the page, where connectSlotsByName looks for them.
        fields[i]->setParent(form.boxStaticIP);
        // Two label and field pairs per row: index 3, the gateway, gives row 1, label column 2 and
        // field column 3.
        grid->addWidget(labels[i], i / 2, (i % 2) * 2);
        grid->addWidget(fields[i], i / 2, (i % 2) * 2 + 1);
    }
    // Column 4 holds nothing and takes the spare width, which keeps the pairs together on the
    // left.
    grid->setColumnStretch(4, 1);
    layout->addWidget(form.boxStaticIP);

    auto* setRow = new QHBoxLayout;
    setRow->addSpacing(kSetIndent);
    form.btnSet = new QPushButton(pageText("IDCS_DEVICE_MUL_SET"), page);
    form.btnSet->setObjectName(QStringLiteral("btnSet"));
    setRow->addWidget(form.btnSet);
    setRow->addStretch();
    layout->addLayout(setRow);
    layout->addStretch();

    // Both radio buttons have the page as parent, so checking this one leaves the other unchecked.
    // No slot is connected yet, so each constructor applies the enabled state itself.
    form.enableStaticIP->setChecked(true);
    alignLabelPairs(form);
    return form;
}

void showError(const char* key)
{
    MsgBox::error(pageText(key), QString(), MsgBox::Ok | MsgBox::Close);
}

// The error box, then the focus to the field (none: the focus stays); always false.
bool refuse(const char* key, QWidget* focus)
{
    showError(key);
    if (focus)
        focus->setFocus();
    return false;
}

IpAddrEdit* makeIPv4Field(const char* objectName)
{
    auto* field = new IpAddrEdit;
    field->setObjectName(QLatin1String(objectName));
    field->setFixedSize(200, kFieldHeight);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    return field;
}

// Puts the dotted text back octet by octet, empty octets included (setText takes whole addresses
// only).
void writeOctets(IpAddrEdit* field, const QString& dotted)
{
    const QStringList octets = dotted.split(QLatin1Char('.'));
    // Text with fewer than four parts clears the remaining octets, so nothing of the field's
    // former content survives.
    for (int i = 0; i < 4; ++i)
        field->part(i)->setText(i < octets.size() ? octets[i] : QString());
}

// Four non-empty dotted parts, the last not "255": what a start or end address must be.
bool isUsableHost(const QHostAddress& address)
{
    const QStringList parts = address.toString().split(QLatin1Char('.'));
    if (parts.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (parts[i].isEmpty())
            return false;
    }
    return parts[3] != QLatin1String("255");
}

// The mask of the address class of the first octet, or the key of the box that refuses it.
struct ClassMask
{
    // Exactly one of the two pointers is set, so a caller that has ruled out errorKey may use
    // mask.
    const char* mask;
    const char* errorKey;
};

ClassMask classMask(int firstOctet)
{
    if (firstOctet <= 126)
        return {"255.0.0.0", nullptr};
    if (firstOctet == 127)
        return {nullptr, "IDCS_ERROR_USE_LOOPBACK"};
    if (firstOctet <= 191)
        return {"255.255.0.0", nullptr};
    if (firstOctet <= 223)
        return {"255.255.255.0", nullptr};
    return {nullptr, "IDCS_ERROR_IP_ROUTE_INVALID"};
}

// Takes an existing field instead of creating one, so plain line edits and the prefix length field
// get the same look.
QLineEdit* makeIPv6Field(QLineEdit* field, const char* objectName)
{
    field->setObjectName(QLatin1String(objectName));
    field->setMinimumWidth(200);
    field->setMaximumWidth(380);
    field->setFixedHeight(kFieldHeight);
    field->setContextMenuPolicy(Qt::DefaultContextMenu);
    return field;
}

// The validator is a child of the field and is deleted with it.
void setIPv6Validator(QLineEdit* field)
{
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kIPv6Pattern)), field));
}

// The last four bytes of an IPv6 address as one unsigned big-endian number.
quint32 low32(const QHostAddress& address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // Address bytes are in network order, so they are converted before comparing: an address
    // ending in ::1:2 gives 0x00010002, which is 65538.
    return qFromBigEndian<quint32>(&bytes.c[12]);
}

} // namespace
} // namespace zyn

// ---- IPv4 -----------------------------------------------------------------------------------

DeviceIpV4Config::DeviceIpV4Config(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceIpV4ConfigClass"));
    m_startIPAddress = zyn::makeIPv4Field("startIPAddress");
    m_endIPAddress = zyn::makeIPv4Field("endIPAddress");
    m_subnetMask = zyn::makeIPv4Field("subnetMask");
    m_gateway = zyn::makeIPv4Field("gateway");
    m_form = zyn::buildForm(this, "labelSubnetMask", "IDCS_DEVICE_MASK",
                            {m_startIPAddress, m_endIPAddress, m_subnetMask, m_gateway});
    // Must follow buildForm: the slots are matched by object name among the page's descendants,
    // and the fields become descendants there.
    QMetaObject::connectSlotsByName(this);
    on_enableStaticIP_toggled(m_form.enableStaticIP->isChecked());
    // The signal reports focus changes in the whole application, so the slot itself picks out
    // those that enter or leave the start field.
    connect(qApp, &QApplication::focusChanged, this, &DeviceIpV4Config::followStartFocus);
}

// Remembers the end address when focus enters the start field and forgets it when focus leaves.
// Moving between the octets of the start field counts as neither, so the remembered text lasts for
// the whole edit.
void DeviceIpV4Config::followStartFocus(QWidget* old, QWidget* now)
{
    const bool was = old && m_startIPAddress->isAncestorOf(old);
    const bool is = now && m_startIPAddress->isAncestorOf(now);
    if (is && !was)
        m_endBeforeStartTyping = m_endIPAddress->text();
    else if (was && !is)
        m_endBeforeStartTyping.reset();
}

void DeviceIpV4Config::on_enableStaticIP_toggled(bool checked)
{
    m_form.boxStaticIP->setEnabled(checked);
}

void DeviceIpV4Config::on_startIPAddress_textedited(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0].isEmpty())
        return;
    // Checked before the other octets are required, so a refused first octet such as 127 is
    // reported while the rest is still empty.
    const zyn::ClassMask chosen = zyn::classMask(parts[0].toInt(nullptr, 10));
    if (chosen.errorKey) {
        zyn::showError(chosen.errorKey);
        return;
    }
    if (parts[1].isEmpty() || parts[2].isEmpty() || parts[3].isEmpty())
        return;
    const QString head = parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.') + parts[2];
    const QString endBefore = m_endBeforeStartTyping.value_or(m_endIPAddress->text());
    // An empty or incomplete end reads as the null address, whose value is 0.
    const quint32 end = zyn::ipv4FromDecimalText(endBefore).toIPv4Address();
    const quint32 start = zyn::ipv4FromDecimalText(text).toIPv4Address();
    if (end < start)
        m_endIPAddress->setText(head + QLatin1String(".254"));
    else if (m_endIPAddress->text() != endBefore)
        zyn::writeOctets(m_endIPAddress, endBefore);
    m_subnetMask->setText(QLatin1String(chosen.mask));
    m_gateway->setText(head + QLatin1String(".1"));
}

void DeviceIpV4Config::on_btnSet_clicked()
{
    const bool dhcp = m_form.enableDynamicIP->isChecked();
    const QHostAddress start = zyn::ipv4FromDecimalText(m_startIPAddress->text());
    const QHostAddress end = zyn::ipv4FromDecimalText(m_endIPAddress->text());
    const QHostAddress mask = zyn::ipv4FromDecimalText(m_subnetMask->text());
    const QHostAddress gateway = zyn::ipv4FromDecimalText(m_gateway->text());
    // With automatic addressing the fields are emitted unchecked, so the addresses may be null.
    if (!dhcp && !checkStaticFields(start, end, mask, gateway))
        return;
    emit set(dhcp, start, end, mask, gateway);
}

bool DeviceIpV4Config::checkStaticFields(const QHostAddress& start, const QHostAddress& end,
                                         const QHostAddress& mask, const QHostAddress& gateway)
{
    if (!zyn::isUsableHost(start))
        return zyn::refuse("IDCS_ERROR_IP_INVALID", m_startIPAddress);
    if (!zyn::isUsableHost(end))
        return zyn::refuse("IDCS_ERROR_IP_INVALID", m_endIPAddress);
    for (const QHostAddress* address : {&start, &end, &mask, &gateway}) {
        if (address->toIPv4Address() == 0)
            return zyn::refuse("IDCS_INCOMPLETE_INFO", nullptr);
    }
    return true;
}

// ---- IPv6 -----------------------------------------------------------------------------------

DeviceIpV6Config::DeviceIpV6Config(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceIpV6ConfigClass"));
    m_startIPAddress = zyn::makeIPv6Field(new QLineEdit, "startIPAddress");
    m_endIPAddress = zyn::makeIPv6Field(new QLineEdit, "endIPAddress");
    m_gateway = zyn::makeIPv6Field(new QLineEdit, "gateway");
    // The port field's validator: digits only, and a complete number above the top cannot be typed.
    m_subnetPrefixLength = new PortLineEdit;
    m_subnetPrefixLength->setRange(1, 128);
    zyn::makeIPv6Field(m_subnetPrefixLength, "subnetPrefixLength");
    for (QLineEdit* field : {m_startIPAddress, m_endIPAddress, m_gateway})
        zyn::setIPv6Validator(field);
    m_subnetPrefixLength->setText(QStringLiteral("64"));
    m_form = zyn::buildForm(this, "labelSubnetPrefixLength", "IDS_SubnetPrefixLength",
                            {m_startIPAddress, m_endIPAddress, m_subnetPrefixLength, m_gateway});
    QMetaObject::connectSlotsByName(this);
    on_enableStaticIP_toggled(m_form.enableStaticIP->isChecked());
}

// Text that does not parse gives a null address, whose protocol is not IPv6, so this also rejects
// empty and half-typed input.
bool DeviceIpV6Config::isIPv6(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

void DeviceIpV6Config::on_enableStaticIP_toggled(bool checked)
{
    m_form.boxStaticIP->setEnabled(checked);
}

void DeviceIpV6Config::on_startIPAddress_textEdited(const QString& text)
{
    // Until the typed text parses as a whole IPv6 address, the other fields are left alone.
    const QHostAddress start(m_startIPAddress->text());
    if (!isIPv6(start))
        return;
    // Keeps everything up to and including the last colon: 2001:db8::5 gives 2001:db8::, hence the
    // end 2001:db8::ffff and the gateway 2001:db8::1. A valid IPv6 text contains a colon, so the
    // search succeeds.
    const QString prefix = text.left(text.lastIndexOf(QLatin1Char(':')) + 1);
    const QHostAddress end(m_endIPAddress->text());
    if (!isIPv6(end) || zyn::low32(end) < zyn::low32(start))
        m_endIPAddress->setText(prefix + QLatin1String("ffff"));
    m_gateway->setText(prefix + QLatin1Char('1'));
}

void DeviceIpV6Config::on_btnSet_clicked()
{
    const bool dhcp = m_form.enableDynamicIP->isChecked();
    const QHostAddress start(m_startIPAddress->text());
    const QHostAddress end(m_endIPAddress->text());
    const QHostAddress gateway(m_gateway->text());
    // An empty field converts to 0, which the range check in checkStaticFields refuses.
    const int prefixLength = m_subnetPrefixLength->text().toInt(nullptr, 10);
    if (!dhcp && !checkStaticFields(start, end, gateway, prefixLength))
        return;
    emit set(dhcp, start, end, prefixLength, gateway);
}

bool DeviceIpV6Config::checkStaticFields(const QHostAddress& start, const QHostAddress& end,
                                         const QHostAddress& gateway, int prefixLength)
{
    // Fields are tested one at a time and the first failure ends the check, so the user sees one
    // box and the focus goes to the field it concerns.
    if (!isIPv6(start))
        return zyn::refuse("IDS_InvalidIPv6", m_startIPAddress);
    if (!isIPv6(end))
        return zyn::refuse("IDS_InvalidIPv6", m_endIPAddress);
    if (!isIPv6(gateway))
        return zyn::refuse("IDS_InvalidIPv6", m_gateway);
    if (prefixLength < 1 || prefixLength > 128)
        return zyn::refuse("IDS_InvalidSubnetPrefixLength", m_subnetPrefixLength);
    return true;
}
