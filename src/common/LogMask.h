#pragma once

#include <string>
#include <string_view>

namespace zyn {

// The text that stands in the log for a secret value.
inline constexpr const char* kLogMask = "******";

// A secret value as it may appear in the log: kLogMask, or empty text for an empty value.
std::string maskSecret(std::string_view secret);

// `text` (a request or reply body, a header block, a form or cookie text) ready for the log:
// - the content of every XML element whose name is a secret name (see isSecretName), CDATA
//   included, up to its closing tag or, when that is missing, to the end of the text;
// - the value of every attribute with a secret name;
// - the value of every "name=value" or "name: value" pair with a secret name (cookies, forms,
//   query strings, JSON-ish texts), up to the next ';', '&', ',', whitespace, quote or '<';
// - the rest of every "Authorization:" header line;
// each replaced by kLogMask. Mask first, then cut the result to length, never the other way.
std::string maskSecrets(std::string_view text);

// True for names that carry a password, a digest of one, a token or a session cookie: names
// containing (in any letter case) "password", "passwd", "pwd", "token", "session", "secret",
// "cookie", "credential" or "privatekey".
bool isSecretName(std::string_view name);

} // namespace zyn
