/*
 * Wraps a pugixml tree in a cursor of three positions: the element the cursor is inside, the main
 * element among its children, and a child of that one. The Find methods move forward among
 * siblings, IntoElem and OutOfElem shift the positions by one level, and the getters and setters
 * act on the main or the child element. SetDoc splits a text into a prolog kept as written and a
 * tree; GetDoc joins the two again, leaving out characters XML cannot carry. The positions are
 * handles into the tree, so whatever replaces the tree has to reset them.
 */
#include "platform/CMarkupSTL.h"

#include <pugixml.hpp>

#include <cstring>
#include <vector>

namespace {

// Comments, CDATA sections and white space are kept so that an edited reply goes back as it
// came; processing instructions are dropped, and there is no line-end normalisation.
constexpr unsigned kParseFlags =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments | pugi::parse_ws_pcdata;
// Raw output adds no indentation or line breaks to the white space already in the tree. The
// declaration is left out because GetDoc puts the kept prolog in front.
constexpr unsigned kFormatFlags = pugi::format_raw | pugi::format_no_declaration;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isElement(const pugi::xml_node& n)
{
    return n.type() == pugi::node_element;
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// An empty name matches any element; text and comments do not match.
bool nameMatches(const pugi::xml_node& n, const std::string& name)
{
    return isElement(n) && (name.empty() || name == n.name());
}

// The search includes `n` itself, so callers pass the node after the current one to move on. A
// null `n` gives null.
pugi::xml_node findFrom(pugi::xml_node n, const std::string& name)
{
    for (; n; n = n.next_sibling()) {
        if (nameMatches(n, name))
            return n;
    }
    return pugi::xml_node();
}

// A name we are willing to write: no markup or space characters, not starting like a number.
bool validName(const std::string& name)
{
    if (name.empty())
        return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (first == '-' || first == '.' || (first >= '0' && first <= '9'))
        return false;
    for (unsigned char c : name) {
        // The first test also keeps a zero byte from strchr, where it would match the terminator.
        // Bytes from 0x80 up pass, so UTF-8 names are allowed; "ch1" is valid, "1ch" is not.
        if (c <= ' ' || std::strchr("<>&\"'/=!?;,()[]{}*+|\\`^%$#@~", c))
            return false;
    }
    return true;
}

// Text and CDATA are joined across comments: a text "a", a comment and a CDATA section "b" read as
// "ab". One child element makes the result empty, and so does a null node, so GetData and
// GetChildData need no check of their own.
std::string dataOf(const pugi::xml_node& e)
{
    std::string out;
    if (!isElement(e))
        return out;
    for (pugi::xml_node n = e.first_child(); n; n = n.next_sibling()) {
        if (isElement(n))
            return std::string();
        if (isText(n))
            out += n.value();
    }
    return out;
}

// The length of the UTF-8 sequence at `i` when XML 1.0 can carry its character; 0 for a byte to
// drop: a control character other than tab, line feed and carriage return, U+FFFE, U+FFFF, and any
// byte that does not start a whole, shortest, non-surrogate sequence.
std::size_t carriableLength(const std::string& text, std::size_t i)
{
    // Past the end this gives 0, which is below any allowed second or later byte, so a sequence
    // cut off by the end of the text is refused without a length check.
    const auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned lead = at(0);
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    // By lead byte: the sequence's length and the range of its second byte.
    struct Lead
    {
        unsigned first, last;
        std::size_t length;
        unsigned low, high;
    };
    static constexpr Lead kLeads[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
                                      {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
                                      {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                                      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
    // The rows do not overlap, so the first that fits decides. A lead byte in none of them, such
    // as 0x80 or 0xC0, reaches the final 0.
    for (const Lead& l : kLeads) {
        if (lead < l.first || lead > l.last)
            continue;
        if (at(1) < l.low || at(1) > l.high)
            return 0;
        for (std::size_t k = 2; k < l.length; ++k) {
            if (at(k) < 0x80 || at(k) > 0xBF)
                return 0;
        }
        // U+FFFE and U+FFFF (EF BF BE and EF BF BF) are well-formed sequences that the table lets
        // through, so they are refused here.
        return lead == 0xEF && at(1) == 0xBF && at(2) >= 0xBE ? 0 : l.length;
    }
    return 0;
}

// The text without what XML 1.0 cannot carry (carriableLength).
std::string carriable(const char* text)
{
    const std::string in(text);
    std::string out;
    out.reserve(in.size());
    // A refused byte is skipped alone and the next one is tried as a new start: E2 82 41 loses two
    // bytes and keeps the "A".
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t length = carriableLength(in, i);
        out.append(in, i, length);
        i += length == 0 ? 1 : length;
    }
    return out;
}

// Makes every text, CDATA and attribute value of a tree carriable (those already so are left). A
// text that nothing carriable is left of is collected for removal after the walk: written as
// "<a></a>" it would read back as no text at all and be written "<a/>", so the document would not
// read back as written.
struct CarriableValues final : pugi::xml_tree_walker
{
    std::vector<pugi::xml_node> emptied;

    bool for_each(pugi::xml_node& node) override
    {
        if (isText(node)) {
            clean(node.value(), [&](const std::string& v) {
                node.set_value(v.c_str());
                if (v.empty())
                    emptied.push_back(node);
            });
        }
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            clean(a.value(), [&](const std::string& v) { a.set_value(v.c_str()); });
        // True lets the traversal go on; false would end it.
        return true;
    }

    void removeEmptied()
    {
        for (pugi::xml_node& n : emptied)
            n.parent().remove_child(n);
    }

    template <class Set>
    static void clean(const char* value, const Set& set)
    {
        // carriable only drops bytes, so an equal length means an equal text and nothing is
        // written.
        const std::string kept = carriable(value);
        if (kept.size() != std::strlen(value))
            set(kept);
    }
};

bool setDataOf(pugi::xml_node e, const std::string& data, int flags)
{
    if (!isElement(e))
        return false;
    for (pugi::xml_node n = e.first_child(); n; n = n.next_sibling()) {
        if (isElement(n))
            return false;
    }
    // The next node is fetched first, since `n` is gone once removed. Comments stay, and the new
    // text goes after them. The cursor's positions are elements or the document, so removing text
    // does not disturb them.
    for (pugi::xml_node n = e.first_child(); n;) {
        pugi::xml_node next = n.next_sibling();
        if (isText(n))
            e.remove_child(n);
        n = next;
    }
    // The old text is already removed, so empty data leaves the element without a text node.
    if (data.empty())
        return true;
    const bool cdata = (flags & CMarkupSTL::MNF_WITHCDATA) != 0;
    pugi::xml_node t = e.append_child(cdata ? pugi::node_cdata : pugi::node_pcdata);
    return t && t.set_value(data.c_str());
}

bool setAttribOf(pugi::xml_node e, const std::string& name, const std::string& value)
{
    if (!isElement(e) || !validName(name))
        return false;
    // An attribute that exists keeps its place; a new one goes last.
    pugi::xml_attribute a = e.attribute(name.c_str());
    if (!a)
        a = e.append_attribute(name.c_str());
    return a && a.set_value(value.c_str());
}

// Index path of a node from the document, for re-finding it in a copy.
std::vector<std::size_t> pathOf(pugi::xml_node n)
{
    // Counts siblings of all kinds, text and comments included, as nodeAt does. For the second
    // child of the first top-level node the loop collects {1, 0} and the result is {0, 1}. The
    // document gives an empty path, and so does a null node.
    std::vector<std::size_t> path;
    while (n && n.type() != pugi::node_document) {
        std::size_t index = 0;
        for (pugi::xml_node p = n.previous_sibling(); p; p = p.previous_sibling())
            ++index;
        path.push_back(index);
        n = n.parent();
    }
    return std::vector<std::size_t>(path.rbegin(), path.rend());
}

pugi::xml_node nodeAt(pugi::xml_document& doc, const std::vector<std::size_t>& path)
{
    // An empty path gives the document; an index beyond the last sibling gives a null node.
    pugi::xml_node n = doc;
    for (std::size_t index : path) {
        n = n.first_child();
        for (std::size_t i = 0; i < index && n; ++i)
            n = n.next_sibling();
        if (!n)
            break;
    }
    return n;
}

// Deepest element nesting of the document, walked without recursion.
int depthOf(const pugi::xml_document& doc)
{
    int depth = 0;
    int deepest = 0;
    pugi::xml_node n = doc.first_child();
    while (n) {
        // Any child counts as a level, text included: an element holding an element that holds
        // text gives 2, a lone empty element 0.
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            if (depth > deepest)
                deepest = depth;
            continue;
        }
        // Climbs until a node has a next sibling; reaching the document means the walk is done.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n.type() == pugi::node_document)
                return deepest;
        }
        if (n)
            n = n.next_sibling();
    }
    return deepest;
}

// pugixml can hand over its output in several pieces, so each is appended.
struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void* data, std::size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

} // namespace

struct CMarkupSTL::Impl
{
    pugi::xml_document doc;
    // What stood before the tree, byte for byte: byte order mark, declaration and the white space
    // after it.
    std::string prolog;
    // `parent` is the document or an element, `main` is null or a child of `parent`, and `child`
    // is null or a child of `main`. The moves below keep this.
    pugi::xml_node parent;
    pugi::xml_node main;
    pugi::xml_node child;

