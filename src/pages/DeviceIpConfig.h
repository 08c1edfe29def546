#pragma once

#include <QHostAddress>
#include <QWidget>

#include <optional>

class IpAddrEdit;
class PortLineEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The IPv4 and IPv6 tabs of the network page. Each offers DHCP or a static range (start and end
// address, mask or prefix length, gateway), fills in the other fields while the start address is
// typed, checks the fields on "Set" and emits `set`; the main window's network batch does the
// rest. The forms are built in code under the object names the slots are connected by. Rejected
// input shows one error box (MsgBox::error with the translated key), moves the focus where the key
// points and emits nothing; no field is changed by a rejection. GUI thread only.

namespace zyn {

// The widgets both tabs share; the mask field differs (an address on IPv4, a number on IPv6).
struct IpConfigForm
{
    QRadioButton* enableDynamicIP = nullptr;
    QRadioButton* enableStaticIP = nullptr;
    QWidget* boxStaticIP = nullptr;
    QLabel* labelStartIPAddress = nullptr;
    QLabel* labelEndIPAddress = nullptr;
    QLabel* labelMask = nullptr; // labelSubnetMask or labelSubnetPrefixLength
    QLabel* labelGateway = nullptr;
    QPushButton* btnSet = nullptr;
};

} // namespace zyn

class DeviceIpV4Config final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceIpV4Config(QWidget* parent = nullptr);

signals:
    // With DHCP chosen the addresses are whatever the fields held (null when incomplete).
    void set(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
             const QHostAddress& subnetMask, const QHostAddress& gateway);

private slots:
    void on_enableStaticIP_toggled(bool checked);
    // Runs on every change of the start field, typed or written. While the start field holds the
    // focus, the end is judged against the end as it stood when the focus came, so the states the
    // start passes through while an address is typed leave nothing behind: the end follows the
    // address typed, as when it is typed into an empty field.
    void on_startIPAddress_textedited(const QString& text);
    void on_btnSet_clicked();

private:
    // False (after its box) when the static range cannot be sent.
    bool checkStaticFields(const QHostAddress& start, const QHostAddress& end, const QHostAddress& mask,
                           const QHostAddress& gateway);
    // Keeps the end field's text while the focus is in the start field.
    void followStartFocus(QWidget* old, QWidget* now);

    zyn::IpConfigForm m_form;
    std::optional<QString> m_endBeforeStartTyping; // the end when the start field took the focus
    IpAddrEdit* m_startIPAddress = nullptr;
    IpAddrEdit* m_endIPAddress = nullptr;
    IpAddrEdit* m_subnetMask = nullptr;
    IpAddrEdit* m_gateway = nullptr;
};

class DeviceIpV6Config final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceIpV6Config(QWidget* parent = nullptr);

    // True for text that parses as an address of protocol IPv6 ("12" parses as IPv4 and is not).
    static bool isIPv6(const QHostAddress& address);

signals:
    void set(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp, int subnetPrefixLength,
             const QHostAddress& gateway);

private slots:
    void on_enableStaticIP_toggled(bool checked);
    // Runs on the user's edits of the start field only.
    void on_startIPAddress_textEdited(const QString& text);
    void on_btnSet_clicked();

private:
    bool checkStaticFields(const QHostAddress& start, const QHostAddress& end, const QHostAddress& gateway,
                           int prefixLength);

    zyn::IpConfigForm m_form;
    QLineEdit* m_startIPAddress = nullptr;
    QLineEdit* m_endIPAddress = nullptr;
    PortLineEdit* m_subnetPrefixLength = nullptr;
    QLineEdit* m_gateway = nullptr;
};
