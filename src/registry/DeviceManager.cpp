/*
 * Keeps device records in two tables keyed by MAC, one for searched and one for manually probed
 * devices, and tells the installed listeners what changed. A record passes MAC parsing, the filter
 * and the address overrides before one locked step on its table decides between update, append and
 * refusal; the listener is called after that lock is released. Stored records are replaced, not
 * edited, so pointers handed out earlier stay valid snapshots. Settings are atomics, while
 * listeners, worker pointers, upgrade marks and logged MACs each have a mutex of their own.
 */
#include "registry/DeviceManager.h"
#include "registry/HttpCurl.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/StringUtil.h"

#include <utility>

namespace zyn {

namespace {

// Built before main (and on first use, should another static need it earlier).
[[maybe_unused]] DeviceManager& g_startupInstance = DeviceManager::instance();

} // namespace

// The HTTP library starts before the registry is whole: its TLS library then registers its exit
// handler first, and that handler runs after the registry's exit hook and destructor, which may
// wait for an operation still inside the library.
DeviceManager::DeviceManager()
{
    HttpCurl::globalInit();
}

DeviceManager::~DeviceManager()
{
    stopSearch();
    // A worker started by a post after the search stopped, and one that a stop left inside an
    // operation, end here (without limit), while the members their closures use still exist.
    std::vector<std::shared_ptr<MessageThread>> workers;
    {
        // The pointers are copied under the lock and stopped outside it: a closure that calls
        // worker() while its thread is being waited for would otherwise block on this mutex, and
        // the wait would not end.
        std::lock_guard<std::mutex> lock(m_workerMutex);
        workers = m_abandonedWorkers;
        workers.push_back(m_worker);
    }
    for (const auto& worker : workers)
        worker->stop();
}

// Returns a shared pointer, so the thread object stays alive for the caller even when stopWorker()
// swaps the member meanwhile.
std::shared_ptr<MessageThread> DeviceManager::worker() const
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    return m_worker;
}

void DeviceManager::stopWorker()
{
    const std::shared_ptr<MessageThread> running = worker();
    running->requestStop();
    // The join can take the whole limit of 3000 ms, so it runs without m_workerMutex; other
    // threads can still fetch the worker during the wait.
    if (running->join(kWorkerStopLimitMs))
        return;
    ZYN_LOGE("registry worker %d did not stop within %lld ms: left to end on its own", running->threadId(),
             static_cast<long long>(kWorkerStopLimitMs));
    std::lock_guard<std::mutex> lock(m_workerMutex);
    // Keeps a reference to the thread that is still running, so that the destructor can find it
    // and wait for its end.
    m_abandonedWorkers.push_back(running);
    // The lock was not held during the join, so another stop may have put in a fresh worker
    // already; only the one that failed to stop is replaced.
    if (m_worker == running)
        m_worker = std::make_shared<MessageThread>();
}

DeviceManager& DeviceManager::instance()
{
    // A function-local static is built on the first call, and the language makes concurrent first
    // calls wait for that one construction.
    static DeviceManager registry;
    return registry;
}

// ---- settings and listeners ---------------------------------------------------------------

template <class F>
std::shared_ptr<const F> DeviceManager::listener(const std::shared_ptr<const F>& slot) const
{
    // The slot is a reference to a member, so the copy itself must be made under the lock; the
    // caller then runs its copy without it.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return slot;
}

template <class F>
void DeviceManager::install(std::shared_ptr<const F>& slot, F fn)
{
    // An empty function becomes a null slot, so the callers only have to test the pointer. The
    // allocation is done before the lock is taken.
    std::shared_ptr<const F> next = fn ? std::make_shared<const F>(std::move(fn)) : nullptr;
    std::shared_ptr<const F> previous;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        previous = std::exchange(slot, std::move(next));
    }
    // `previous` is released here, outside the lock; a call under way keeps its own copy.
}

DeviceManager& DeviceManager::setFilter(Filter filter)
{
    install(m_filter, std::move(filter));
    return *this;
}

DeviceManager& DeviceManager::setAddedListener(AddedListener listener)
{
    install(m_added, std::move(listener));
    return *this;
}

DeviceManager& DeviceManager::setChangedListener(ChangedListener listener)
{
    install(m_changed, std::move(listener));
    return *this;
}

DeviceManager& DeviceManager::setRemovedListener(RemovedListener listener)
{
    install(m_removed, std::move(listener));
    return *this;
}

DeviceManager& DeviceManager::setSetReplyListener(SetReplyListener listener)
{
    install(m_setReply, std::move(listener));
    return *this;
}

DeviceManager& DeviceManager::setAutoSearchInterval(int seconds)
{
    m_autoSearchInterval.store(seconds);
    return *this;
}

DeviceManager& DeviceManager::setExtendedSearch(bool on)
{
    m_extendedSearch.store(on);
    return *this;
}

DeviceManager& DeviceManager::setManualMode(int mode)
{
    m_manualMode.store(mode);
    return *this;
}

