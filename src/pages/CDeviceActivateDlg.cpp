#include "pages/CDeviceActivateDlg.h"

#include "pages/PageThreads.h"

CDeviceActivateDlg::CDeviceActivateDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CDeviceActivateDlgClass"));
    resize(1000, 207);
}

void CDeviceActivateDlg::setEnabled(bool enabled)
{
    if (zyn::repostToGui(this, &CDeviceActivateDlg::setEnabled, enabled))
        return;
    QWidget::setEnabled(enabled);
}

void CDeviceActivateDlg::setOnvifBoxVisible(bool visible)
{
    if (zyn::repostToGui(this, &CDeviceActivateDlg::setOnvifBoxVisible, visible))
        return;
    m_onvifBoxVisible = visible;
}
