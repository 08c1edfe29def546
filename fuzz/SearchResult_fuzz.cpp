// Untrusted multicast search results through the parser and the registry's report handling.
#include "registry/DeviceManager.h"
#include "registry/SearchResult.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zyn::DeviceManager* registry = new zyn::DeviceManager; // one table for the whole run
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* mac = "02:5A:00:00:00:01";

    auto device = zyn::DeviceManager::parseSearchResult(mac, text.c_str());
    if (device) {
        if (device->mac != mac)
            std::abort();
        if (device->activated < -1 || device->activated > 1)
            std::abort();
        if (device->bootTime < -1)
            std::abort();
    }
    (void)zyn::searchResultInt(text);
    (void)zyn::searchResultPort(text);
    (void)zyn::searchResultBootTime(text);

    // The whole report path: add or change one record, and sometimes remove it.
    registry->onSearchResult(mac, size % 2 ? 1 : 3, text.c_str());
    if (size % 5 == 0)
        registry->onSearchResult(mac, 2, "");
    if (registry->getDeviceCount() > 1)
        std::abort();
    return 0;
}