// ---- notifications ------------------------------------------------------------------------

void DeviceManager::notifyAdded(const DeviceInfoPtr& device)
{
    // The local pointer owns the function for the length of the call, so a listener may even
    // replace itself from inside it.
    if (auto fn = listener(m_added))
        (*fn)(device);
}

void DeviceManager::notifyChanged(const DeviceInfoPtr& oldDevice, const DeviceInfoPtr& newDevice)
{
    if (auto fn = listener(m_changed))
        (*fn)(oldDevice, newDevice);
}

void DeviceManager::notifyRemoved(const DeviceInfoPtr& device)
{
    if (auto fn = listener(m_removed))
        (*fn)(device);
}

void DeviceManager::notifySetReply(const DeviceInfoPtr& device, int type)
{
    if (auto fn = listener(m_setReply))
        (*fn)(device, type);
}

// ---- tables -------------------------------------------------------------------------------

void DeviceManager::applyAddressOverrides(DeviceInfo& device, const MacAddress& mac)
{
    IniFile& ini = IniFile::programIni();
    const std::string before1 = device.ip1;
    const std::string before2 = device.ip2;
    std::string values[2][3];
    // The general section is read first and the device's own second, so the device's values win.
    // The second name uses the mac text as the record spells it, not a canonical form.
    const std::string sections[2] = {"Test", "Test." + device.mac};
    for (int s = 0; s < 2; ++s) {
        values[s][0] = ini.getString("DeviceIp", "", sections[s]);
        values[s][1] = ini.getString("DeviceIp1", "", sections[s]);
        values[s][2] = ini.getString("DeviceIp2", "", sections[s]);
        // DeviceIp sets both addresses, and the two specific keys then refine it. With DeviceIp A
        // in [Test] and only DeviceIp2 B in the device's section, the first pass gives A and A,
        // the second leaves ip1 at A and sets ip2 to B.
        if (!values[s][0].empty()) {
            device.ip1 = values[s][0];
            device.ip2 = values[s][0];
        }
        if (!values[s][1].empty())
            device.ip1 = values[s][1];
        if (!values[s][2].empty())
            device.ip2 = values[s][2];
    }

    // The exchange returns the old value, so exactly one caller logs the settings, even when
    // several threads add devices at once.
    if (!m_overridesLogged.exchange(true))
        ZYN_LOGI("address overrides read, [Test] DeviceIp: %s, DeviceIp1: %s, DeviceIp2: %s",
                 values[0][0].c_str(), values[0][1].c_str(), values[0][2].c_str());
    // Overrides that match the reported addresses return here, before the MAC is remembered, so a
    // later real change is still logged.
    if (device.ip1 == before1 && device.ip2 == before2)
        return;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_overrideLogMutex);
        // The insert reports true only for a MAC not yet in the set, which limits the message to
        // one per device; the logging itself happens after the lock is gone.
        first = m_overrideLoggedMacs.insert(mac).second;
    }
    if (first)
        ZYN_LOGI("address override, mac: %s, ip1: %s -> %s, ip2: %s -> %s", device.mac.c_str(),
                 before1.c_str(), device.ip1.c_str(), before2.c_str(), device.ip2.c_str());
}

bool DeviceManager::addDevice(std::shared_ptr<DeviceInfo> device, bool manual)
{
    if (!device || device->mac.empty())
        return false;
    const MacAddress mac = MacAddress::fromText(device->mac);
    if (!mac.isValid()) {
        ZYN_LOGW("record without a valid mac refused, mac: %.40s", device->mac.c_str());
        return false;
    }
    // The filter runs before the overrides and therefore judges the addresses as they were
    // reported. It also sees records with the all-zero MAC, which are refused just after it.
    if (auto filter = listener(m_filter); filter && (*filter)(device))
        return false;
    if (mac.isZero())
        return false;
    // This must come before the table comparison: the stored record carries the overridden
    // addresses, so an unmodified repeat would look different each time and trigger the changed
    // listener.
    applyAddressOverrides(*device, mac);

    const DeviceInfoPtr record = std::move(device);
    Table& t = table(manual);
    DeviceInfoPtr previous;
    int limit = 0;
    enum { Unchanged, Changed, Added, Refused } outcome = Unchanged;
    {
        // One step on the table: two calls for the same MAC cannot both append.
        std::lock_guard<const Mutex> lock(t);
        const auto put = t.replaceIf(
            mac, record,
            [](const DeviceInfoPtr& old, const DeviceInfoPtr& next) { return old->isDifferent(next); },
            previous);
        // When the result is neither Replaced nor Absent, the outcome keeps its initial value
        // Unchanged.
        if (put == Table::Put::Replaced) {
            outcome = Changed;
        } else if (put == Table::Put::Absent) {
            // The bound is read only for a new MAC (rare once the devices are known).
            if (!manual) {
                limit = IniFile::programIni().getInt("MaxDevices", kDefaultMaxSearchedDevices, "Search");
                // A setting of zero or below does not mean unlimited; it falls back to the default
                // bound.
                if (limit < 1)
                    limit = kDefaultMaxSearchedDevices;
            }
            // The size is tested before the append: with a limit of 3, a new device is accepted at
            // size 2 and refused at size 3. Known MACs were handled above, so a full table still
            // takes their updates.
            if (!manual && t.size() >= static_cast<size_t>(limit)) {
                outcome = Refused;
            } else {
                t.pushBack(record);
                outcome = Added;
            }
        }
    }

    switch (outcome) {
    // The switch runs after the table's lock is released, so a slow listener does not hold up
    // other users of the table.
    case Changed: notifyChanged(previous, record); break;
    case Added:
        // Outside the table's lock: no lock covers two containers. Marks a running reboot wait.
        m_rebootWatch.set(mac.text(), 1, false);
        // The reboot mark is set before this call, so a listener that looks at the watch already
        // finds it.
        notifyAdded(record);
        break;
    case Refused:
        if (!m_tableFullLogged.exchange(true))
            ZYN_LOGW("searched-device table full (%d devices), new devices are refused, mac: %s", limit,
                     record->mac.c_str());
        return false;
    case Unchanged: break;
    }
    // An unchanged repeat also counts as success; false is kept for records that were not
    // accepted.
    return true;
}

