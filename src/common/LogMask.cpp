#include "common/LogMask.h"

#include "common/StringUtil.h"
#include "platform/TextCore.h"

#include <cctype>

namespace zyn {

namespace {

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == '.' || c == ':';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// End of an unquoted pair value: the first separator at or after pos.
bool endsPairValue(char c)
{
    return c == ';' || c == '&' || c == ',' || c == '<' || c == '>' || platform::isAsciiSpace(c);
}

bool startsWithNoCase(std::string_view text, size_t pos, std::string_view word)
{
    return pos <= text.size() && startsWith(text.substr(pos), word, true);
}

size_t skipSpaces(std::string_view text, size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    return pos;
}

// Position of "</name" (the element's closing tag, any letter case) at or after pos. Each "</" is
// looked at once.
size_t findClosingTag(std::string_view text, size_t pos, std::string_view name)
{
    for (size_t i = text.find("</", pos); i != std::string_view::npos; i = text.find("</", i + 2)) {
        if (startsWithNoCase(text, i + 2, name)) {
            const size_t after = i + 2 + name.size();
            if (after >= text.size() || !isNameChar(text[after]))
                return i;
        }
    }
    return std::string_view::npos;
}

// One left-to-right pass over a text. At each position the scanners of kScanners are tried in
// order; the first that recognises its form there copies (and masks) what it consumed and moves
// on. Where none does, one character is copied. Every scanner moves strictly forward and looks
// back at most one character, so the pass is linear.
class Masker final
{
public:
    explicit Masker(std::string_view text) : m_text(text) { m_out.reserve(text.size()); }

    std::string run()
    {
        while (m_pos < m_text.size()) {
            bool consumed = false;
            for (const Scanner scanner : kScanners) {
                if ((this->*scanner)()) {
                    consumed = true;
                    break;
                }
            }
            if (!consumed)
                m_out += m_text[m_pos++];
        }
        return std::move(m_out);
    }

private:
    using Scanner = bool (Masker::*)();

    bool atLineStart() const { return m_pos == 0 || m_text[m_pos - 1] == '\n'; }
    char current() const { return m_text[m_pos]; }

    // "Authorization:" at the start of a line: the rest of the line.
    bool authorizationLine()
    {
        static constexpr std::string_view kName = "authorization:";
        if (!atLineStart() || !startsWithNoCase(m_text, m_pos, kName))
            return false;
        m_out.append(m_text.substr(m_pos, kName.size()));
        m_out += ' ';
        m_out += kLogMask;
        m_pos += kName.size();
        while (m_pos < m_text.size() && current() != '\r' && current() != '\n')
            ++m_pos;
        return true;
    }

    // "<name" outside a quoted attribute value opens a start tag (a tag left open by a stray '<'
    // is given up for the new one). Its attributes are masked by the pair rule.
    bool startTag()
    {
        if (m_quote || current() != '<' || m_pos + 1 >= m_text.size() || !isNameChar(m_text[m_pos + 1])
            || m_text[m_pos + 1] == '-')
            return false;
        size_t end = m_pos + 1;
        while (end < m_text.size() && isNameChar(m_text[end]))
            ++end;
        m_out.append(m_text.substr(m_pos, end - m_pos));
        m_tagName = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_inTag = true;
        m_pos = end;
        return true;
    }

    // A quote inside a start tag opens or closes an attribute value, in which '<' and '>' are text.
    bool tagQuote()
    {
        if (!m_inTag || !isQuote(current()))
            return false;
        if (!m_quote)
            m_quote = current();
        else if (current() == m_quote)
            m_quote = 0;
        m_out += m_text[m_pos++];
        return true;
    }

    // '>' ends the start tag; a secret element that is not self-closed has its content masked.
    bool tagEnd()
    {
        if (!m_inTag || m_quote || current() != '>')
            return false;
        const bool selfClosed = m_text[m_pos - 1] == '/';
        m_out += m_text[m_pos++];
        m_inTag = false;
        if (!selfClosed && isSecretName(m_tagName))
            secretContent();
        return true;
    }

    // The content of a secret element up to its closing tag, or to the end of the text.
    void secretContent()
    {
        const size_t close = findClosingTag(m_text, m_pos, m_tagName);
        if (close != m_pos)
            m_out += kLogMask;
        m_pos = close == std::string_view::npos ? m_text.size() : close;
    }

    // name=value, name: value, "name": "value". A name that is not secret is copied whole.
    bool pair()
    {
        const char c = current();
        if (!isNameChar(c) || c == ':' || (m_pos > 0 && isNameChar(m_text[m_pos - 1])))
            return false;
        size_t end = m_pos;
        while (end < m_text.size() && isNameChar(m_text[end]) && m_text[end] != ':')
            ++end;
        const std::string_view name = m_text.substr(m_pos, end - m_pos);
        size_t sep = end;
        if (sep < m_text.size() && isQuote(m_text[sep]))
            ++sep; // closing quote of a quoted name
        sep = skipSpaces(m_text, sep);
        if (sep < m_text.size() && (m_text[sep] == '=' || m_text[sep] == ':') && isSecretName(name)) {
            pairValue(skipSpaces(m_text, sep + 1));
            return true;
        }
        m_out.append(name);
        m_pos = end;
        return true;
    }

    // Copies up to the value at `value`, then masks the value: a quoted one up to its closing
    // quote (left for the next scanner), an unquoted one up to its separator.
    void pairValue(size_t value)
    {
        m_out.append(m_text.substr(m_pos, value - m_pos));
        size_t end = value;
        if (value < m_text.size() && isQuote(m_text[value])) {
            const char quote = m_text[value];
            m_out += quote;
            ++value;
            end = m_text.find(quote, value);
            if (end == std::string_view::npos)
                end = m_text.size();
            else if (m_inTag)
                m_quote = quote; // so that the closing quote closes the attribute value
        } else {
            while (end < m_text.size() && !endsPairValue(m_text[end]))
                ++end;
        }
        if (end > value)
            m_out += kLogMask;
        m_pos = end;
    }

    static constexpr Scanner kScanners[] = {&Masker::authorizationLine, &Masker::startTag, &Masker::tagQuote,
                                            &Masker::tagEnd, &Masker::pair};

    std::string_view m_text;
    std::string m_out;
    size_t m_pos = 0;
    bool m_inTag = false; // inside a start tag, before its '>'
    char m_quote = 0; // the quote of the attribute value open in that tag, or 0
    std::string_view m_tagName; // name of the last start tag
};

// The longest prefix of at most `length` bytes that does not end inside a UTF-8 sequence.
size_t utf8Cut(std::string_view text, size_t length)
{
    if (length >= text.size())
        return text.size();
    size_t cut = length;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

std::string maskSecret(std::string_view secret)
{
    return secret.empty() ? std::string() : std::string(kLogMask);
}

bool isSecretName(std::string_view name)
{
    static constexpr std::string_view words[] = {"password", "passwd", "pwd",        "token",      "session",
                                                 "secret",   "cookie", "credential", "privatekey", "answer"};
    const std::string lowered = toLowerCopy(name);
    for (std::string_view w : words) {
        if (lowered.find(w) != std::string::npos)
            return true;
    }
    return false;
}

std::string maskSecrets(std::string_view text)
{
    return Masker(text).run();
}

std::string maskSecretsPrefix(std::string_view text, std::size_t length)
{
    return maskSecrets(text.substr(0, utf8Cut(text, length)));
}

} // namespace zyn
