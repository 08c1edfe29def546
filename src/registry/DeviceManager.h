#pragma once

#include "common/LockedContainers.h"
#include "common/MacAddress.h"
#include "common/MessageThread.h"
#include "common/TickTimer.h"
#include "registry/DeviceInfo.h"
#include "registry/DeviceTable.h"
#include "registry/NetDeviceConnect.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class CMarkupSTL;
class DeviceApi;

namespace zyn {

// The process-wide device registry: the table of devices found by the multicast search and the
// table of manually probed devices, the listener functions told of added, changed and removed
// records, lookups by MAC in the table that the shown page selects, and the driver of the
// device-search library.
//
// Listener functions run on the thread that added or removed the record (the search library's
// thread, a probe worker, ...), outside every registry lock; a listener replaced while another
// thread calls it finishes the call with the function it started with.
class DeviceManager
{
public:
    // Records in insertion order with an index by MAC (constant-time lookups).
    using Table = DeviceTable;
    using Filter = std::function<bool(const DeviceInfoPtr&)>;
    using AddedListener = std::function<void(const DeviceInfoPtr&)>;
    using ChangedListener =
        std::function<void(const DeviceInfoPtr& oldDevice, const DeviceInfoPtr& newDevice)>;
    using RemovedListener = std::function<void(const DeviceInfoPtr&)>;
    using SetReplyListener = std::function<void(const DeviceInfoPtr&, int type)>;

    // Search flags handed to the library at start.
    static constexpr int kSearchFlags = 32;
    static constexpr int kExtendedSearchFlag = 64;
    // The bound of the searched-device table: setting [Search] MaxDevices.
    static constexpr int kDefaultMaxSearchedDevices = 50000;

    // Tests build registries of their own; the program uses instance(). Starts the HTTP library
    // first, so that its exit work runs after the registry's own (see DeviceManager.cpp).
    DeviceManager();
    // Stops the search, then releases the members.
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The process-wide registry, built before main and destroyed at exit.
    static DeviceManager& instance();

    // ---- settings and listeners (each returns the registry, so calls chain) ----
    DeviceManager& setFilter(Filter filter);
    DeviceManager& setAddedListener(AddedListener listener);
    DeviceManager& setChangedListener(ChangedListener listener);
    DeviceManager& setRemovedListener(RemovedListener listener);
    DeviceManager& setSetReplyListener(SetReplyListener listener);
    DeviceManager& setAutoSearchInterval(int seconds);
    int autoSearchInterval() const { return m_autoSearchInterval.load(); }
    DeviceManager& setExtendedSearch(bool on);
    bool extendedSearch() const { return m_extendedSearch.load(); }
    // 0: lookups use the searched-device table and search reports are handled; non-zero: the
    // manual-device table is used and every search report is dropped.
    DeviceManager& setManualMode(int mode);
    int manualMode() const { return m_manualMode.load(); }

    // ---- tables ----
    // Inserts or updates the record in the table the selector names (false searched, true
    // manual). False for a null record, an empty MAC or a text that is no MAC (MacAddress's
    // forms), a record the filter rejects, the all-zero MAC, or a new MAC beyond the searched
    // table's bound. Records are keyed by MacAddress: letter case and separator do not matter,
    // and the record keeps its mac text as given. The address overrides ([Test] and
    // [Test.<mac>] DeviceIp, DeviceIp1, DeviceIp2) change the record first. A new MAC calls the
    // added function, a differing record the changed function, an unchanged repeat nothing.
    bool addDevice(std::shared_ptr<DeviceInfo> device, bool manual);
    // Removes the record of that MAC from the chosen table and calls the removed function with
    // it; empty when there was none or the text is no MAC.
    DeviceInfoPtr removeDevice(const std::string& mac, bool manual);
    // The record of that MAC in the active table; empty for an empty or null text or one that is
    // no MAC (no lock is taken then).
    DeviceInfoPtr getDevice(const std::string& mac) const;
    DeviceInfoPtr getDevice(const char* mac) const;
    size_t getDeviceCount() const;
    // Calls fn with every record of the active table in order, under the table's lock, until it
    // returns false; an exception for one record is swallowed and the walk goes on.
    void forEachDevice(const std::function<bool(const DeviceInfoPtr&)>& fn);
    Table& activeTable();
    Table& table(bool manual);

