// The batches' results in the device rows: the result handlers that the registry's completions,
// the workers and the recorders' path call from their own threads, and the texts they show.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include <QThread>

using zyn::translated;

namespace {

QString macText(const std::string& mac)
{
    // The size is passed along, so the conversion takes the string's whole length and does not
    // stop at a zero byte.
    return QString::fromUtf8(mac.data(), qsizetype(mac.size()));
}

} // namespace

// Tells a refused login (401) from every other failure: 500, say, falls to the default and gets
// the general failure text. showHttpResult asks only for statuses other than 200.
QString MainWindow::setResultText(int status)
{
    switch (status) {
    case 200: return translated("IDCS_SUCCESS_SET");
    case 401: return translated("IDCS_USERPWD_ERROR");
    default: return translated("IDCS_CONFIG_SET_FAIL");
    }
}

void MainWindow::showHttpResult(const std::string& mac, int status)
{
    // Off the GUI thread the call is handed over with its own copy of the MAC, since the caller's
    // string may be gone by then, and this pass ends; the second pass goes on to the row.
    if (zyn::hopToGui(this, [mac, status](MainWindow* w) { w->showHttpResult(mac, status); }))
        return;
    if (status == 200)
        setDeviceStatusSuccess(macText(mac), translated("IDCS_SUCCESS_SET"));
    else
        setDeviceStatusFail(macText(mac), setResultText(status));
}

// No handler reads the reply.
void MainWindow::onOsdResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&)
{
    showHttpResult(mac, status);
}

void MainWindow::onCodeParamResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&)
{
    showHttpResult(mac, status);
}

void MainWindow::onPicParamResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&)
{
    showHttpResult(mac, status);
}

void MainWindow::onTimeResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&)
{
    showHttpResult(mac, status);
}

void MainWindow::onPwdResult(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>&)
{
    // The closure copies the MAC and status for the same reason; showHttpResult still makes its
    // own thread check when it runs.
    if (QThread::currentThread() != thread()) {
        postClosure([this, mac, status] { showHttpResult(mac, status); });
        return;
    }
    showHttpResult(mac, status);
}

void MainWindow::showSetResult(const std::string& mac, int status)
{
    showHttpResult(mac, status);
}

void MainWindow::showSetResultV6(const std::string& mac, int status)
{
    showHttpResult(mac, status);
}

// Kept apart from showHttpResult because the codes differ: here 0 is success, which showHttpResult
// would show as a failure, and 200 would fail here.
void MainWindow::showRecorderSetResult(const std::string& mac, int code)
{
    if (zyn::hopToGui(this, [mac, code](MainWindow* w) { w->showRecorderSetResult(mac, code); }))
        return;
    if (code == 0)
        setDeviceStatusSuccess(macText(mac), translated("IDCS_SUCCESS_SET"));
    else
        setDeviceStatusFail(macText(mac), translated("IDCS_CONFIG_SET_FAIL"));
}
