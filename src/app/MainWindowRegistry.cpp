// The registry's notifications and the hold-back of search results: in the first 5 seconds after
// the search start (or an adapter switch), and always on the manual page, rows change at once;
// later the auto page parks every notification by MAC and the refresh tick applies the registry's
// content of that moment. An adapter switch freezes the tree for 200 ms.
#include "app/DeviceRowWords.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"

#include "common/Log.h"
#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace {

// The longest stretch one flush of held-back notifications holds the GUI thread.
constexpr int kFlushSliceMs = 8;

MainWindow::Clock& clockSlot()
{
    static MainWindow::Clock clock;
    return clock;
}

// Devices of the vendor block 02:5A:00 whose fourth octet is 10 or above are not ours to list.
const QRegularExpression& filteredMacPattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("02:5A:00:[1-9A-F][0-9A-F]:[0-9A-F]{2}:[0-9A-F]{2}")));
    return pattern;
}

} // namespace

using zyn::hopToGui;

void MainWindow::setClock(Clock clock)
{
    clockSlot() = std::move(clock);
}

int64_t MainWindow::nowSeconds()
{
    const Clock& clock = clockSlot();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

bool MainWindow::isHeldBack() const
{
    return m_currentPage == AutoSearchPage && nowSeconds() - m_searchStartTime > 5;
}

// Runs on the registry's thread: touches no window state.
bool MainWindow::filterDevice(const zyn::DeviceInfoPtr& device)
{
    if (!device)
        return false;
    return filteredMacPattern().match(QString::fromStdString(device->mac).toUpper()).hasMatch();
}

void MainWindow::onDeviceAdded(const zyn::DeviceInfoPtr& device)
{
    if (hopToGui(this, [device](MainWindow* w) { w->onDeviceAdded(device); }) || !device
        || holdBehindRowWork([device](MainWindow* w) { w->onDeviceAdded(device); }))
        return;
    if (isHeldBack())
        parkDevice(device);
    else if (!m_frozen)
        addDeviceItem(device);
}

// Inside the window and on the manual page a change is applied at once, as an addition is, so
// that a re-probed manual device with a new address never keeps a stale row.
void MainWindow::onDeviceChanged(const zyn::DeviceInfoPtr& oldDevice, const zyn::DeviceInfoPtr& newDevice)
{
    if (hopToGui(this, [oldDevice, newDevice](MainWindow* w) { w->onDeviceChanged(oldDevice, newDevice); })
        || !newDevice || holdBehindRowWork([oldDevice, newDevice](MainWindow* w) {
               w->onDeviceChanged(oldDevice, newDevice);
           }))
        return;
    if (isHeldBack())
        parkDevice(newDevice);
    else if (!m_frozen)
        addDeviceItem(newDevice);
}

void MainWindow::onDeviceRemoved(const zyn::DeviceInfoPtr& device)
{
    if (hopToGui(this, [device](MainWindow* w) { w->onDeviceRemoved(device); }) || !device
        || holdBehindRowWork([device](MainWindow* w) { w->onDeviceRemoved(device); }))
        return;
    if (isHeldBack())
        parkDevice(device);
    else if (!m_frozen && !isUpgradingMac(device->mac))
        removeDeviceRow(device);
}

void MainWindow::parkDevice(const zyn::DeviceInfoPtr& device)
{
    m_pendingDevices[device->mac] = {device, true};
    m_pendingMacs.insert(device->mac);
}

// The tick visits the parked notifications only, so that it costs per changed device; a flush of
// all applies every entry again.
void MainWindow::flushPendingDevices(bool all)
{
    if (hopToGui(this, [all](MainWindow* w) { w->flushPendingDevices(all); }))
        return;
    if (all) {
        DeviceRowWords words;
        for (auto& [mac, entry] : m_pendingDevices) {
            if (m_frozen)
                return;
            if (applyPending(mac, entry, words))
                m_pendingMacs.erase(mac);
        }
        return;
    }
    flushParkedFrom({});
}

// In MAC order from `from` on, for one slice of the GUI thread's time; the rest follows in a later
// turn of the event loop, after the events that waited meanwhile.
void MainWindow::flushParkedFrom(const std::string& from)
{
    m_flushParkedLater = false;
    if (rowsAwaitRebuild()) { // the rows change once that is done, not under a rebuild's parts
        m_flushParkedAfterRowWork = true;
        return;
    }
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushSliceMs);
    DeviceRowWords words;
    for (auto next = m_pendingMacs.lower_bound(from); next != m_pendingMacs.end() && !m_frozen;) {
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            m_flushParkedLater = true;
            QTimer::singleShot(0, this, [this, mac = *next] { flushParkedFrom(mac); });
            return;
        }
        const auto entry = m_pendingDevices.find(*next);
        if (entry != m_pendingDevices.end() && !applyPending(entry->first, entry->second, words))
            ++next;
        else
            next = m_pendingMacs.erase(next);
    }
}

// False when the entry stays pending (a device being upgraded keeps its row).
bool MainWindow::applyPending(const std::string& mac, PendingDevice& entry, DeviceRowWords& words)
{
    if (const zyn::DeviceInfoPtr current = zyn::DeviceManager::instance().getDevice(mac)) {
        addDeviceItem(current, words);
    } else if (!isUpgradingMac(mac)) {
        removeDeviceRow(entry.device);
    } else {
        return false;
    }
    entry.pending = false;
    return true;
}

void MainWindow::slot_timeout()
{
    if (++m_ageTick >= 60) {
        m_ageTick = 0;
        ageUpTimes();
    }
    ++m_refreshTick;
    if (m_refreshTick < m_refreshInterval || m_autoRefreshDisabled)
        return;
    m_refreshTick = 0;
    if (m_currentPage == AutoSearchPage)
        flushPendingDevices(false);
}

// The side panel sends the adapter's name (empty: every adapter); the registry's search library
// takes a name or an address.
void MainWindow::slot_switchNetworkAdapter(const QString& adapter)
{
    m_frozen = true;
    m_searchStartTime = nowSeconds();
    const QByteArray name = adapter.toUtf8();
    if (zyn::DeviceManager::instance().setNetworkAdapter(name.constData()) != 0)
        ZYN_LOGW("network adapter not switched: %.64s", name.constData());
    QTimer::singleShot(200, this, &MainWindow::slot_stopRefreshTimeout);
}

void MainWindow::slot_stopRefreshTimeout()
{
    m_frozen = false;
    flushPendingDevices(true);
    on_btnRefresh_clicked();
}