    // Sets the running time of the device in the active table: the table takes a copy of the
    // record with the new value (holders of the old record see no change). No listener is
    // called. False when the MAC is not there.
    bool setRunningTime(const std::string& mac, int32_t runningTime);

    // The devices being upgraded, by MAC (a text that is no MAC is never marked).
    void markUpgrading(const std::string& mac);
    void unmarkUpgrading(const std::string& mac);
    bool isUpgrading(const std::string& mac) const;

    // Canonical MAC text (MacAddress::text(): upper case, ':') -> 0 while a reboot wait or a
    // RebootWatch runs, 1 once the MAC was added again.
    LockedMap<std::string, int32_t>& rebootWatch() { return m_rebootWatch; }

    // ---- the devices' HTTP interface ----
    // A DeviceApi for one device, built per call with one address, the credentials and a
    // per-request time-out (0 or less: the HTTP client's own). By MAC: the record of the active
    // table (none gives null). By record: its ip2 when set and not "0.0.0.0", else ip1; its
    // httpPort and https flag. By address: no MAC, HTTPS off unless given.
    std::shared_ptr<DeviceApi> getDeviceApi(const std::string& mac, const std::string& user,
                                            const std::string& password, int timeoutMs) const;
    static std::shared_ptr<DeviceApi> getDeviceApi(const DeviceInfoPtr& device, const std::string& user,
                                                   const std::string& password, int timeoutMs);
    static std::shared_ptr<DeviceApi> getDeviceApi(const std::string& user, const std::string& password,
                                                   const std::string& address, int port, int timeoutMs);
    static std::shared_ptr<DeviceApi> getDeviceApi(const std::string& user, const std::string& password,
                                                   const std::string& address, int port, bool https,
                                                   int timeoutMs);

    // Milliseconds without a byte moved after which the builders' DeviceApi objects give up an
    // untimed post (the SD-card format); 0 or less: the HTTP client's setting ([CONFIG]
    // HttpStallTimeout). Process-wide, for every registry.
    static void setStallLimitOverride(int milliseconds);
    static int stallLimitOverride();

    // ---- device operations ----
    // Each builds its own DeviceApi for the device of that MAC in the active table, with the
    // given credentials, sends its request(s) on the calling thread and returns the HTTP status
    // of the (last) answer: 200 success, 401 wrong credentials, any other status a failure, -1
    // when the MAC has no record or no answer came. The record's ip2 is addressed when it is set
    // and not "0.0.0.0", else ip1, with no probe and no fallback. Reply documents receive any
    // answer's body (error statuses included); bodies are posted as given. No operation changes
    // a record or calls a listener; no lock is held while a request runs.
    int GetDeviceInfo(const std::string& mac, const std::string& user, const std::string& password,
                      CMarkupSTL& reply);
    // Sends no credentials, whatever the device's are.
    int GetLoadInfo(const std::string& mac, CMarkupSTL& reply);
    int GetStreamCaps(const std::string& mac, const std::string& user, const std::string& password,
                      CMarkupSTL& reply);
    int GetVideoStreamConfig(const std::string& mac, const std::string& user, const std::string& password,
                             CMarkupSTL& reply);
    int SetVideoStreamConfig(const std::string& mac, const std::string& user, const std::string& password,
                             const std::string& body, CMarkupSTL& reply);
    int GetSpecialProtocolProduct(const std::string& mac, const std::string& user,
                                  const std::string& password, CMarkupSTL& reply);
    int GetBitRateLists(const std::string& mac, const std::string& user, const std::string& password,
                        int streamId, const std::string& resolution, const std::string& encodeType,
                        CMarkupSTL& reply);
    // "GetImageConfigEx/<channel>"; when that answers with anything but 200 or 401, the plain
    // "GetImageConfig" and its status.
    int GetImageConfig(const std::string& mac, const std::string& user, const std::string& password,
                       CMarkupSTL& reply, int channel);
    // "SetImageConfig/<channel>", with the same fallback to "SetImageConfig".
    int SetImageConfig(const std::string& mac, const std::string& user, const std::string& password,
                       const std::string& body, CMarkupSTL& reply, int channel);
    int GetImageOsdConfig(const std::string& mac, const std::string& user, const std::string& password,
                          CMarkupSTL& reply);
    int SetImageOsdConfig(const std::string& mac, const std::string& user, const std::string& password,
                          const std::string& body, CMarkupSTL& reply);
    int GetDateAndTime(const std::string& mac, const std::string& user, const std::string& password,
                       CMarkupSTL& reply);
    int SetDateAndTime(const std::string& mac, const std::string& user, const std::string& password,
                       const std::string& body, CMarkupSTL& reply);
    int GetSecurityQuestion(const std::string& mac, const std::string& user, const std::string& password,
                            CMarkupSTL& reply);
    int SetSecurityQuestion(const std::string& mac, const std::string& user, const std::string& password,
                            const std::string& body, CMarkupSTL& reply);
    int ImportFacConf(const std::string& mac, const std::string& user, const std::string& password,
                      const std::string& body);
    // Reads the device's network settings, edits them and posts them back (20 s per request).
    int SetNetBasicConfig(const std::string& mac, const std::string& user, const std::string& password,
                          bool dhcp, const std::string& address, const std::string& mask,
                          const std::string& gateway, const std::string& dns1, const std::string& dns2);
    int SetIPV6Config(const std::string& mac, const std::string& user, const std::string& password, bool dhcp,
                      const std::string& address, int prefixLength, const std::string& gateway);
    // New-protocol devices (isNewVersionDevice): "RestoreFactorySettings" with the password's
    // MD5; older ones: "LoadDefault" keeping the device's items.
    int loadDefault(const std::string& mac, const std::string& user, const std::string& password);

