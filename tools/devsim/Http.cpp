/*
 * Turns received bytes into requests and responses into bytes, and checks the credentials a
 * request carries. parseRequest takes one request at a time off the front of a growing buffer,
 * parseMultipart splits a form body into parts, and serializeResponse writes the answer. The
 * Authenticator signs the nonces it hands out in challenge and recognises them again in check, so
 * it keeps no list of them, only its secret and their lifetime. The digest and base64 helpers
 * serve that class, while the AES pair works on its own. Malformed input is reported through
 * return values.
 */
#include "devsim/Http.h"

#include "platform/TextCore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>

namespace devsim {

namespace {

// Applied while the blank line that ends the headers has not arrived: a longer buffer is then Bad
// instead of Incomplete, so a caller stops collecting.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A larger Content-Length is refused from the headers alone, before the body is waited for.
constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;

using zyn::platform::equalsIgnoreCase;

std::string trim(std::string_view s)
{
    return std::string(zyn::platform::trimSpaces(s));
}

// The buffer fits the longest digest OpenSSL has, and n gives the real length: 16 bytes for MD5
// make 32 hex characters, 32 bytes for SHA-256 make 64.
std::string digestHex(const std::string& text, const EVP_MD* md)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, md, nullptr);
    return zyn::platform::hexEncode(out, n);
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
    }
}

} // namespace

// For example, username="a\"b", nc=00000001 gives username the value a"b and nc the value
// 00000001.
std::map<std::string, std::string> parseAuthParams(const std::string& text)
{
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        // Text without a further '=' ends the parse; the parameters read before it are kept.
        size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = trim(text.substr(i, eq - i));
        name = zyn::platform::asciiLowerCopy(name);
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i++];
            }
            // Steps over the closing quote. When the quote is never closed, this leaves i one past
            // the end, which the loop condition still handles.
            ++i;
        } else {
            size_t end = text.find(',', i);
            value = trim(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? text.size() : end;
        }
        out[name] = value;
    }
    return out;
}

std::string HttpRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (equalsIgnoreCase(k, name))
            return v;
    return "";
}

// Every call parses from the start of the buffer. Incomplete and Bad leave both the buffer and out
// as they were, so after Incomplete the caller appends more bytes and calls again.
ParseResult parseRequest(std::string& buffer, HttpRequest& out)
{
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos)
        return buffer.size() > kMaxHeaderBytes ? ParseResult::Bad : ParseResult::Incomplete;
    HttpRequest req;
    size_t lineEnd = buffer.find("\r\n");
    const std::string requestLine = buffer.substr(0, lineEnd);
    // Splitting at the first and the last space keeps inner spaces in the target: "GET /a b
    // HTTP/1.1" has the target "/a b". A line with a single space has sp1 equal to sp2 and is
    // refused.
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp1 == 0 || sp2 == sp1)
        return ParseResult::Bad; // a method, a target and a version, each non-empty
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    if (req.target.empty() || req.target[0] != '/' || req.version.rfind("HTTP/1.", 0) != 0)
        return ParseResult::Bad;
    // The count is one less than the position of '?', because the leading '/' is skipped: in
    // "/a/b?x=1" the '?' is at 4, so 3 characters are taken, "a/b".
    req.path = req.target.substr(1, req.target.find('?') == std::string::npos ? std::string::npos
                                                                              : req.target.find('?') - 1);
    size_t pos = lineEnd + 2;
    // The last header line ends exactly at end, so each search finds its line break. With no
    // headers, pos starts beyond end and the loop is skipped.
    while (pos < end) {
        size_t e = buffer.find("\r\n", pos);
        const std::string line = buffer.substr(pos, e - pos);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return ParseResult::Bad;
        req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        pos = e + 2;
    }
    if (!req.header("Transfer-Encoding").empty())
        return ParseResult::Bad; // chunked bodies are not spoken here
    size_t length = 0;
    const std::string cl = req.header("Content-Length");
    if (!cl.empty()) {
        char* stop = nullptr;
        const unsigned long long v = std::strtoull(cl.c_str(), &stop, 10);
        // Trailing characters after the digits are refused. strtoull turns "-1" into its largest
        // value, so the limit refuses that too.
        if (*stop != '\0' || v > kMaxBodyBytes)
            return ParseResult::Bad;
        length = static_cast<size_t>(v);
    }
    if (buffer.size() < end + 4 + length)
        return ParseResult::Incomplete;
    req.body = buffer.substr(end + 4, length);
    // Only this request is removed; bytes of a following one stay at the front for the next call.
    buffer.erase(0, end + 4 + length);
    out = std::move(req);
    return ParseResult::Complete;
}

