/*
 * Holds the IPv4 and IPv6 forms in one tab widget and forwards what they ask for: the constructor
 * builds and names both, Qt's connection by name ties each form's set signal to a slot here, and
 * that slot emits setIPv4 or setIPv6 with the same arguments.
 */
#include "pages/DeviceNetworkConfig.h"

#include "pages/DeviceIpConfig.h"
#include "pages/PageText.h"

#include <QTabWidget>
#include <QVBoxLayout>

DeviceNetworkConfig::DeviceNetworkConfig(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceNetworkConfigClass"));
    resize(600, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_tabIPv4 = new DeviceIpV4Config;
    m_tabIPv4->setObjectName(QStringLiteral("tabIPv4"));
    m_tabIPv6 = new DeviceIpV6Config;
    m_tabIPv6->setObjectName(QStringLiteral("tabIPv6"));
    m_tabWidget->addTab(m_tabIPv4, zyn::pageText("IDS_IPv4"));
    m_tabWidget->addTab(m_tabIPv6, zyn::pageText("IDS_IPv6"));
    layout->addWidget(m_tabWidget);
    m_tabWidget->setCurrentIndex(0);
    // Must come after addTab, since only objects already below this page are searched.
    // on_tabIPv4_set is matched to the child named tabIPv4; changing one name alone still compiles
    // but loses the connection.
    QMetaObject::connectSlotsByName(this);
}

void DeviceNetworkConfig::on_tabIPv4_set(bool enabledDHCP, const QHostAddress& startIp,
                                         const QHostAddress& endIp, const QHostAddress& subnetMask,
                                         const QHostAddress& gateway)
{
    emit setIPv4(enabledDHCP, startIp, endIp, subnetMask, gateway);
}

void DeviceNetworkConfig::on_tabIPv6_set(bool enabledDHCP, const QHostAddress& startIp,
                                         const QHostAddress& endIp, int subnetPrefixLength,
                                         const QHostAddress& gateway)
{
    emit setIPv6(enabledDHCP, startIp, endIp, subnetPrefixLength, gateway);
}