    // The retry loops: each try looks the record up again; a try without a record or an answer
    // is repeated 300 ms later until `totalMs` has passed (0 or less: one try). The first answer
    // of any status ends the loop and is returned.
    //
    // Activation without credentials; an empty password sends nothing, so it gives -1 after
    // about the total.
    int activateDevice(const std::string& mac, const std::string& newPassword, bool onvif,
                       const std::string& onvifUser, int totalMs);
    // Sets the device's clock to this computer's.
    int synchronizePCDateTime(const std::string& mac, const std::string& user, const std::string& password,
                              int totalMs);
    // Reads the card's status (the retry loop bounds only this phase): no card support, "no
    // card" or "popup" give 200 untouched; "uninit" is read again up to 10 times, 500 ms apart;
    // "normal" is formatted without a time-out (bounded by the stall limit), then polled up to
    // 120 times, 500 ms apart, for "normal" or "formated", and popped up: 200. Anything else -1.
    int formatSDCard(const std::string& mac, const std::string& user, const std::string& password,
                     int totalMs);
    // Every device passes: true, also for a MAC without a record.
    bool checkDevice(const std::string& mac, const std::string& user, const std::string& password);

    // User and password changes; each returns the answer's HTTP status (-1 when nothing was
    // sent) and loads the answer into reply.
    int ModifyPassword(const std::string& mac, const std::string& user, const std::string& password,
                       const std::string& newPassword, CMarkupSTL& reply);
    int ModifyUser(const std::string& mac, const std::string& user, const std::string& password,
                   const std::string& newPassword, bool onvif, CMarkupSTL& reply);
    int ModifyIntegrateUser(const std::string& mac, const std::string& user, const std::string& password,
                            const std::string& userToChange, const std::string& newPassword,
                            CMarkupSTL& reply);

    // ---- manual devices (probe of one address over HTTP) ----
    // Asks the address for "GetLoadInfo" (without credentials) and "GetDeviceInfo" (with them,
    // only once the first reply proved a device of ours) and hands a fresh record to the manual
    // table: 0 then, whatever the table makes of it (a reply without "mac" gives a record it
    // refuses). -1 on every failure: no answer, not ours, wrong credentials, another status, a
    // recorder. The MAC argument is not used. Blocks for up to two 5 s requests.
    int RefreshManualDevice(const std::string& mac, const std::string& address, int port, bool https,
                            const std::string& user, const std::string& password);

