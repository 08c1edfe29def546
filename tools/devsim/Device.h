#pragma once

#include "devsim/RecorderState.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace devsim {

// The two letters that open a recorder's model name. A model with this prefix whose fourth
// character is not '9' belongs to a recorder; clients that only handle cameras refuse it.
inline constexpr const char* kRecorderModelPrefix = "NV";

// What a device is, which a factory reset keeps: made once when the fleet starts.
struct DeviceIdentity
{
    int index = 0;
    std::string mac; // "02:5A:00:00:00:01"
    std::string type; // "Zyn_IPC", "Zyn_NVR", ..., "ONVIF"
    std::string model;
    std::string softwareVer;
    std::string softBuildDate = "2024-03-18"; // as GetDeviceInfo writes it
    int versionFlag = 0; // 1..254: new-protocol device
    std::string encryptType;
    int channels = 1; // image channels (GetImageConfigEx/1 .. /channels)
    std::string manufacturer = "Zyn"; // "ZE_DIVU": a dome camera, serving RTSP

    uint16_t httpsPort = 443; // 0: no HTTPS listener
    uint16_t factoryHttpPort = 80;
    uint16_t factoryDataPort = 9008;
    std::string factoryAddress; // loopback address after a factory reset
    std::time_t bootTime = 0; // seconds since 1970
    // Every password the device has held or been given in plain (the fleet's, a change, an ONVIF
    // password, a Basic login), by its upper-case MD5. A change that carries only the digest of
    // one of them keeps the plain text, so Digest, the data port and RTSP go on taking it.
    std::map<std::string, std::string> knownPasswords;
};

// Everything one simulated device knows about itself: its identity, and the settings a factory
// reset returns to their defaults (see factoryReset).
struct DeviceState : DeviceIdentity
{
    std::string devName;
    std::string hardwareVer = "V1.0";
    std::string kernelVer = "4.9.37";
    int build = 240318;
    int passwordLevel = 2;
    int updateType = 1;
    bool supportSecurityQuestion = true; // GetLoadInfo's supportSecurityQuestion

    bool activated = true;
    std::string user = "admin";
    std::string password; // empty: not activated, every protected request is refused
    // Upper-case MD5 of a password the device learnt only as a digest, none of knownPasswords
    // (password then empty). Such a device offers no HTTP Digest and refuses RTSP (neither answer
    // can be checked against it); it checks Basic credentials and data-port logins that carry the
    // password in clear or ciphered against it, and the first that matches gives it the plain
    // password back (learnPassword).
    std::string passwordMd5;
    std::string onvifUser = "admin";
    std::string onvifPassword;

    // Reported first address. One outside 127/8 is payload only: the device goes on serving and
    // reporting `loopback`.
    std::string ip;
    std::string mask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
    bool dhcp = false;
    std::string ip2;
    std::string mask2;
    std::string dns1 = "127.0.0.53";
    std::string dns2;
    bool dnsFromDhcp = false;
    bool telnet = false;

    uint16_t httpPort = 80;
    uint16_t dataPort = 9008;

    bool ipv6Dhcp = true;
    std::string ipv6Address;
    int ipv6Prefix = 64;
    std::string ipv6Gateway;

    // Settings documents by name ("video", "image1", "osd", "time", "security"): the whole
    // config document as last set; a missing name means the factory document.
    std::map<std::string, std::string> sections;
    long long clockOffset = 0; // device time minus this computer's, seconds
    std::string sdStatus = "normal"; // "normal", "formated", "uninit", "no card", "popup"
    long long sdTotalSize = 31914983424LL;
    std::string configFile; // the configuration ExportSetting serves (empty: generated)
    std::string uploadedFileName; // file name of the last configuration upload
    std::string facConf; // last ImportFacConf document

    std::string loopback; // where it serves: always inside 127/8

    // The challenge of the search protocol's signed set commands: given in every search answer,
    // taken once by a command whose signature holds, renewed after a short lifetime (measured on
    // the steady clock, never on the device's own clock).
    std::string searchChallenge;
    int64_t challengeIssuedMs = 0;

    RecorderSession recorder; // recorders only: the web interface's login
};

// An answer a device gives to one API in place of its own.
struct ApiOverride
{
    int status = 200;
    std::optional<std::string> body; // none: the device's usual status document for that status
};

// Misbehaviour switches of one device.
struct Knobs
{
    bool hang = false; // accept HTTP connections, never answer
    bool refuse = false; // no TCP listeners: connects are refused
    bool offline = false; // silent everywhere: no answers, TCP connects time out
    bool searchPaused = false; // answers no search request; everything else (boot time included) as usual
    int64_t rebootUntilMs = 0; // steady-clock ms; while in the future: listeners closed, silent
    bool rebootSilent = false; // while rebooting: listeners silent (connects time out), not closed
    std::set<std::string> notFound; // API names answered with 404
    bool wrongPassword = false; // every credential is refused
    int slowMs = 0; // delay before each HTTP reply
    bool basicOnly = false; // offer and accept only Basic authentication
    // Live streams stall with their connections open: a data connection's sender sends a keep-alive
    // in place of each frame, an RTSP session an RTCP sender report.
    bool liveStalled = false;
    bool rtspStalled = false;
    // Live streams on data connections end with this stream status: a sender sends it in place of
    // its next frame and nothing after, the connection stays open and commands are still answered.
    std::optional<uint32_t> liveEndStatus;
    RecorderKnobs recorder; // recorders only: the web interface
    // By API name (the path, or its part before '/'): answered with this status (and body) before
    // anything else is checked; a 401 carries the authentication challenge.
    std::map<std::string, ApiOverride> overrides;

    // SD-card script.
    int sdUninitReads = 0; // GetSdCardStatus reports "uninit" this many more times, then sdStatus
    int sdFormatMs = 0; // > 0: FormatSdCard shows sdFormatProgress this long, then "formated"
    std::optional<std::string> sdFormatProgress = "formatting"; // none: no status element meanwhile
    int64_t sdFormatDoneAtMs = 0; // steady-clock ms at which a format under way ends; 0: none
    int formatSdCardDelayMs = 0; // delay of the FormatSdCard answer alone (not of its 401 challenge)
};

// True for a dotted IPv4 text inside 127.0.0.0/8.
bool isLoopbackAddress(const std::string& text);
// True for a valid dotted IPv4 text.
bool isIpv4(const std::string& text);

} // namespace devsim