namespace {

// The value of `name`="value" (or name=value) inside a header value.
std::string headerParam(const std::string& header, const std::string& name)
{
    size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        // The name must start the header or follow a space or ';'. Without this, looking for name
        // would also match inside filename="x".
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            size_t v = at + name.size() + 1;
            if (v < header.size() && header[v] == '"') {
                const size_t end = header.find('"', v + 1);
                return end == std::string::npos ? "" : header.substr(v + 1, end - v - 1);
            }
            const size_t end = header.find_first_of("; ", v);
            return header.substr(v, end == std::string::npos ? std::string::npos : end - v);
        }
        at += name.size();
    }
    return "";
}

} // namespace

bool parseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts)
{
    if (contentType.rfind("multipart/form-data", 0) != 0)
        return false;
    const std::string boundary = headerParam(contentType, "boundary");
    if (boundary.empty())
        return false;
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    // The body has to begin with the delimiter; text ahead of the first part is not accepted.
    if (pos != 0)
        return false;
    // From here on a false result can leave in the list the parts read before the error.
    parts->clear();
    for (;;) {
        pos += delimiter.size();
        // Two dashes right after a delimiter close the body. A body that closes without having had
        // a part counts as malformed.
        if (body.compare(pos, 2, "--") == 0)
            return !parts->empty();
        if (body.compare(pos, 2, "\r\n") != 0)
            return false;
        pos += 2;
        const size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos)
            return false;
        FormPart part;
        size_t line = pos;
        while (line < headEnd) {
            size_t e = body.find("\r\n", line);
            // The last header line runs up to the blank line, so its end is cut to headEnd; line
            // then moves past headEnd and the loop stops.
            if (e > headEnd)
                e = headEnd;
            const std::string h = body.substr(line, e - line);
            const size_t colon = h.find(':');
            if (colon != std::string::npos) {
                const std::string name = trim(h.substr(0, colon));
                const std::string value = trim(h.substr(colon + 1));
                if (equalsIgnoreCase(name, "Content-Disposition")) {
                    part.name = headerParam(value, "name");
                    part.fileName = headerParam(value, "filename");
                } else if (equalsIgnoreCase(name, "Content-Type")) {
                    part.contentType = value;
                }
            }
            line = e + 2;
        }
        const size_t contentStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the content, so the
        // content keeps its own line breaks and loses only that one.
        const size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return false;
        part.content = body.substr(contentStart, next - contentStart);
        parts->push_back(std::move(part));
        // Skips the line break only, leaving pos on the delimiter, whose length the top of the
        // loop adds.
        pos = next + 2;
    }
}

std::string serializeResponse(const HttpResponse& r, bool keepAlive)
{
    char line[64];
    std::snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\n", r.status, reason(r.status));
    std::string out = line;
    out += "Server: devsim\r\n";
    // An empty answer with a status other than 200 has no Content-Type, but Content-Length is
    // written for every answer so the client knows where it ends.
    if (!r.body.empty() || r.status == 200)
        out += "Content-Type: " + r.contentType + "\r\n";
    for (const auto& [k, v] : r.headers)
        out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out + r.body;
}

std::string md5Hex(const std::string& text)
{
    return digestHex(text, EVP_md5());
}

std::string md5HexUpper(const std::string& text)
{
    return zyn::platform::asciiUpperCopy(md5Hex(text));
}

std::string sha256Hex(const std::string& text)
{
    return digestHex(text, EVP_sha256());
}

