// The batches that the configuration pages start: network, configuration and activation.
#include "app/AddressRules.h"
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "widgets/MsgBox.h"

#include <QHostAddress>

namespace {

// The ticked devices' MACs (their statuses cleared); false, after saying so, when none is ticked.
bool checkedDevices(MainWindow& window, QStringList& macs)
{
    window.collectCheckedMacs(macs, true);
    if (!macs.isEmpty())
        return true;
    showErrorBox(zyn::translated("IDCS_CHOOSE_DEVICE"));
    return false;
}

// The confirmed credentials; false when the user gave none (cancelled, or an empty text: said).
bool batchCredentials(MainWindow& window, std::string& user, std::string& password)
{
    if (!window.getConfirmedUserPwd(user, password, true))
        return false;
    if (!user.empty() && !password.empty())
        return true;
    showErrorBox(zyn::translated("IDCS_USER_PWD_EMPTY"));
    return false;
}

} // namespace

// The network batch: the page hands checked values; the range, the PC's own address and the
// address rules refuse the rest before anything is sent.
void MainWindow::slot_setIPv4(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                              const QHostAddress& subnetMask, const QHostAddress& gateway)
{
    QStringList macs;
    if (!checkedDevices(*this, macs))
        return;
    if (!enabledDHCP) {
        const std::optional<uint32_t> pc = zyn::localAdapterIpv4();
        const char* fault = zyn::ipv4RangeFault(startIp.toIPv4Address(), endIp.toIPv4Address(),
                                                static_cast<size_t>(macs.size()), pc);
        if (fault) {
            QString text = zyn::translated(fault);
            if (pc)
                text.replace(QStringLiteral("%1"), QString::fromStdString(zyn::ipv4Text(*pc)));
            showErrorBox(text);
            return;
        }
        if (!checkIpMaskGatewayAddresses(startIp, subnetMask, gateway)
            || !checkIpMaskGatewayAddresses(endIp, subnetMask, gateway))
            return;
    }
    std::string user;
    std::string password;
    if (!batchCredentials(*this, user, password))
        return;
    enterBatchBusy(false);
    setIPv4Worker(macs, user, password, enabledDHCP, startIp, endIp, subnetMask, gateway);
}

void MainWindow::slot_setIPv6(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                              int prefixLength, const QHostAddress& gateway)
{
    QStringList macs;
    if (!checkedDevices(*this, macs))
        return;
    if (!enabledDHCP) {
        const auto isIpv6 = [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv6Protocol;
        };
        if (!isIpv6(startIp) || !isIpv6(endIp) || !isIpv6(gateway)) {
            showErrorBox(zyn::translated("IDS_InvalidIPv6"), this);
            return;
        }
        if (prefixLength < 1 || prefixLength > 128) {
            showErrorBox(zyn::translated("IDS_InvalidSubnetPrefixLength"), this);
            return;
        }
        if (const char* fault = zyn::ipv6RangeFault(zyn::ipv6Low32(startIp), zyn::ipv6Low32(endIp),
                                                    static_cast<size_t>(macs.size()))) {
            showErrorBox(zyn::translated(fault));
            return;
        }
    }
    std::string user;
    std::string password;
    if (!batchCredentials(*this, user, password))
        return;
    enterBatchBusy(false);
    setIPv6Worker(macs, user, password, enabledDHCP, startIp, endIp, prefixLength, gateway);
}

void MainWindow::slot_codeParamConfig()
{}

void MainWindow::slot_pwdParamConfig(int kind)
{}

void MainWindow::slot_picParamConfig()
{}

void MainWindow::slot_setZoneConfig()
{}

void MainWindow::slot_setDatetimeConfig()
{}

void MainWindow::slot_setOsd()
{}

// No credentials re-entry: the devices have none yet.
void MainWindow::slot_btnActivatedClicked()
{
    QStringList macs;
    if (checkedDevices(*this, macs))
        startActivation(macs);
}
