// Stand-ins for the batch frame's result handlers of the network batch, until the frame's own
// land: the row's icon and text from the HTTP status or the recorder's result.
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/QtText.h"

namespace {

QString httpResultKey(int status)
{
    if (status == 200)
        return zyn::translated("IDCS_SUCCESS_SET");
    return zyn::translated(status == 401 ? "IDCS_USERPWD_ERROR" : "IDCS_CONFIG_SET_FAIL");
}

} // namespace

void MainWindow::showSetResult(const std::string& mac, int status)
{
    if (status == 200)
        setDeviceStatusSuccess(toQString(mac), httpResultKey(status));
    else
        setDeviceStatusFail(toQString(mac), httpResultKey(status));
}

void MainWindow::showSetResultV6(const std::string& mac, int status)
{
    showSetResult(mac, status);
}

void MainWindow::showRecorderSetResult(const std::string& mac, int result)
{
    if (result == 0)
        setDeviceStatusSuccess(toQString(mac), zyn::translated("IDCS_SUCCESS_SET"));
    else
        setDeviceStatusFail(toQString(mac), zyn::translated("IDCS_CONFIG_SET_FAIL"));
}