DeviceInfoPtr DeviceManager::removeDevice(const std::string& macText, bool manual)
{
    const MacAddress mac = MacAddress::fromText(macText);
    if (!mac.isValid())
        return nullptr;
    DeviceInfoPtr removed = table(manual).remove(mac);
    if (!removed)
        return nullptr;
    notifyRemoved(removed);
    return removed;
}

DeviceInfoPtr DeviceManager::getDevice(const std::string& macText) const
{
    const MacAddress mac = MacAddress::fromText(macText);
    if (!mac.isValid())
        return nullptr;
    // The result is a snapshot: a later update puts another record into the table, and this
    // pointer goes on showing the old values.
    return activeTable().find(mac);
}

DeviceInfoPtr DeviceManager::getDevice(const char* mac) const
{
    // Null is caught before the conversion, since building a std::string from it would be
    // undefined.
    if (!mac || !*mac)
        return nullptr;
    return getDevice(std::string(mac));
}

size_t DeviceManager::getDeviceCount() const
{
    return activeTable().size();
}

void DeviceManager::forEachDevice(const std::function<bool(const DeviceInfoPtr&)>& fn)
{
    // Calling an empty std::function would throw for each record, so the walk is skipped
    // altogether.
    if (fn)
        activeTable().forEach(fn);
}

DeviceManager::Table& DeviceManager::activeTable()
{
    return m_manualMode.load() ? m_manual : m_searched;
}

const DeviceManager::Table& DeviceManager::activeTable() const
{
    return m_manualMode.load() ? m_manual : m_searched;
}

DeviceManager::Table& DeviceManager::table(bool manual)
{
    return manual ? m_manual : m_searched;
}

bool DeviceManager::setRunningTime(const std::string& macText, int32_t runningTime)
{
    const MacAddress mac = MacAddress::fromText(macText);
    if (!mac.isValid())
        return false;
    // The table is chosen once, so the lookup and the replacement work on the same one even if the
    // manual mode changes in between.
    Table& t = activeTable();
    // Held from the lookup to the replacement: a newer record stored in between would otherwise be
    // overwritten by a copy of the older one.
    std::lock_guard<const Mutex> lock(t);
    const DeviceInfoPtr current = t.find(mac);
    if (!current)
        return false;
    if (current->runningTime == runningTime)
        return true;
    // Other threads may be reading the current record without a lock, so the new value goes into a
    // copy.
    auto copy = std::make_shared<DeviceInfo>(*current);
    copy->runningTime = runningTime;
    DeviceInfoPtr replaced;
    // No comparison function is passed, because the difference was established above.
    return t.replaceIf(mac, DeviceInfoPtr(std::move(copy)), nullptr, replaced) == Table::Put::Replaced;
}

void DeviceManager::markUpgrading(const std::string& macText)
{
    const MacAddress mac = MacAddress::fromText(macText);
    if (!mac.isValid())
        return;
    std::lock_guard<std::mutex> lock(m_upgradingMutex);
    // Marks are not counted: marking a device twice still takes a single unmark to clear it.
    m_upgrading.insert(mac);
}

void DeviceManager::unmarkUpgrading(const std::string& macText)
{
    const MacAddress mac = MacAddress::fromText(macText);
    std::lock_guard<std::mutex> lock(m_upgradingMutex);
    m_upgrading.erase(mac);
}

bool DeviceManager::isUpgrading(const std::string& macText) const
{
    const MacAddress mac = MacAddress::fromText(macText);
    if (!mac.isValid())
        return false;
    std::lock_guard<std::mutex> lock(m_upgradingMutex);
    return m_upgrading.count(mac) != 0;
}

} // namespace zyn