    // ---- asynchronous forms ----
    // Each copies its arguments and the completion into a closure for the registry's worker
    // (started on demand) and returns at once. The worker runs the closures one at a time in
    // posting order: the synchronous operation above, then the completion, on the worker thread
    // (it must not touch widgets nor wait for work posted to this worker). Reply forms hand the
    // completion a reply document of their own. Guarded forms (marked) post nothing when the
    // completion is empty; the others send anyway and call the completion only when it is set.
    // Closures still queued when the search stops never run: they get no completion.
    using ReplyCallback =
        std::function<void(const std::string& mac, int status, const std::shared_ptr<CMarkupSTL>& reply)>;
    using StatusCallback = std::function<void(const std::string& mac, int status)>;
    using SentCallback = std::function<void(const std::string& mac, bool sent)>;
    using ResultCallback = std::function<void(bool result)>;

    void GetDeviceInfo(const std::string& mac, const std::string& user, const std::string& password,
                       ReplyCallback done); // guarded
    void activateDevice(const std::string& mac, const std::string& newPassword, bool onvif,
                        const std::string& onvifUser, int totalMs, StatusCallback done);
    void checkDevice(const std::string& mac, const std::string& user, const std::string& password,
                     ResultCallback done); // guarded
    void ModifyPassword(const std::string& mac, const std::string& user, const std::string& password,
                        const std::string& newPassword, ReplyCallback done); // guarded
    // The password chain, on one reply document: with `onvif`, ModifyIntegrateUser of the login
    // user first (anything but 200 ends the chain); then ModifyUser, and ModifyPassword when that
    // was not 200. The completion gets the last status. Guarded.
    void ModifyUser(const std::string& mac, const std::string& user, const std::string& password,
                    const std::string& newPassword, bool onvif, ReplyCallback done);
    void ModifyIntegrateUser(const std::string& mac, const std::string& user, const std::string& password,
                             const std::string& userToChange, const std::string& newPassword,
                             ReplyCallback done); // guarded
    void GetStreamCaps(const std::string& mac, const std::string& user, const std::string& password,
                       ReplyCallback done); // guarded
    void GetVideoStreamConfig(const std::string& mac, const std::string& user, const std::string& password,
                              ReplyCallback done); // guarded
    void SetVideoStreamConfig(const std::string& mac, const std::string& user, const std::string& password,
                              const std::string& body, ReplyCallback done);
    void GetBitRateLists(const std::string& mac, const std::string& user, const std::string& password,
                         int streamId, const std::string& resolution, const std::string& encodeType,
                         ReplyCallback done); // guarded
    void GetImageConfig(const std::string& mac, const std::string& user, const std::string& password,
                        ReplyCallback done, int channel); // guarded
    void SetImageConfig(const std::string& mac, const std::string& user, const std::string& password,
                        const std::string& body, ReplyCallback done, int channel);
    void GetImageOsdConfig(const std::string& mac, const std::string& user, const std::string& password,
                           ReplyCallback done); // guarded
    void SetImageOsdConfig(const std::string& mac, const std::string& user, const std::string& password,
                           const std::string& body, ReplyCallback done);
    void GetDateAndTime(const std::string& mac, const std::string& user, const std::string& password,
                        ReplyCallback done); // guarded
    void SetDateAndTime(const std::string& mac, const std::string& user, const std::string& password,
                        const std::string& body, ReplyCallback done);
    void GetSecurityQuestion(const std::string& mac, const std::string& user, const std::string& password,
                             ReplyCallback done); // guarded
    void SetSecurityQuestion(const std::string& mac, const std::string& user, const std::string& password,
                             const std::string& body, ReplyCallback done);
    void formatSDCard(const std::string& mac, const std::string& user, const std::string& password,
                      StatusCallback done, int totalMs);
    void loadDefault(const std::string& mac, const std::string& user, const std::string& password,
                     StatusCallback done);
    void SetNetBasicConfig(const std::string& mac, const std::string& user, const std::string& password,
                           bool dhcp, const std::string& address, const std::string& mask,
                           const std::string& gateway, const std::string& dns1, const std::string& dns2,
                           StatusCallback done);
    void SetIPV6Config(const std::string& mac, const std::string& user, const std::string& password,
                       bool dhcp, const std::string& address, int prefixLength, const std::string& gateway,
                       StatusCallback done);