// Returns "" for a bad length or bad characters as well as for empty text, so a caller that must
// tell these apart needs base64DecodeStrict.
std::string base64Decode(const std::string& text)
{
    const std::string t = trim(text);
    if (t.empty() || t.size() % 4 != 0)
        return "";
    std::string out(t.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    if (n < 0)
        return "";
    // EVP_DecodeBlock counts the '=' fill as decoded zero bytes, so they are taken off here:
    // "QQ==" decodes to 3 bytes, less 2, leaving the single byte "A".
    size_t pad = 0;
    if (t.back() == '=')
        ++pad;
    if (t.size() > 1 && t[t.size() - 2] == '=')
        ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

bool base64DecodeStrict(const std::string& text, std::string* out)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->clear();
    // Handled before decoding, because an empty result from base64Decode otherwise means failure.
    if (text.empty())
        return true;
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // '=' is allowed only as the last character, or as the last but one when another '='
        // follows it: "QQ==" and "QUI=" pass, "Q=I=" does not.
        const bool fill =
            text[i] == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!fill && alphabet.find(text[i]) == std::string::npos)
            return false;
    }
    *out = base64Decode(text);
    return !out->empty();
}

std::string base64Encode(const std::string& bytes)
{
    // Four characters for each three bytes begun, plus the terminating zero that EVP_EncodeBlock
    // writes: 5 bytes need 8 + 1. The resize below drops that zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

namespace {

// The key text "abc" becomes "abc" followed by thirteen '0' characters; text beyond 16 characters
// has no influence on the key.
std::string aesKey(const std::string& keyText)
{
    std::string key = keyText.substr(0, 16);
    key.resize(16, '0');
    return key;
}

} // namespace

bool aesDecryptHex(const std::string& keyText, const std::string& hexText, std::string* plain)
{
    // One 16-byte block is 32 hex digits. The length is also even after this check, which the loop
    // relies on when it reads i + 1.
    if (hexText.empty() || hexText.size() % 32 != 0)
        return false;
    std::string raw;
    for (size_t i = 0; i < hexText.size(); i += 2) {
        auto nibble = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = nibble(hexText[i]), lo = nibble(hexText[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        raw += static_cast<char>(hi * 16 + lo);
    }
    const std::string key = aesKey(keyText);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // A spare block of room, since OpenSSL asks for output space beyond the input length when
    // decrypting.
    std::string out(raw.size() + 16, '\0');
    int n = 0, m = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr)
            == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                             reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()))
               == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    out.resize(static_cast<size_t>(n + m));
    // The fill cannot be told from zero bytes that ended the plain text, so those are dropped as
    // well.
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    *plain = out;
    return true;
}

std::string aesEncryptHex(const std::string& keyText, const std::string& plain)
{
    if (plain.empty())
        return "";
    std::string in = plain;
    // Rounds up to whole blocks: 5 bytes become 16, 16 stay 16 and 17 become 32. With padding off,
    // a length that is not a multiple of 16 would fail in the final step.
    in.resize((plain.size() + 15) / 16 * 16, '\0');
    const std::string key = aesKey(keyText);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(in.size() + 16, '\0');
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    return zyn::platform::hexEncode(out.data(), static_cast<size_t>(n + m));
}

// The size test comes first because CRYPTO_memcmp reads a.size() bytes from both strings. Its
// running time does not depend on where the contents differ.
bool constantTimeEquals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The secret belongs to this object, so nonces made by another Authenticator, or before a restart,
// are not recognised.
Authenticator::Authenticator()
{
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    m_secret = zyn::platform::hexEncode(key, sizeof key);
}

// A nonce is the issue time as 16 hex digits followed by the first 32 hex digits of a hash over
// the secret and that time, 48 characters in all. nonceGenuine and nonceValid depend on this
// layout.
std::string Authenticator::makeNonce() const
{
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    char ts[20];
    std::snprintf(ts, sizeof ts, "%016llx", now);
    return std::string(ts) + sha256Hex(m_secret + ":" + ts).substr(0, 32);
}

// Recomputes the hash from the time in the nonce and this object's secret; the age is left to
// nonceValid, so that challenge can recognise an expired nonce.
bool Authenticator::nonceGenuine(const std::string& nonce) const
{
    return nonce.size() == 48
           && constantTimeEquals(nonce.substr(16),
                                 sha256Hex(m_secret + ":" + nonce.substr(0, 16)).substr(0, 32));
}

bool Authenticator::nonceValid(const std::string& nonce) const
{
    if (!nonceGenuine(nonce))
        return false;
    const long long issued = std::strtoll(nonce.substr(0, 16).c_str(), nullptr, 16);
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Both ends count: with the default lifetime a nonce is good at 600 seconds and expired at
    // 601. One dated ahead of the clock, as after the clock is set back, is refused.
    return now - issued >= 0 && now - issued <= m_nonceLifetimeSeconds;
}

