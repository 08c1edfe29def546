#include "pages/DeviceSettingDlg.h"

#include "pages/PageThreads.h"

DeviceSettingDlg::DeviceSettingDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceSettingDlgClass"));
    resize(1000, 207);
}

void DeviceSettingDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &DeviceSettingDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}