    // ---- search-library set commands, reachability probes and waits ----
    // The set commands go out through the device-search library, addressed by MAC; each returns
    // whether the library sent it (the device's answer arrives later as a set reply, types 10001
    // to 10003). The library signs a command's `password` attribute instead of sending it.
    //
    // Restore defaults: the MAC with every ':' removed must be twelve hex digits (either case).
    bool restoreFactorySettings(const std::string& mac);
    // Network settings ("searchSetIP") of a device of the active table (false, nothing sent, when
    // it is not there). Empty texts and 0 ports are left out of the command.
    bool setNetworkConfig(const std::string& mac, const std::string& password, const std::string& address,
                          const std::string& mask, const std::string& gateway, uint16_t dataPort,
                          uint16_t httpPort, bool dhcp);
    // Telnet on or off ("searchSetTelnet"); sent also for a MAC missing from the table.
    bool switchTelnet(const std::string& mac, const std::string& password, bool on);
    // Asynchronous forms (see above): unguarded; the vector forms report once per entry, in
    // order (a null record as an empty MAC, not sent), and an empty vector never.
    void setNetworkConfig(const std::string& mac, const std::string& password, const std::string& address,
                          const std::string& mask, const std::string& gateway, uint16_t dataPort,
                          uint16_t httpPort, bool dhcp, ResultCallback done);
    void restoreFactorySettings(const std::string& mac, SentCallback done);
    void restoreFactorySettings(const std::vector<std::string>& macs, SentCallback done);
    void restoreFactorySettings(const std::vector<DeviceInfoPtr>& devices, SentCallback done);

    // TCP reachability: true when a connection to the IPv4 address (network byte order) and port
    // completes within the time-out (at least 1 ms). Never throws; any failure is false.
    static bool probeTcp(uint32_t address, uint16_t port, int timeoutMs);
    // The same for a dotted text; false for null, empty or unreadable text.
    static bool probeTcpText(const char* address, uint16_t port, int timeoutMs);
    static bool probeTcpText(const std::string& address, uint16_t port, int timeoutMs);
    // Which of a device's addresses to use: ip1 when ip2 is empty or "0.0.0.0"; else ip2 when
    // preferSecond is set (no probe), when ip2 answers on the port, or when ip1 does not (200 ms
    // probes); else ip1.
    static std::string pickAddress(const std::string& ip1, const std::string& ip2, uint16_t port,
                                   bool preferSecond);
    // pickAddress of the record's addresses; port 0 is its dataPort. Empty for a null record.
    static std::string getReachableIp(const DeviceInfoPtr& device, uint16_t port, bool preferSecond);
    // "http://host/", "https://host/" (httpPort 443) or "http://host:port/" for the device of the
    // active table; host is ip1 unless ip2 is set and ip1 does not answer on httpPort. Empty for
    // an unknown device or a null text. The record's https flag plays no part.
    std::string getWebUrl(const std::string& mac) const;
    std::string getWebUrl(const char* mac) const;

    // Waits: each blocks the calling thread, polls `cancel` (may be empty; true ends the wait
    // with false) and takes only the table locks of its lookups. Program settings [CONFIG]
    // replace the time-outs when above 0: WaitDeviceOfflineTimeout (ms), WaitIp2ChangeTimeout
    // (s, default 60), WaitRebootTimeout (s).
    using CancelPredicate = std::function<bool()>;
    // Probes pickAddress(ip1, ip2, port, true) once a second; true once every probe failed for
    // offlineMs (0 or less: the first failure), false when timeoutMs passes first.
    static bool WaitDeviceOffline(const std::string& ip1, const std::string& ip2, uint16_t port,
                                  int offlineMs, int timeoutMs, const CancelPredicate& cancel);
    // The record's addresses and dataPort; false for a null record.
    static bool WaitDeviceOffline(const DeviceInfoPtr& device, int offlineMs, int timeoutMs,
                                  const CancelPredicate& cancel);
    // The record of the active table; true when there is none.
    bool waitDeviceOffline(const std::string& mac, int offlineMs, int timeoutMs,
                           const CancelPredicate& cancel);
    // True once no other record of the active table has the device's ip2 (followed every 500 ms);
    // a device without a second address clashes with nothing. False for an unknown device.
    bool waitDeviceIp2Change(const std::string& mac, int timeoutSeconds, const CancelPredicate& cancel);

