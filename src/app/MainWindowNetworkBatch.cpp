// The network batch's workers: the ticked devices get DHCP or consecutive static addresses, one
// after the other, on dispatcher key 1. Recorders go through their web interface, every other
// device through its XML-over-HTTP interface.
#include "app/AddressRules.h"
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/RecorderNetwork.h"

#include "common/QtText.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"
#include "widgets/MsgBox.h"

#include <QHostAddress>

#include <strings.h>

// One run's counts: the devices that were sent a request, and the last refusal shown in a row.
struct MainWindow::NetBatchTally
{
    int sent = 0;
    QString lastRefusal;
};

namespace {

bool isRecorder(const zyn::DeviceInfo& device)
{
    return strcasecmp(device.productSeries.c_str(), "Zyn_NVR") == 0;
}

} // namespace

void MainWindow::setIPv4Worker(const QStringList& macs, const std::string& user, const std::string& password,
                               bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                               const QHostAddress& subnetMask, const QHostAddress& gateway)
{
    if (ThreadDispatcher::instance().postIfOtherThread(1, [=, this] {
            setIPv4Worker(macs, user, password, enabledDHCP, startIp, endIp, subnetMask, gateway);
        }))
        return;
    enterBatchBusy(false);
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    NetBatchTally tally;
    uint64_t next = startIp.toIPv4Address();
    for (const QString& macText : macs) {
        if (closing->load())
            return; // the window is going: no row to write, no box to show
        const std::string mac = macText.toStdString();
        const zyn::DeviceInfoPtr device = admitNetDevice(mac, tally);
        if (!device)
            continue;
        zyn::RecorderNetValues values{false, enabledDHCP, device->ip1, device->gateway, device->mask1, 0};
        if (!enabledDHCP) {
            const std::optional<uint32_t> address =
                zyn::nextHostAddress(next, endIp.toIPv4Address(), subnetMask.toIPv4Address());
            if (!address) {
                refuseNetDevice(mac, zyn::translated("IDCS_IP_RANGE_OVER"), tally);
                continue;
            }
            values.address = zyn::ipv4Text(*address);
            values.mask = zyn::ipv4Text(subnetMask.toIPv4Address());
            values.gateway = zyn::ipv4Text(gateway.toIPv4Address());
            if (values.address == values.mask || values.address == values.gateway) {
                refuseNetDevice(mac, zyn::translated("IDS_SameIPWithGateway"), tally);
                continue;
            }
        }
        setDeviceStatus(macText, QString(), zyn::translated("IDCS_SETTING"));
        ++tally.sent;
        const bool recorder = isRecorder(*device);
        const int result =
            recorder ? zyn::setRecorderNetwork(*device, user, password, values)
                     : registry.SetNetBasicConfig(mac, user, password, enabledDHCP, values.address,
                                                  values.mask, values.gateway, std::string(), std::string());
        if (closing->load())
            return; // the request outlasted the shutdown's wait for this job: the window may be gone
        if (recorder)
            showRecorderSetResult(mac, result);
        else
            showSetResult(mac, result);
    }
    leaveBatchBusy();
    endNetBatch(tally);
}

void MainWindow::setIPv6Worker(const QStringList& macs, const std::string& user, const std::string& password,
                               bool enabledDHCP, const QHostAddress& startIp, const QHostAddress& endIp,
                               int prefixLength, const QHostAddress& gateway)
{
    if (ThreadDispatcher::instance().postIfOtherThread(1, [=, this] {
            setIPv6Worker(macs, user, password, enabledDHCP, startIp, endIp, prefixLength, gateway);
        }))
        return;
    enterBatchBusy(false);
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    NetBatchTally tally;
    const uint32_t start32 = zyn::ipv6Low32(startIp);
    uint32_t n = 0;
    for (const QString& macText : macs) {
        if (closing->load())
            return;
        const std::string mac = macText.toStdString();
        const zyn::DeviceInfoPtr device = admitNetDevice(mac, tally);
        if (!device)
            continue;
        zyn::RecorderNetValues values{true, enabledDHCP, {}, {}, {}, prefixLength};
        if (!enabledDHCP) {
            values.address = zyn::ipv6TextAt(startIp, start32 + n++);
            values.gateway = gateway.toString().toLower().toStdString();
        }
        setDeviceStatus(macText, QString(), zyn::translated("IDCS_SETTING"));
        ++tally.sent;
        const bool recorder = isRecorder(*device);
        const int result = recorder ? zyn::setRecorderNetwork(*device, user, password, values)
                                    : registry.SetIPV6Config(mac, user, password, enabledDHCP, values.address,
                                                             prefixLength, values.gateway);
        if (closing->load())
            return; // as above
        if (recorder)
            showRecorderSetResult(mac, result);
        else
            showSetResultV6(mac, result);
    }
    leaveBatchBusy();
    endNetBatch(tally);
}

// A missing record fails the row; ONVIF devices (exact type text) and devices not activated are
// refused and their text kept for the end of the batch.
zyn::DeviceInfoPtr MainWindow::admitNetDevice(const std::string& mac, NetBatchTally& tally)
{
    zyn::DeviceInfoPtr device = zyn::DeviceManager::instance().getDevice(mac);
    if (!device) {
        setDeviceStatusFail(toQString(mac), zyn::translated("IDCS_CONFIG_SET_FAIL"));
        return nullptr;
    }
    if (device->productSeries == "ONVIF") {
        refuseNetDevice(mac, zyn::translated("IDCS_UNSUPPORTED_DEVICETYPE"), tally);
        return nullptr;
    }
    if (device->activated == 0) {
        refuseNetDevice(mac, zyn::translated("IDCS_DEVICE_NOT_ACTIVATED"), tally);
        return nullptr;
    }
    return device;
}

void MainWindow::refuseNetDevice(const std::string& mac, const QString& text, NetBatchTally& tally)
{
    tally.lastRefusal = text;
    setDeviceStatusFail(toQString(mac), text);
}

// When no device was sent a request, the last refusal is also told in a box: otherwise a batch
// over refused devices would end without a word beyond the rows.
void MainWindow::endNetBatch(const NetBatchTally& tally)
{
    if (tally.sent != 0 || tally.lastRefusal.isEmpty())
        return;
    const QString text = tally.lastRefusal;
    ThreadDispatcher::instance().postToMain([text] { showErrorBox(text); });
}
