#pragma once

#include <QHostAddress>
#include <QWidget>

class DeviceIpV4Config;
class DeviceIpV6Config;
class QTabWidget;

// The network tab of the configuration toolbar: the IPv4 and IPv6 tabs in a tab widget, whose
// `set` signals it re-emits unchanged as setIPv4 and setIPv6 for the main window's network batch.
// Talks to no device and keeps nothing but its widgets. GUI thread only.
class DeviceNetworkConfig final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceNetworkConfig(QWidget* parent = nullptr);

signals:
    void setIPv4(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                 const QHostAddress& subnetMask, const QHostAddress& gateway);
    void setIPv6(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                 int subnetPrefixLength, const QHostAddress& gateway);

private slots:
    void on_tabIPv4_set(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                        const QHostAddress& subnetMask, const QHostAddress& gateway);
    void on_tabIPv6_set(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                        int subnetPrefixLength, const QHostAddress& gateway);

private:
    QTabWidget* m_tabWidget = nullptr;
    DeviceIpV4Config* m_tabIPv4 = nullptr;
    DeviceIpV6Config* m_tabIPv6 = nullptr;
};
