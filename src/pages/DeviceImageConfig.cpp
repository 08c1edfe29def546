#include "pages/DeviceImageConfig.h"

#include "pages/PageThreads.h"

DeviceImageConfig::DeviceImageConfig(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceImageConfigClass"));
    resize(1000, 207);
}

void DeviceImageConfig::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceImageConfig::setEnabled, enabled))
        return;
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
    m_calls << QStringLiteral("loadConfig ") + mac;
}

void DeviceImageConfig::reset()
{
    if (zyn::repostToGui(this, &DeviceImageConfig::reset))
        return;
    m_calls << QStringLiteral("reset");
    QWidget::setEnabled(false);
}
