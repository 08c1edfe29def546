#pragma once

// Masking of secrets in texts bound for the log.
//
// maskSecrets reads its text once, left to right, without recursion: time and memory grow with
// the text's length alone, whatever a device sends (unclosed tags, endless attributes, elements
// that never close). Every rule decides from what stands before a secret (the element's start
// tag, the pair's name, the header's name), so a text cut short is masked at least as much as the
// whole text would be: a secret element or value left open by the cut is blanked to the end.

#include <cstddef>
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
// each replaced by kLogMask.
std::string maskSecrets(std::string_view text);

// At most the first `length` bytes of `text` (never cutting a UTF-8 sequence), masked as
// maskSecrets masks. The cut comes first, so the work is bounded by `length` whatever the size
// of `text`; it shows nothing that masking the whole text would hide (see above).
std::string maskSecretsPrefix(std::string_view text, std::size_t length);

// True for names that carry a password, a digest of one, a token, a session cookie or the answer
// to a security question: names containing (in any letter case) "password", "passwd", "pwd",
// "token", "session", "secret", "cookie", "credential", "privatekey" or "answer".
bool isSecretName(std::string_view name);

} // namespace zyn
