// The registry's side of the device-search library: start and stop, periodic and immediate
// searches, the adapter choice and the result callback.
#include "registry/DeviceManager.h"
#include "registry/HttpCurl.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/MacAddress.h"
#include "platform/PindleSearch.h"
#include "protocol/SwlPublic.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace zyn {

namespace {

// Stops the process-wide registry's search before the stores it reads at run time (created
// after the registry) are destroyed at exit; its destructor then finds the search stopped.
void stopProcessSearchAtExit()
{
    DeviceManager::instance().stopSearch();
}

// The search's group, port and interface allow-list from the program settings ([Search]
// MulticastGroup, MulticastPort, Interfaces: comma-separated interface names, empty for all).
// A key that is absent keeps the value the library already has.
void applySearchSettings()
{
    platform::SearchSettings s = platform::searchSettings();
    const IniFile& ini = IniFile::programIni();
    s.group = ini.getString("MulticastGroup", s.group, "Search");
    const int port = ini.getInt("MulticastPort", s.port, "Search");
    if (port > 0 && port <= 65535)
        s.port = static_cast<uint16_t>(port);
    s.interfaces = DeviceManager::searchInterfaces();
    platform::setSearchSettings(s);
}

} // namespace

std::vector<std::string> DeviceManager::searchInterfaces()
{
    std::vector<std::string> names;
    if (IniFile::programIni().getStringList("Interfaces", names, "Search") <= 0)
        return platform::searchSettings().interfaces;
    std::vector<std::string> trimmed;
    for (const std::string& name : names) {
        const size_t first = name.find_first_not_of(" \t");
        const size_t last = name.find_last_not_of(" \t");
        if (first != std::string::npos)
            trimmed.push_back(name.substr(first, last - first + 1));
    }
    return trimmed;
}

bool DeviceManager::startSearch()
{
    if (this == &instance()) {
        static std::once_flag exitHook;
        std::call_once(exitHook, [] {
            (void)IniFile::programIni(); // exists before the hook, so it is destroyed after it
            std::atexit(stopProcessSearchAtExit);
        });
    }
    if (!m_searchStarted.exchange(true))
        SWL_Init();
    applySearchSettings();
    worker()->start(0);
    initSearch();
    return true;
}

void DeviceManager::stopSearch()
{
    if (!m_searchStarted.exchange(false))
        return;
    stopWorker();
    quitSearch();
    SWL_Quit();
    HttpCurl::closeIdleConnections(); // no kept device connection outlives the registry
}

bool DeviceManager::initSearch()
{
    const int flags = kSearchFlags | (m_extendedSearch.load() ? kExtendedSearchFlag : 0);
    PINDLE_SEARCH_Initial(&DeviceManager::searchCallback, this, flags);
    const int interval = m_autoSearchInterval.load();
    if (interval > 0)
        PINDLE_SEARCH_StartAuto(interval);
    return true;
}

void DeviceManager::quitSearch()
{
    PINDLE_SEARCH_StopAuto();
    PINDLE_SEARCH_Quit();
}

bool DeviceManager::enableAutoSearch(bool on)
{
    if (!on) {
        PINDLE_SEARCH_StopAuto();
        return true;
    }
    const int interval = m_autoSearchInterval.load();
    if (interval < 1)
        return false;
    PINDLE_SEARCH_StartAuto(interval);
    return true;
}

bool DeviceManager::manualSearch(bool clear)
{
    if (clear)
        PINDLE_SEARCH_ClearDeviceInfo();
    PINDLE_SEARCH_Manual();
    return true;
}

int DeviceManager::setNetworkAdapter(const char* adapter)
{
    return PINDLE_SEARCH_SetNetworkAdapter(adapter);
}

int DeviceManager::isAutoSearchEnabled()
{
    return PINDLE_SEARCH_IsAutoSearchEnabled();
}

void DeviceManager::searchCallback(const char* mac, int type, const char* xml, void* user)
{
    if (user)
        static_cast<DeviceManager*>(user)->onSearchResult(mac, type, xml);
}

void DeviceManager::onSearchResult(const char* macText, int type, const char* xml)
{
    if (m_manualMode.load())
        return;
    const bool handled = type == PINDLE_REPORT_FOUND || type == PINDLE_REPORT_GONE
                         || type == PINDLE_REPORT_CHANGED
                         || (type >= PINDLE_REPORT_RESTORE_REPLY && type <= PINDLE_REPORT_TELNET_REPLY);
    if (!handled)
        return;
    // The library reports colon-separated MACs; records take the upper-case text.
    const std::string text = macText ? macText : "";
    const std::string mac = MacAddress::fromText(text, ':').text();
    if (mac.empty()) {
        ZYN_LOGW("search report with a bad mac dropped, type: %d, mac: %.40s", type, text.c_str());
        return;
    }

    switch (type) {
    case PINDLE_REPORT_FOUND:
    case PINDLE_REPORT_CHANGED: addDevice(parseSearchResult(mac.c_str(), xml), false); break;
    case PINDLE_REPORT_GONE: removeDevice(mac, false); break;
    default: notifySetReply(parseSearchResult(mac.c_str(), xml), type); break;
    }
}

} // namespace zyn