    void clear()
    {
        doc.reset();
        prolog.clear();
        resetPos();
    }
    void resetPos()
    {
        parent = doc;
        main = pugi::xml_node();
        child = pugi::xml_node();
    }
};

CMarkupSTL::CMarkupSTL() : m_d(std::make_unique<Impl>())
{
    m_d->resetPos();
}

CMarkupSTL::CMarkupSTL(const std::string& doc) : CMarkupSTL()
{
    SetDoc(doc);
}

CMarkupSTL::CMarkupSTL(const CMarkupSTL& other) : CMarkupSTL()
{
    *this = other;
}

CMarkupSTL& CMarkupSTL::operator=(const CMarkupSTL& other)
{
    // Resetting the tree from itself would empty it before the copy.
    if (this == &other)
        return *this;
    // Handles into the other tree mean nothing in the copy, so each position is taken as an index
    // path and found again there. A null position has the same empty path as the document, hence
    // the two flags.
    const std::vector<std::size_t> parentPath = pathOf(other.m_d->parent);
    const bool hasMain = other.m_d->main;
    const bool hasChild = other.m_d->child;
    const std::vector<std::size_t> mainPath = hasMain ? pathOf(other.m_d->main) : parentPath;
    const std::vector<std::size_t> childPath = hasChild ? pathOf(other.m_d->child) : parentPath;

    m_d->doc.reset(other.m_d->doc);
    m_d->prolog = other.m_d->prolog;
    m_d->resetPos();
    m_d->parent = nodeAt(m_d->doc, parentPath);
    if (!m_d->parent)
        m_d->parent = m_d->doc;
    if (hasMain)
        m_d->main = nodeAt(m_d->doc, mainPath);
    if (hasChild)
        m_d->child = nodeAt(m_d->doc, childPath);
    return *this;
}

CMarkupSTL::~CMarkupSTL() = default;

bool CMarkupSTL::SetDoc(const std::string& text)
{
    // Cleared first, so a false return leaves an empty document, not the previous one.
    m_d->clear();
    if (text.size() > kMaxDocSize)
        return false;

    // Keep the declaration (and the white space after it) as the caller wrote it.
    std::size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    std::string prolog;
    // The sixth character has to be white space or a question mark, so an instruction whose name
    // merely begins with xml, such as xml-stylesheet, is not taken for the declaration.
    if (text.compare(start, 5, "<?xml") == 0 && text.size() > start + 5
        && (isSpace(text[start + 5]) || text[start + 5] == '?')) {
        const std::size_t end = text.find("?>", start + 5);
        if (end == std::string::npos)
            return false;
        std::size_t pos = end + 2;
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        // Taken from 0, so a byte order mark is included: with 3 bytes of mark, a 21-byte
        // declaration and a line feed, the prolog has 25 bytes and parsing starts at 25.
        prolog = text.substr(0, pos);
        start = pos;
    } else if (start > 0) {
        prolog = text.substr(0, start);
    }

    bool onlySpace = true;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!isSpace(text[i])) {
            onlySpace = false;
            break;
        }
    }
    // A prolog with nothing after it is accepted, so elements can be added to it; IsWellFormed is
    // false until then.
    if (onlySpace) {
        if (prolog.empty())
            return false;
        m_d->prolog = prolog;
        return true;
    }

    // The text is read as UTF-8 whatever encoding the declaration names; the parser is not given
    // that part.
    const pugi::xml_parse_result result =
        m_d->doc.load_buffer(text.data() + start, text.size() - start, kParseFlags, pugi::encoding_utf8);
    if (!result || depthOf(m_d->doc) > kMaxDepth || !m_d->doc.document_element()) {
        m_d->clear();
        return false;
    }
    m_d->prolog = prolog;
    m_d->resetPos();
    return true;
}

