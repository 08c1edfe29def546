#include "pages/DeviceDatetimeDlg.h"

#include "pages/PageThreads.h"

DeviceDatetimeDlg::DeviceDatetimeDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceDatetimeDlgClass"));
    resize(1000, 250);
}

void DeviceDatetimeDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::setEnabled, enabled))
        return;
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
    m_calls << QStringLiteral("loadConfig ") + mac;
}

void DeviceDatetimeDlg::reset()
{
    if (zyn::repostToGui(this, &DeviceDatetimeDlg::reset))
        return;
    m_calls << QStringLiteral("reset");
    QWidget::setEnabled(false);
}
