#include "pages/DeviceOsdDlg.h"

#include "pages/PageThreads.h"

DeviceOsdDlg::DeviceOsdDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceOsdDlgClass"));
    resize(1000, 207);
}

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
    m_calls << QStringLiteral("loadConfig ") + mac;
}

void DeviceOsdDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceOsdDlg::reset))
        return;
    m_calls << QStringLiteral("reset");
    QWidget::setEnabled(false);
}
