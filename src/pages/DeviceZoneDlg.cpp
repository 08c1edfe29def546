#include "pages/DeviceZoneDlg.h"

#include "pages/PageThreads.h"

DeviceZoneDlg::DeviceZoneDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceZoneDlgClass"));
    resize(1000, 207);
}

void DeviceZoneDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

void DeviceZoneDlg::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset();
        return;
    }
    m_calls << QStringLiteral("loadConfig ") + mac;
}

void DeviceZoneDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceZoneDlg::reset))
        return;
    m_calls << QStringLiteral("reset");
    QWidget::setEnabled(false);
}
