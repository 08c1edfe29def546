#pragma once

#include "devsim/Device.h"
#include "devsim/Http.h"

#include <cstdint>
#include <string>

namespace devsim {

// The namespace URI of the devices' configuration envelope.
inline constexpr const char* kConfigNamespace = "http://www.zyn-device.local/ver10";

// Lifetimes of a device's search challenge: an answer gives a new one when the current one is
// older than kChallengeRenewMs; a command naming one older than kChallengeLifetimeMs is refused.
// An answer's challenge is thus at least kChallengeLifetimeMs - kChallengeRenewMs from expiry.
inline constexpr int64_t kChallengeRenewMs = 30000;
inline constexpr int64_t kChallengeLifetimeMs = 60000;

// Gives the device a fresh challenge when it has none or its current one is due for renewal
// (`nowMs` on the steady clock).
void issueChallenge(DeviceState& d, int64_t nowMs);

// The first address a device reports: its own when inside 127/8, else the loopback address it
// serves on (an outside address is payload only).
std::string reportedAddress(const DeviceState& d);

// The answer to a search request (or, with `command`, to a set command): a
// "multicastSearchResult" document with the MAC (and the current challenge, when there is one)
// as attributes of its root.
std::string searchResultXml(const DeviceState& d, const std::string& command = "",
                            const std::string& result = "");

// Outcome of one HTTP request for the fleet.
struct HttpOutcome
{
    HttpResponse response;
    bool networkChanged = false; // address or ports changed: the fleet moves the listeners
    bool noReply = false; // acted on, never answered: the connection stays open and silent
};

// Answers one request of the XML-over-HTTP interface, changing the device's state as asked (and
// the state the SD-card script keeps in the knobs).
HttpOutcome handleHttp(DeviceState& d, Knobs& knobs, const HttpRequest& request, const Authenticator& auth);

// Set commands of the search protocol (`commandXml` is the whole "searchCommand" datagram).
// Each returns the result text sent back in the reply: "ok", "challengeError" (not the current
// challenge, or an expired one), "passwordError" (the signature does not match the command with
// the device's password) or "badRequest". Nothing changes unless the result is "ok".
std::string applyRestoreDefault(DeviceState& d);
std::string applySetConfig(DeviceState& d, const Knobs& knobs, const std::string& commandXml, int64_t nowMs,
                           bool* networkChanged);
std::string applySetTelnet(DeviceState& d, const Knobs& knobs, const std::string& commandXml, int64_t nowMs);

// Back to the factory state: the identity stays, every other field takes its default, the
// address and ports their factory values; not activated, no password.
void factoryReset(DeviceState& d);
// Adds a password the device has seen in plain to its knownPasswords (an empty one is none).
void rememberPassword(DeviceIdentity& d, const std::string& plain);
// A login that carried `plain` to a device that knows its password only as passwordMd5: when
// that is the digest of `plain`, the device holds the plain text from now on (every road takes it)
// and true is returned; otherwise nothing changes.
bool learnPassword(DeviceState& d, const std::string& plain);

} // namespace devsim