    // Follows one device through a restart from the moment it is made (the upgrade makes it when
    // the device has taken the last block, before the device may go away), so a return that ends
    // before a wait starts still counts. Holds a rebootWatch() entry while it lives; one thread
    // uses it (the waits below take it by reference).
    //
    // The restart is told by the device's boot time, which only a restart renews: the watch notes
    // the boot time of the searched table's record when it is made, or, when that table has no
    // record then (dropped a moment ago), the one the caller gives from its own copy. cameBack() is true once the
    // MAC was appended to a table again (gone, then found) after the watch was made AND the
    // searched record then carries another boot time. A device listed again with the boot time
    // noted (one that missed a few search passes while it still runs, a responder that paused) has
    // not come back yet; its restart later counts, also when the search then only updates its
    // record. An update alone (the device never dropped) never counts. With no boot time noted
    // (no searched record, or one of firmware that sends none: -1), any such append counts.
    //
    // The manual table's records carry no boot time (the HTTP probe reports none): there the
    // watch tells a restart by the device having been seen gone, a silence that a restart gives:
    // probes of the waits below that found no answer (noteGone()), made since the watch was made
    // and spanning kGoneSilenceMs or more from the first to the last, with no answer between them
    // (an answer, noteAnswer(), starts the count again). A lost SYN, a refused connect or a slow
    // answer (a device that stops answering for a moment while it still writes its flash) is not
    // one. Once seen gone, the device stays so for the watch.
    class RebootWatch final
    {
    public:
        // The span of failed probes, with no answer between, that counts the device gone.
        static constexpr uint32_t kGoneSilenceMs = 2000;
        // Made with this, the watch notes no boot time whatever the tables hold: any return counts.
        struct AnyReturn
        {};

        // The MAC in any form MacAddress reads (a text that is no MAC: upper-cased); the boot time
        // of a record the caller holds from before the restart (-1: none).
        RebootWatch(DeviceManager& registry, const std::string& mac, int32_t bootTime = -1);
        RebootWatch(DeviceManager& registry, const std::string& mac, AnyReturn);
        ~RebootWatch();
        RebootWatch(const RebootWatch&) = delete;
        RebootWatch& operator=(const RebootWatch&) = delete;

        // The MAC was appended to a table again since the watch was made (whatever its boot time).
        bool marked() const;
        // Back from a restart, as told above.
        bool cameBack() const;
        // The boot time noted when the watch was made; -1 when none.
        int32_t bootTime() const { return m_bootTime; }
        // A probe found the device silent; one that answered.
        void noteGone();
        void noteAnswer() { m_silent = false; }
        // Seen gone, as told above.
        bool seenGone() const { return m_gone; }
        const std::string& mac() const { return m_mac; } // the canonical text

    private:
        DeviceManager& m_registry;
        std::string m_mac;
        int32_t m_bootTime = -1;
        bool m_silent = false; // the last probe noted found no answer
        TickTimer m_silence; // since the first failed probe of the current silence
        bool m_gone = false;
    };
    // WaitDeviceOffline of the record that also ends, true, once the watch tells the device came
    // back (logged as such, not as cancelled): a return means it was away. Each probe is noted on
    // the watch (noteGone() or noteAnswer()). False for a null record.
    static bool WaitDeviceOffline(const DeviceInfoPtr& device, RebootWatch& watch, int offlineMs,
                                  int timeoutMs, const CancelPredicate& cancel);
    // True when the MAC is appended to a table again (gone, then found) during the wait; an
    // update of a record does not count, nor does the boot time. Holds a rebootWatch() entry only
    // while it runs.
    bool waitDeviceReboot(const std::string& mac, int timeoutSeconds, const CancelPredicate& cancel);
    // The same on a watch made earlier: true once watch.cameBack(), also when it came back before
    // this call.
    bool waitDeviceReboot(const RebootWatch& watch, int timeoutSeconds, const CancelPredicate& cancel);
    // The device of the active table probed over HTTP (RefreshManualDevice on its ip1, httpPort
    // and https flag, every 100 ms): true once a probe succeeds. False for an unknown device.
    bool waitManualDeviceReboot(const std::string& mac, const std::string& user, const std::string& password,
                                int timeoutSeconds, const CancelPredicate& cancel);
    // The same on a watch made earlier: a probe's answer counts only once the device was seen
    // gone since the watch was made (watch.seenGone(), the probes of this wait noted too) or
    // watch.cameBack(); a device that still answers is probed once a second meanwhile.
    bool waitManualDeviceReboot(RebootWatch& watch, const std::string& user, const std::string& password,
                                int timeoutSeconds, const CancelPredicate& cancel);

