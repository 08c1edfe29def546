#pragma once

// The HTTP probe of one address: is there a camera of ours, and what is its record?
//
// The probe asks "GetLoadInfo" without credentials and, only when that reply proves a device of
// ours (status 200, "config" holding "loadInfo"), "GetDeviceInfo" with the caller's credentials,
// so a host that merely challenges never learns them. The second reply is mapped onto a fresh
// record with the device-record defaults; recorders are refused (the manual table holds cameras).
//
// Results are the manual search's codes (ProbeResult); the caller turns them into its own
// (RefreshManualDevice: 0 or -1). Every log record is at warning level under the caller's function
// name; no record carries a password.
//
// Bad input: a reply that is not XML, lacks an element or holds odd numbers never fails the
// mapping: checks give their code, missing elements leave defaults, numbers saturate.
//
// Threading: every routine works on its own objects; any number may run at once.

#include "registry/DeviceInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class CMarkupSTL;

namespace zyn {

// The two letters that open a recorder's model name; a model with them whose fourth character is
// not '9' is a recorder.
inline constexpr const char* kRecorderModelPrefix = "NV";
// Time-out of each probe request.
inline constexpr int kProbeTimeoutMs = 5000;

enum ProbeResult : int {
    kProbeAdded = 0, // a camera answered both requests; its record is ready
    kProbeNoApi = 2, // no request object or no record could be made
    kProbeTableFull = 4, // the registry already holds kProbeMaxDevices (checked by the caller)
    kProbeNotOurs = 5, // "GetLoadInfo" not 200, or no config / loadInfo: not ours, or off
    kProbeUnauthorized = 6, // "GetDeviceInfo" answered 401
    kProbeDeviceInfoFailed = 7, // "GetDeviceInfo" answered another status, or nothing (-1)
    kProbeRecorder = 8, // a recorder, not a camera
};

// The registry size at which the manual search stops probing.
inline constexpr size_t kProbeMaxDevices = 2000;

// Where and how to probe.
struct ProbeTarget
{
    std::string address;
    int port = 80;
    bool https = false;
    std::string user;
    std::string password;
};

// What a "GetLoadInfo" reply tells.
struct LoadInfoReading
{
    bool hasNetPort = false;
    uint16_t netPort = 9008;
    int32_t activated = 0; // 1 only for a deviceActivated of "true" (any case) after netPort
};

// True for a model that opens with kRecorderModelPrefix and whose fourth character is not '9'
// (shorter models with the prefix included).
bool isRecorderModel(const std::string& model);
// A decimal field of the device's replies with every '-' removed first ("2024-03-18" gives
// 20240318); the search parser's rule otherwise (blanks, one sign, saturation, no digits 0).
int32_t probeDecimalWithoutDashes(std::string text);

// The checks of a "GetLoadInfo" answer: kProbeNotOurs (with its log record) or kProbeAdded with
// `out` filled. `reply` holds the answer's document (empty when it was not XML).
int readLoadInfo(int status, CMarkupSTL& reply, LoadInfoReading& out, const char* function,
                 const std::string& address);
// The mapping of a "GetDeviceInfo" document (config/deviceInfo) onto `record`: kProbeRecorder
// (with "STATUS::NOT_IPC") for a recorder's model, else kProbeAdded. A missing element keeps the
// field's default; `versionFlag` is 1 when deviceInfo has a "UIStyle" child.
int readDeviceInfo(CMarkupSTL& reply, DeviceInfo& record, const char* function);

// The whole probe: both requests, their checks and the mapping (with the address, port and HTTPS
// flag of the target). On kProbeAdded `record` holds the new record; otherwise it is empty.
int probeDevice(const ProbeTarget& target, const char* function, std::shared_ptr<DeviceInfo>& record);

} // namespace zyn