std::string CMarkupSTL::GetDoc() const
{
    // The cleaning works on a copy, so it changes neither the tree nor the positions that point
    // into it.
    StringWriter writer;
    pugi::xml_document copy;
    copy.reset(m_d->doc);
    CarriableValues values;
    copy.traverse(values);
    values.removeEmptied();
    copy.save(writer, "", kFormatFlags, pugi::encoding_utf8);
    return m_d->prolog + writer.out;
}

bool CMarkupSTL::IsWellFormed() const
{
    return static_cast<bool>(m_d->doc.document_element());
}

void CMarkupSTL::ResetPos()
{
    m_d->resetPos();
}

void CMarkupSTL::ResetMainPos()
{
    m_d->main = pugi::xml_node();
    m_d->child = pugi::xml_node();
}

void CMarkupSTL::ResetChildPos()
{
    m_d->child = pugi::xml_node();
}

bool CMarkupSTL::FindElem(const std::string& name)
{
    // The search goes on after the main element, or starts at the first child without one. With
    // children a and b, finding b and then asking for a fails, and the main position stays on b;
    // only the child position is lost.
    const pugi::xml_node from = m_d->main ? m_d->main.next_sibling() : m_d->parent.first_child();
    const pugi::xml_node found = findFrom(from, name);
    m_d->child = pugi::xml_node();
    if (!found)
        return false;
    m_d->main = found;
    return true;
}