    // ---- the device-search library ----
    // Starts the socket layer, the worker thread (without waiting) and the library. Always true.
    bool startSearch();
    // When started: stops the worker, quits the library, releases the socket layer. The worker's
    // join is bounded by kWorkerStopLimitMs: a worker still inside an operation then (a device
    // that does not answer) is logged and left to end on its own (closures queued behind it never
    // run), and the next post starts a fresh worker. Must not be called on the worker thread.
    void stopSearch();
    static constexpr int64_t kWorkerStopLimitMs = 3000;
    bool isSearchStarted() const { return m_searchStarted.load(); }
    bool initSearch();
    void quitSearch();
    // On: false when the interval is below 1, else starts the periodic search. Off: stops it.
    bool enableAutoSearch(bool on);
    // One immediate pass, after clearing the library's known devices when asked. Always true.
    bool manualSearch(bool clear);
    int setNetworkAdapter(const char* adapter);
    // The names of the adapters the search may use: [Search] Interfaces of the program settings
    // when set (comma-separated, blanks around a name dropped), else the search's own list; empty
    // admits every adapter.
    static std::vector<std::string> searchInterfaces();
    int isAutoSearchEnabled();

    // The library's result callback; `user` is the registry.
    static void searchCallback(const char* mac, int type, const char* xml, void* user);
    // Handles one report completely on the calling thread.
    void onSearchResult(const char* mac, int type, const char* xml);
    // A new record from a "multicastSearchResult" document, its mac the given text; empty when
    // the text is null, not XML or has another root.
    static std::shared_ptr<DeviceInfo> parseSearchResult(const char* mac, const char* xml);

    // ---- notifications (on the calling thread, outside every lock) ----
    void notifyAdded(const DeviceInfoPtr& device);
    void notifyChanged(const DeviceInfoPtr& oldDevice, const DeviceInfoPtr& newDevice);
    void notifyRemoved(const DeviceInfoPtr& device);
    void notifySetReply(const DeviceInfoPtr& device, int type);

    // ---- private-protocol connections, SD format and QR-code import ----
    // The connect loop: each pass makes one connection attempt (createNetDevice, 1000 ms per
    // connect) and, after a failure, stops on 13 or 14 (a device that is not ours to speak to),
    // on the cancel function, or when the total time-out has passed; otherwise it tries again
    // 500 ms later. The login loop (forms with user and password) then logs in at most three
    // times, 200 ms (record forms) or 500 ms (MAC forms) apart; it stops on a final code (1 and
    // 2 wrong user or password, 5, 13, 14, 20, 30), on the cancel function or when the same
    // deadline has passed, and closes the connection on failure. One deadline covers both loops.
    //
    // `error` (may be null) is -1 before any attempt, then the last connect or login code
    // (NetDeviceConnect.h). The result is a connected (logged-in) connection, or empty. The event
    // callback and user data go to the connection unchanged. The loops block the calling thread
    // and take only the table lock of their lookups; the cancel functions run on it, also while a
    // hello or a login reply is awaited, so that a cancel cuts the attempt short at once.
    using RecordCancel = std::function<bool(const DeviceInfoPtr& device)>;
    using CancelCheck = NetCancelCheck;
    using QrCodeCallback =
        std::function<void(const DeviceInfoPtr& device, int code, const std::string& message)>;
    static constexpr int kConnectAttemptMs = 1000;
    static constexpr int kConnectRetryMs = 500;
    static constexpr int kMaxLogins = 3;

    // The record's mac, ip1, ip2 and dataPort. A null record: -1, a warning, empty.
    static NetDevicePtr buildDevice(const DeviceInfoPtr& device, int* error, const RecordCancel& cancel,
                                    int totalMs, NetEventCallback callback = nullptr,
                                    void* userData = nullptr);
    static NetDevicePtr buildDevice(const DeviceInfoPtr& device, const std::string& user,
                                    const std::string& password, int* error, const RecordCancel& cancel,
                                    int totalMs, NetEventCallback callback = nullptr,
                                    void* userData = nullptr);
    // The record of the MAC in the active table, looked up on every pass: a pass without a record
    // makes no attempt (so an unknown MAC gives -1 once the time-out has passed).
    NetDevicePtr buildDevice(const std::string& mac, int* error, const CancelCheck& cancel, int totalMs,
                             NetEventCallback callback = nullptr, void* userData = nullptr) const;
    NetDevicePtr buildDevice(const std::string& mac, const std::string& user, const std::string& password,
                             int* error, const CancelCheck& cancel, int totalMs,
                             NetEventCallback callback = nullptr, void* userData = nullptr) const;

