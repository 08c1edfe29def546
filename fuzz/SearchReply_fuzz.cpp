// One untrusted reply datagram through the search library's intake and its device list: what it
// is taken for, and the report it gives.
#include "platform/PindleSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isUpperHexMac(const std::string& mac)
{
    if (!zyn::platform::isSearchMacText(mac.c_str()))
        return false;
    for (char c : mac)
        if (c >= 'a' && c <= 'f')
            return false;
    return true;
}

bool isHex(const std::string& text)
{
    for (unsigned char c : text)
        if (!std::isxdigit(c))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zyn::platform;
    static SearchDeviceBook* book = new SearchDeviceBook; // one list for the whole run
    static uint64_t pass = 1;
    const char* text = reinterpret_cast<const char*>(data);

    const SearchReply r = readSearchReply(text, size);
    if (!r.accepted) {
        if (*r.reason == '\0' || !r.mac.empty() || !r.challenge.empty())
            std::abort();
        return 0;
    }
    if (*r.reason != '\0' || size > kSearchMaxReplyBytes || !isUpperHexMac(r.mac))
        std::abort();
    if (r.commandType != 0
        && (r.commandType < PINDLE_REPORT_RESTORE_REPLY || r.commandType > PINDLE_REPORT_TELNET_REPLY))
        std::abort();
    if (r.challenge.size() > kSearchMaxChallengeChars || !isHex(r.challenge))
        std::abort();
    if (readSearchReply(text, size).mac != r.mac)
        std::abort(); // the same bytes are always taken the same way
    if (r.commandType != 0)
        return 0;

    // An answer is reported as found or changed, never twice unchanged.
    const int type = book->answer(r.mac, text, size, pass);
    if (type != 0 && type != PINDLE_REPORT_FOUND && type != PINDLE_REPORT_CHANGED)
        std::abort();
    if (book->answer(r.mac, text, size, pass) != 0)
        std::abort();
    if (book->size() > kSearchMaxDevices)
        std::abort();
    if (size % 7 == 0)
        (void)book->endPass(++pass);
    return 0;
}
