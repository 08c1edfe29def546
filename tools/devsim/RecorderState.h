#pragma once

// What a simulated recorder keeps of its web interface: the login (device state, ended by a
// factory reset) and the switches that make it misbehave (knobs).

#include <cstdint>
#include <map>
#include <string>

namespace devsim {

// A reply of the recorder's web interface given wrongly on purpose.
enum class RecorderFault {
    None,
    NotXml, // a body that is not XML
    NoResponse, // well-formed XML whose root is not "response"
    NoStatus, // "response" without "status"
    NoContent, // "response" without "content"
    UpperSuccess, // the status "SUCCESS"
    StatusOk, // the status "ok"
    NoToken, // a reqLogin reply whose content has no "token"
    HugeToken, // a reqLogin reply with a token of kRecorderHugeTokenBytes (doLogin then needs it)
    HugeReply, // the reply padded to kRecorderHugeReplyBytes
    ServerError, // HTTP 500 with the usual body
};

// The one login of the recorder's web interface. A reqLogin starts a new one (ending any other);
// doLogin with the right cookie, token and digest makes it logged in.
struct RecorderSession
{
    std::string sessionId; // without braces
    std::string token;
    std::string nonce;
    bool loggedIn = false;
    int64_t loginAtMs = 0; // steady clock: when doLogin was accepted
};

struct RecorderKnobs
{
    // The softwareVersion reqLogin reports; it chooses the login digest (compared as text with
    // "1.4.5": below it SHA-1, otherwise SHA-512).
    std::string version = "1.4.5";
    bool sessionIdBraces = true; // reqLogin writes the session id as "{...}"
    std::string defaultNic = "eth0"; // the query's defaultNic; empty: no such element (NIC "eth0")
    int64_t loginLifetimeMs = 0; // a login ends that long after doLogin; 0: never
    bool editUnanswered = false; // editNetCfg applies the change, then never answers
    std::map<std::string, RecorderFault> faults; // by API name
};

inline constexpr size_t kRecorderHugeTokenBytes = 1024 * 1024;
inline constexpr size_t kRecorderHugeReplyBytes = 9 * 1024 * 1024;

} // namespace devsim