    // Connects and logs in by MAC (20000 ms), then formats the card and waits up to 60000 ms for
    // the device's result: 0 formatted, the device's own code, 18 no result in time; without a
    // connection the connect or login code (-1: the MAC is not in the active table).
    int formatSDCardByNetDevice(const std::string& mac, const std::string& user, const std::string& password);
    // The same on the registry's worker; the completion gets (mac, result). Unguarded.
    void formatSDCardByNetDevice(const std::string& mac, const std::string& user, const std::string& password,
                                 StatusCallback done);

    // Queues one _importQrCode on the registry's worker (started on demand) for every record of
    // the active table whose mac equals one of the texts exactly (letter case counts), in table
    // order; the number queued.
    int importQrCode(const std::vector<std::string>& macs, const std::string& user,
                     const std::string& password, QrCodeCallback done);
    // Sends the device its QR-code text (zyn::qrCodeText) over a connection of its own: ip2, then
    // ip1, 5000 ms each; one login, no retry. The completion (when set) is called exactly once,
    // on the calling thread: (record, -1, "") for a null record or no connection; (record, -1,
    // "Device model not supported!") for a model outside the list; else (record, the login code
    // when it failed, else the import's code: 0 the device replied, 4 lost link, 15 no reply
    // within 6 s, ""). The device's reply value is logged.
    void _importQrCode(const DeviceInfoPtr& device, const std::string& user, const std::string& password,
                       const QrCodeCallback& done);

private:
    template <class F>
    std::shared_ptr<const F> listener(const std::shared_ptr<const F>& slot) const;
    template <class F>
    void install(std::shared_ptr<const F>& slot, F fn);

    void applyAddressOverrides(DeviceInfo& device, const MacAddress& mac);
    // Queues work for the worker (see the asynchronous forms); false when it was dropped.
    bool postWork(Closure work);
    void postReplyWork(const std::string& mac, ReplyCallback done, bool guarded,
                       std::function<int(CMarkupSTL& reply)> work);
    void postStatusWork(const std::string& mac, StatusCallback done, std::function<int()> work);
    const Table& activeTable() const;
    // waitManualDeviceReboot of the canonical MAC; with no watch any answer counts.
    bool waitManualReboot(const std::string& mac, RebootWatch* watch, const std::string& user,
                          const std::string& password, int timeoutSeconds, const CancelPredicate& cancel);

    mutable std::mutex m_listenerMutex; // guards the five function slots below (not the calls)
    std::shared_ptr<const Filter> m_filter;
    std::shared_ptr<const AddedListener> m_added;
    std::shared_ptr<const ChangedListener> m_changed;
    std::shared_ptr<const RemovedListener> m_removed;
    std::shared_ptr<const SetReplyListener> m_setReply;
    std::atomic<int> m_autoSearchInterval{5};
    Table m_searched;
    std::atomic<int> m_manualMode{0};
    Table m_manual;
    // The worker of the asynchronous operations; replaced when a stop leaves it running.
    std::shared_ptr<MessageThread> worker() const;
    // Stops the worker with the bounded join of stopSearch.
    void stopWorker();
    mutable std::mutex m_workerMutex; // guards the two members below (not the threads)
    std::shared_ptr<MessageThread> m_worker = std::make_shared<MessageThread>();
    std::vector<std::shared_ptr<MessageThread>> m_abandonedWorkers;
    std::atomic<bool> m_searchStarted{false};
    LockedMap<std::string, int32_t> m_rebootWatch;
    std::atomic<bool> m_extendedSearch{false};

    mutable std::mutex m_upgradingMutex;
    std::unordered_set<MacAddress> m_upgrading;

    std::atomic<bool> m_overridesLogged{false};
    std::atomic<bool> m_tableFullLogged{false};
    std::mutex m_overrideLogMutex;
    std::unordered_set<MacAddress> m_overrideLoggedMacs;
};

} // namespace zyn
