#pragma once

// The device-search library: finds devices on the local network by UDP multicast and carries
// three set commands (restore defaults, network settings, Telnet switch) addressed by MAC.
// The wire format is described in docs/search-protocol.md.
//
// Report types handed to the result callback:
//   1      first answer of a device (after start, after ClearDeviceInfo, after a gone report)
//   3      a later answer whose document differs from the last one reported
//   2      the device stayed silent for three passes (the XML text is empty)
//   10001  reply to PINDLE_SET_DevRestoreDefault
//   10002  reply to PINDLE_SET_CONFIG
//   10003  reply to PINDLE_SET_Telnet
// The callback runs on the library's own thread, one report at a time, in arrival order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern "C" {

typedef void (*PINDLE_SEARCH_CALLBACK)(const char* mac, int type, const char* xml, void* user);

enum {
    PINDLE_REPORT_FOUND = 1,
    PINDLE_REPORT_GONE = 2,
    PINDLE_REPORT_CHANGED = 3,
    PINDLE_REPORT_RESTORE_REPLY = 10001,
    PINDLE_REPORT_SETIP_REPLY = 10002,
    PINDLE_REPORT_TELNET_REPLY = 10003,
};

// Registers the callback and its user pointer and starts the library thread (and a second one that
// only takes replies from the sockets, so that a busy machine does not lose them). A second call
// replaces the callback and the user pointer. Flags are sent along with every search request.
void PINDLE_SEARCH_Initial(PINDLE_SEARCH_CALLBACK callback, void* user, int flags);
// Periodic search every `intervalSeconds` (values below 1 stop it). Before Initial the interval
// is kept and nothing is sent until Initial.
void PINDLE_SEARCH_StartAuto(int intervalSeconds);
void PINDLE_SEARCH_StopAuto();
// One search pass now (the periodic schedule restarts from it).
void PINDLE_SEARCH_Manual();
// Makes every known device's next answer a type-1 report; sends no gone report itself.
void PINDLE_SEARCH_ClearDeviceInfo();
// Limits the search to one adapter, given by interface name ("eth0") or one of its IPv4
// addresses; null or "" selects every adapter. Returns 0, or -1 when no local interface (within
// the interface allow-list) has that name or address; the selection is then unchanged.
int PINDLE_SEARCH_SetNetworkAdapter(const char* adapter);
// 1 while the periodic search is on, else 0.
int PINDLE_SEARCH_IsAutoSearchEnabled();
// Stops the library: joins its threads (waiting for a callback in flight); no callback runs
// after it returns. Initial may start it again.
void PINDLE_SEARCH_Quit();

// Set commands, sent to the search group and addressed to one MAC (6 bytes). `xml` is a
// document of one element whose values are attributes. Each returns true once the command went
// out on at least one adapter; false before Initial, after Quit, or for a bad document.
// A document with a `password` attribute is signed instead of carrying it: the password keys an
// HMAC over the command and the device's current challenge (docs/search-protocol.md). When no
// recent challenge of that device is known, the call first asks the device for a fresh answer
// and waits for it (SearchSettings::challengeWaitMs; not when called from the callback); without
// one the command still goes out and the device refuses it with result "challengeError".
bool PINDLE_SET_DevRestoreDefault(const unsigned char* mac);
bool PINDLE_SET_CONFIG(const unsigned char* mac, const char* xml);
bool PINDLE_SET_Telnet(const unsigned char* mac, const char* xml);

} // extern "C"

namespace zyn::platform {

// Program settings of the search (taken at Initial and at every pass).
// Settings keys, section [Search]: MulticastGroup, MulticastPort, Interfaces (comma-separated
// interface names; empty means every interface).
struct SearchSettings
{
    std::string group = "239.255.77.71"; // administratively scoped, unassigned
    uint16_t port = 37011;
    std::vector<std::string> interfaces; // allow-list of interface names; empty = all
    int repeatDelayMs = 300; // the request is sent again this long into a pass
    int spreadMs = 400; // devices spread their replies over this time
    int passWindowMs = 2000; // replies after this count towards the next pass
    int challengeWaitMs = 1000; // a signed command waits this long for a fresh challenge
    int challengeMaxAgeMs = 20000; // an older challenge is asked for again before use
};

SearchSettings searchSettings();
void setSearchSettings(const SearchSettings& settings);
void setSearchGroup(const std::string& group, uint16_t port);
void setSearchInterfaces(const std::vector<std::string>& names);

// Counters of the running library (since Initial), for tests and benchmarks.
struct SearchStats
{
    uint64_t passes = 0;
    uint64_t requestsSent = 0; // datagrams, all adapters, repeats included
    uint64_t repliesReceived = 0;
    uint64_t repliesRejected = 0; // bad MAC, wrong root, too large
    uint32_t adapters = 0; // adapters of the last pass
    int autoIntervalSeconds = 0; // seconds between periodic passes; 0 while they are off
};
SearchStats searchStats();

// The MAC text form the library reports: six upper-case hex pairs joined by ':'.
bool isSearchMacText(const char* text);

// Limits of what the library takes from the network (forged floods included).
inline constexpr std::size_t kSearchMaxReplyBytes = 4096; // a real reply is under 1 KiB
inline constexpr std::size_t kSearchMaxDevices = 100000; // devices (and challenges) remembered
inline constexpr std::size_t kSearchMaxChallengeChars = 64;

// What one reply datagram is, before any state is touched. Pure; any bytes are safe.
struct SearchReply
{
    bool accepted = false;
    const char* reason = ""; // why it was dropped: "too large", "not XML", "root", "mac", "command"
    std::string mac; // upper case, in the form isSearchMacText accepts
    int commandType = 0; // 0 for a search answer, else PINDLE_REPORT_*_REPLY
    std::string challenge; // the device's current challenge; "" when absent or malformed
};
SearchReply readSearchReply(const char* data, std::size_t size);

// The devices the library knows and what each answer gives the callback. It keeps a SHA-256 of
// the last document reported per device (never the text), so its memory is bounded by
// kSearchMaxDevices whatever the replies carry. Used by the library's one thread only.
class SearchDeviceBook final
{
public:
    // The report type an answer of `mac` during pass `pass` gives: PINDLE_REPORT_FOUND,
    // PINDLE_REPORT_CHANGED, or 0 (the same document again, or the list is full).
    int answer(const std::string& mac, const char* xml, std::size_t size, uint64_t pass);
    // Ends pass `pass`: forgets and returns the devices silent for three passes in a row.
    std::vector<std::string> endPass(uint64_t pass);
    // The next answer of every known device is reported as found.
    void markAllUnreported();
    void clear();
    std::size_t size() const { return m_known.size(); }
    bool full() const { return m_known.size() >= kSearchMaxDevices; }

private:
    struct Known
    {
        unsigned char digest[32] = {}; // of the last document reported
        uint64_t lastSeen = 0; // pass of the last answer
        bool needFound = true; // next answer is reported as type 1
    };
    std::map<std::string, Known> m_known;
};

// The signature of a set command: lower-case hex HMAC-SHA-256 keyed by `password` over the
// command name, the upper-case MAC, the element's name, then its attributes: "challenge" and
// "nonce" first, every other one sorted by name ("passwordDigest" itself left out), each field
// written as its length in decimal, ':', its bytes and ','. Shared with the simulated devices.
using SearchAttributes = std::vector<std::pair<std::string, std::string>>;
std::string searchCommandDigest(const std::string& password, const std::string& command,
                                const std::string& mac, const std::string& element,
                                const SearchAttributes& attributes);

} // namespace zyn::platform