bool CMarkupSTL::FindChildElem(const std::string& name)
{
    // Without a main element the first one at this level becomes it. Unlike in FindElem, a miss
    // clears the position searched for, so the next call starts again at the first child.
    if (!m_d->main && !FindElem()) {
        m_d->child = pugi::xml_node();
        return false;
    }
    const pugi::xml_node from = m_d->child ? m_d->child.next_sibling() : m_d->main.first_child();
    m_d->child = findFrom(from, name);
    return static_cast<bool>(m_d->child);
}

bool CMarkupSTL::IntoElem()
{
    if (!m_d->main)
        return false;
    // The child position becomes the main one, so after FindChildElem the cursor stands on the
    // child it found, and a following FindElem searches behind it.
    m_d->parent = m_d->main;
    m_d->main = m_d->child;
    m_d->child = pugi::xml_node();
    return true;
}

bool CMarkupSTL::OutOfElem()
{
    if (m_d->parent.type() == pugi::node_document)
        return false;
    // The reverse of IntoElem: the element just left becomes the main one, and the old main
    // element its child position, so a search can go on from there.
    m_d->child = m_d->main;
    m_d->main = m_d->parent;
    m_d->parent = m_d->parent.parent();
    return true;
}

std::string CMarkupSTL::GetTagName() const
{
    return m_d->main ? m_d->main.name() : std::string();
}

std::string CMarkupSTL::GetChildTagName() const
{
    return m_d->child ? m_d->child.name() : std::string();
}

std::string CMarkupSTL::GetData() const
{
    return dataOf(m_d->main);
}

std::string CMarkupSTL::GetChildData() const
{
    return dataOf(m_d->child);
}

std::string CMarkupSTL::GetAttrib(const std::string& name) const
{
    // An attribute that is missing reads as empty text, the same as one whose value is empty.
    return m_d->main ? m_d->main.attribute(name.c_str()).value() : std::string();
}

std::string CMarkupSTL::GetChildAttrib(const std::string& name) const
{
    return m_d->child ? m_d->child.attribute(name.c_str()).value() : std::string();
}

bool CMarkupSTL::SetAttrib(const std::string& name, const std::string& value)
{
    return setAttribOf(m_d->main, name, value);
}

bool CMarkupSTL::SetAttrib(const std::string& name, int value)
{
    return SetAttrib(name, std::to_string(value));
}

bool CMarkupSTL::SetChildAttrib(const std::string& name, const std::string& value)
{
    return setAttribOf(m_d->child, name, value);
}

bool CMarkupSTL::SetChildAttrib(const std::string& name, int value)
{
    return SetChildAttrib(name, std::to_string(value));
}

bool CMarkupSTL::SetData(const std::string& data, int flags)
{
    return setDataOf(m_d->main, data, flags);
}

bool CMarkupSTL::SetData(int value)
{
    return SetData(std::to_string(value));
}

bool CMarkupSTL::SetChildData(const std::string& data, int flags)
{
    return setDataOf(m_d->child, data, flags);
}

bool CMarkupSTL::SetChildData(int value)
{
    return SetChildData(std::to_string(value));
}

bool CMarkupSTL::AddElem(const std::string& name, const std::string& data, int flags)
{
    if (!validName(name))
        return false;
    // Goes in right after the main element, or last when there is none, and then becomes the main
    // element itself, so elements added one after another keep the order of the calls.
    pugi::xml_node e = m_d->main ? m_d->parent.insert_child_after(pugi::node_element, m_d->main)
                                 : m_d->parent.append_child(pugi::node_element);
    if (!e)
        return false;
    e.set_name(name.c_str());
    m_d->main = e;
    m_d->child = pugi::xml_node();
    return setDataOf(e, data, flags);
}

bool CMarkupSTL::AddElem(const std::string& name, int value)
{
    return AddElem(name, std::to_string(value));
}

bool CMarkupSTL::AddChildElem(const std::string& name, const std::string& data, int flags)
{
    // Needs a main element and, unlike FindChildElem, does not look for one. The name is checked
    // before the tree is touched, so a refused name leaves no element behind.
    if (!m_d->main || !validName(name))
        return false;
    pugi::xml_node e = m_d->child ? m_d->main.insert_child_after(pugi::node_element, m_d->child)
                                  : m_d->main.append_child(pugi::node_element);
    if (!e)
        return false;
    e.set_name(name.c_str());
    m_d->child = e;
    return setDataOf(e, data, flags);
}

bool CMarkupSTL::AddChildElem(const std::string& name, int value)
{
    return AddChildElem(name, std::to_string(value));
}
