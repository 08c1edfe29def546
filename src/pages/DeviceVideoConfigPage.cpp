#include "pages/DeviceVideoConfigPage.h"

#include "pages/PageThreads.h"

DeviceVideoConfigPage::DeviceVideoConfigPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceVideoConfigPageClass"));
    resize(1000, 207);
}

void DeviceVideoConfigPage::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

void DeviceVideoConfigPage::loadConfig(const QString& mac)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::loadConfig, mac))
        return;
    if (mac.isEmpty()) {
        reset(2);
        return;
    }
    m_calls << QStringLiteral("loadConfig ") + mac;
}

void DeviceVideoConfigPage::reset(int rows)
{
    if (zyn::repostToGui(this, &DeviceVideoConfigPage::reset, rows))
        return;
    m_calls << QStringLiteral("reset %1").arg(rows);
    QWidget::setEnabled(false);
}
