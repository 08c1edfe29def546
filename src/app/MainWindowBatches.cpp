// The batches that the configuration pages start: network, configuration and activation. None
// starts while another batch runs (refusedWhileBusy, before anything else); the network batches
// also wait for the requests other batches still have under way (refusedBesidePendingRequests).
#include "app/AddressRules.h"
#include "app/AppText.h"
#include "app/ConfigBatch.h"
#include "app/MainWindow.h"

#include "widgets/MsgBox.h"

#include <QHostAddress>

using zyn::batchCredentials;
using zyn::checkedDevices;

// The network batch: the page hands checked values; the range, the PC's own address and the
// address rules refuse the rest before anything is sent.
void MainWindow::slot_setIPv4(bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                              const QHostAddress& subnetMask, const QHostAddress& gateway)
{
    if (refusedBesidePendingRequests())
        return;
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
    if (refusedBesidePendingRequests())
        return;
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

// The configuration batches queue one request per accepted device on the registry's worker and
// return; each completion shows its result in the device's row. The video batch leaves the rows'
// statuses alone and refuses rows of different models before anything else.
void MainWindow::slot_codeParamConfig()
{
    if (refusedWhileBusy())
        return;
    QStringList macs;
    if (!zyn::checkedMacsOfOneModel(*this, macs))
        return;
    if (macs.isEmpty()) {
        showErrorBox(zyn::translated("IDCS_CHOOSE_DEVICE"));
        return;
    }
    std::string body;
    std::string user;
    std::string password;
    if (!zyn::videoBody(*m_videoPage, body) || !batchCredentials(*this, user, password))
        return;
    zyn::forEachConfigDevice(*this, macs, zyn::ConfigTargets::NotRecorders,
                             [&](const std::string& mac, const zyn::DeviceInfoPtr&) {
                                 zyn::DeviceManager::instance().SetVideoStreamConfig(
                                     mac, user, password, body,
                                     zyn::resultTo(*this, &MainWindow::onCodeParamResult));
                             });
}

// 0: the device password (refused when equal to the current one); 1: the ONVIF account.
void MainWindow::slot_pwdParamConfig(int kind)
{
    if (kind != 0 && kind != 1)
        return;
    if (refusedWhileBusy())
        return;
    std::string onvifUser;
    std::string newPassword;
    const bool given = kind == 0 ? zyn::newDevicePassword(*m_pwdPage, newPassword)
                                 : zyn::newOnvifAccount(*m_pwdPage, onvifUser, newPassword);
    QStringList macs;
    std::string user;
    std::string password;
    if (!given || !checkedDevices(*this, macs) || !batchCredentials(*this, user, password))
        return;
    if (kind == 0 && password == newPassword) {
        showErrorBox(zyn::translated("IDS_SameWithOldPassword"));
        return;
    }
    const bool onvif = zyn::onvifPasswordFollows();
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    zyn::forEachPasswordDevice(
        *this, macs, newPassword, [&](const std::string& mac, const zyn::DeviceInfoPtr&) {
            if (kind == 0)
                registry.ModifyUser(mac, user, password, newPassword, onvif,
                                    zyn::resultTo(*this, &MainWindow::onPwdResult));
            else
                registry.ModifyIntegrateUser(mac, user, password, onvifUser, newPassword,
                                             zyn::resultTo(*this, &MainWindow::onPwdResult));
        });
}

void MainWindow::slot_picParamConfig()
{
    if (refusedWhileBusy())
        return;
    std::string body;
    QStringList macs;
    std::string user;
    std::string password;
    if (!zyn::imageBody(*m_imagePage, body) || !checkedDevices(*this, macs)
        || !batchCredentials(*this, user, password))
        return;
    zyn::forEachConfigDevice(*this, macs, zyn::ConfigTargets::NotRecorders,
                             [&](const std::string& mac, const zyn::DeviceInfoPtr&) {
                                 zyn::DeviceManager::instance().SetImageConfig(
                                     mac, user, password, body,
                                     zyn::resultTo(*this, &MainWindow::onPicParamResult), 1);
                             });
}

void MainWindow::slot_setZoneConfig()
{
    if (refusedWhileBusy())
        return;
    const zyn::ProtocolBodies bodies = zyn::zoneBodies(*m_zonePage);
    QStringList macs;
    std::string user;
    std::string password;
    if (!checkedDevices(*this, macs) || !batchCredentials(*this, user, password))
        return;
    zyn::forEachTimeDevice(*this, macs, bodies, [&](const std::string& mac, const std::string& body) {
        zyn::DeviceManager::instance().SetDateAndTime(mac, user, password, body,
                                                      zyn::resultTo(*this, &MainWindow::onTimeResult));
    });
}

// The page's choice is read before the credentials dialog, as every page's values are: nothing
// that happens meanwhile (a rebuild that resets the page, say) changes what is sent. The bodies
// are built after it, so that a PC-time body carries the time of the send.
void MainWindow::slot_setDatetimeConfig()
{
    if (refusedWhileBusy())
        return;
    const DeviceDatetimeDlg::Choice choice = m_datetimePage->choice();
    QStringList macs;
    std::string user;
    std::string password;
    if (!checkedDevices(*this, macs) || !batchCredentials(*this, user, password))
        return;
    const zyn::ProtocolBodies bodies = zyn::datetimeBodies(choice);
    zyn::forEachTimeDevice(*this, macs, bodies, [&](const std::string& mac, const std::string& body) {
        zyn::DeviceManager::instance().SetDateAndTime(mac, user, password, body,
                                                      zyn::resultTo(*this, &MainWindow::onTimeResult));
    });
}

void MainWindow::slot_setOsd()
{
    if (refusedWhileBusy())
        return;
    std::string body;
    QStringList macs;
    std::string user;
    std::string password;
    if (!zyn::osdBody(*m_osdPage, body) || !checkedDevices(*this, macs)
        || !batchCredentials(*this, user, password))
        return;
    zyn::forEachConfigDevice(*this, macs, zyn::ConfigTargets::NotRecorders,
                             [&](const std::string& mac, const zyn::DeviceInfoPtr&) {
                                 zyn::DeviceManager::instance().SetImageOsdConfig(
                                     mac, user, password, body,
                                     zyn::resultTo(*this, &MainWindow::onOsdResult));
                             });
}

// No credentials re-entry: the devices have none yet.
void MainWindow::slot_btnActivatedClicked()
{
    if (refusedWhileBusy())
        return;
    QStringList macs;
    if (checkedDevices(*this, macs))
        startActivation(macs);
}