bool Authenticator::checkBasicDigestOnly(const HttpRequest& request, const std::string& user,
                                         const std::string& passwordMd5, std::string* plain) const
{
    const std::string auth = request.header("Authorization");
    if (passwordMd5.empty() || auth.size() <= 6 || !equalsIgnoreCase(auth.substr(0, 6), "Basic "))
        return false;
    const std::string decoded = base64Decode(auth.substr(6));
    // Only the first colon separates the two, so a password may itself contain colons.
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos || decoded.substr(0, colon) != user)
        return false;
    if (!constantTimeEquals(md5HexUpper(decoded.substr(colon + 1)), passwordMd5))
        return false;
    *plain = decoded.substr(colon + 1);
    return true;
}

HeaderList Authenticator::challenge(bool basicOnly, const HttpRequest& request, const std::string& user,
                                    const std::string& password) const
{
    HeaderList h = challenge(basicOnly);
    const std::string auth = request.header("Authorization");
    // Only a Digest answer can be stale. With basicOnly the first header is the Basic one, which
    // must not get the mark.
    if (basicOnly || h.empty() || auth.size() <= 7 || !equalsIgnoreCase(auth.substr(0, 7), "Digest "))
        return h;
    const std::string nonce = parseAuthParams(auth.substr(7))["nonce"];
    // The stale mark tells a client to repeat the request with the new nonce instead of asking for
    // the password again, so it is given only when the password was proved right.
    if (nonceGenuine(nonce) && !nonceValid(nonce) && digestAnswerRight(request, user, password))
        h.front().second += ", stale=\"true\"";
    return h;
}

// The Digest header has to stay first: the other overload adds the stale mark to the front
// element.
HeaderList Authenticator::challenge(bool basicOnly) const
{
    HeaderList h;
    if (!basicOnly)
        h.emplace_back("WWW-Authenticate", std::string("Digest realm=\"") + kRealm
                                               + "\", qop=\"auth\", nonce=\"" + makeNonce()
                                               + "\", algorithm=MD5");
    h.emplace_back("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
    return h;
}

bool Authenticator::check(const HttpRequest& request, const std::string& user, const std::string& password,
                          bool basicOnly) const
{
    if (password.empty())
        return false;
    const std::string auth = request.header("Authorization");
    if (auth.size() > 6 && equalsIgnoreCase(auth.substr(0, 6), "Basic ")) {
        // Undecodable text gives "", which cannot match because the expected string has at least
        // the colon.
        const std::string decoded = base64Decode(auth.substr(6));
        return constantTimeEquals(decoded, user + ":" + password);
    }
    if (basicOnly || auth.size() <= 7 || !equalsIgnoreCase(auth.substr(0, 7), "Digest "))
        return false;
    return nonceValid(parseAuthParams(auth.substr(7))["nonce"]) && digestAnswerRight(request, user, password);
}

bool Authenticator::digestAnswerRight(const HttpRequest& request, const std::string& user,
                                      const std::string& password) const
{
    const std::string auth = request.header("Authorization");
    if (password.empty() || auth.size() <= 7 || !equalsIgnoreCase(auth.substr(0, 7), "Digest "))
        return false;
    // A missing parameter reads as "" through operator[], so a missing username, realm, uri or qop
    // is refused by comparison unless the expected value is itself empty. A missing algorithm is
    // taken as MD5.
    auto p = parseAuthParams(auth.substr(7));
    if (p["username"] != user || p["realm"] != kRealm || p["uri"] != request.target || p["qop"] != "auth"
        || (!p["algorithm"].empty() && !equalsIgnoreCase(p["algorithm"], "MD5")))
        return false;
    // The three hashes follow the Digest scheme with qop auth. The request method and target are
    // hashed in, so an answer made for one target does not fit another.
    const std::string ha1 = md5Hex(user + ":" + kRealm + ":" + password);
    const std::string ha2 = md5Hex(request.method + ":" + p["uri"]);
    const std::string expected =
        md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    std::string got = p["response"];
    got = zyn::platform::asciiLowerCopy(got);
    return constantTimeEquals(got, expected);
}

} // namespace devsim
