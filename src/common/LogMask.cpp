#include "common/LogMask.h"

#include <cctype>

namespace zyn {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == '.' || c == ':';
}

bool startsWithNoCase(std::string_view text, size_t pos, std::string_view word)
{
    if (pos + word.size() > text.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + i]) != word[i])
            return false;
    }
    return true;
}

// Position of "</name" (closing tag of the element, any letter case) at or after pos.
size_t findClosingTag(std::string_view text, size_t pos, std::string_view name)
{
    std::string lowered(name);
    for (char& c : lowered)
        c = lower(c);
    for (size_t i = text.find("</", pos); i != std::string_view::npos; i = text.find("</", i + 2)) {
        if (startsWithNoCase(text, i + 2, lowered)) {
            const size_t after = i + 2 + lowered.size();
            if (after >= text.size() || !isNameChar(text[after]))
                return i;
        }
    }
    return std::string_view::npos;
}

size_t skipSpaces(std::string_view text, size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    return pos;
}

} // namespace

std::string maskSecret(std::string_view secret)
{
    return secret.empty() ? std::string() : std::string(kLogMask);
}

bool isSecretName(std::string_view name)
{
    static constexpr std::string_view words[] = {"password", "passwd", "pwd",        "token",     "session",
                                                 "secret",   "cookie", "credential", "privatekey"};
    std::string lowered(name);
    for (char& c : lowered)
        c = lower(c);
    for (std::string_view w : words) {
        if (lowered.find(w) != std::string::npos)
            return true;
    }
    return false;
}

std::string maskSecrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];

        // "Authorization:" header: everything to the end of the line.
        if ((i == 0 || text[i - 1] == '\n') && startsWithNoCase(text, i, "authorization:")) {
            out.append(text.substr(i, 14));
            out += ' ';
            out += kLogMask;
            i += 14;
            while (i < text.size() && text[i] != '\r' && text[i] != '\n')
                ++i;
            continue;
        }

        // An element start tag: mask its content when its name is secret, and the values of
        // its secret attributes either way.
        if (c == '<' && i + 1 < text.size() && isNameChar(text[i + 1]) && text[i + 1] != '-') {
            size_t p = i + 1;
            while (p < text.size() && isNameChar(text[p]))
                ++p;
            const std::string_view name = text.substr(i + 1, p - i - 1);
            out.append(text.substr(i, p - i));
            // Attributes, masked by the pair rule below.
            size_t end = p;
            bool inQuote = false;
            char quote = 0;
            while (end < text.size() && (inQuote || text[end] != '>')) {
                if (inQuote && text[end] == quote)
                    inQuote = false;
                else if (!inQuote && (text[end] == '"' || text[end] == '\''))
                    inQuote = true, quote = text[end];
                ++end;
            }
            out += maskSecrets(text.substr(p, end - p));
            if (end >= text.size()) {
                i = end;
                continue;
            }
            out += '>';
            const bool selfClosed = end > p && text[end - 1] == '/';
            i = end + 1;
            if (!selfClosed && isSecretName(name)) {
                const size_t close = findClosingTag(text, i, name);
                if (close != i)
                    out += kLogMask;
                i = close == std::string_view::npos ? text.size() : close;
            }
            continue;
        }

        // name=value, name: value, "name": "value" with a secret name.
        if (isNameChar(c) && c != ':' && (i == 0 || !isNameChar(text[i - 1]))) {
            size_t p = i;
            while (p < text.size() && isNameChar(text[p]) && text[p] != ':')
                ++p;
            const std::string_view name = text.substr(i, p - i);
            size_t q = p;
            if (q < text.size() && (text[q] == '"' || text[q] == '\''))
                ++q; // closing quote of a quoted name
            q = skipSpaces(text, q);
            if (q < text.size() && (text[q] == '=' || text[q] == ':') && isSecretName(name)) {
                size_t v = skipSpaces(text, q + 1);
                out.append(text.substr(i, v - i));
                size_t e = v;
                if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
                    const char quote = text[v];
                    e = text.find(quote, v + 1);
                    e = e == std::string_view::npos ? text.size() : e;
                    out += quote;
                    ++v;
                } else {
                    while (e < text.size() && text[e] != ';' && text[e] != '&' && text[e] != ','
                           && text[e] != '<' && text[e] != '>'
                           && !std::isspace(static_cast<unsigned char>(text[e])))
                        ++e;
                }
                if (e > v)
                    out += kLogMask;
                i = e;
                continue;
            }
            out.append(text.substr(i, p - i));
            i = p;
            continue;
        }

        out += c;
        ++i;
    }
    return out;
}

} // namespace zyn
