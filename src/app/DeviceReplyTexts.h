#pragma once

#include "registry/DeviceInfo.h"

#include <string>

class CMarkupSTL;

namespace zyn {

// What the window reads of a camera's own answers for its rows: the long device name of
// "GetDeviceInfo" and the clock of "GetDateAndTime", and which records are asked at all.
// Replies come from devices: text that is not XML or lacks the element gives the empty text,
// which the callers treat as "no answer". Stateless; any thread.
class DeviceReplyTexts final
{
public:
    // The shortest search-result name (in UTF-8 bytes) that may have been cut by the search
    // answer, so the camera is asked for its whole name.
    static constexpr size_t kLongNameBytes = 19;

    // True for a record whose type is exactly "Zyn_IPC" (case counts) and whose name is at
    // least kLongNameBytes long.
    static bool wantsNameRefresh(const DeviceInfo& device);
    // True for a record whose type is "Zyn_IPC" without regard to case.
    static bool isCamera(const DeviceInfo& device);
    // The text of config/deviceInfo/deviceName (the reply's cursor is moved).
    static std::string deviceName(CMarkupSTL& reply);
    // The text of config/time/synchronizeInfo/currentTime (the reply's cursor is moved).
    static std::string currentTime(CMarkupSTL& reply);
};

} // namespace zyn
