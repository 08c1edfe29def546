#pragma once

#include <cstddef>
#include <memory>
#include <string>

// An XML document with a cursor, over pugixml.
//
// The cursor has three positions: the parent (the element the cursor is inside; the document
// itself at the top level), the main position (an element among the parent's children, or none)
// and the child position (an element among the main element's children, or none).
//
// - FindElem searches the parent's children after the main position (from the first child when
//   there is none); ResetMainPos first makes it search among all of them. A found element becomes
//   the main position and stays there; a failed search keeps the main position and leaves no child
//   positioned.
// - FindChildElem does the same one level down (it first finds the first element when there is no
//   main position); a failed search leaves no child positioned.
// - IntoElem makes the main element the parent and the child the main position; OutOfElem goes
//   back up, the former main element becoming the child position.
// - Element data is the joined text of every text and CDATA child; an element with element
//   children has no data. Values are escaped on output; CDATA text holding "]]>" is written as two
//   sections ("...]]" and ">...") and reads back whole. An element without a value is written
//   self-closing.
// - GetDoc writes nothing that XML 1.0 cannot carry, so that every document written parses:
//   control characters other than tab, line feed and carriage return, U+FFFE, U+FFFF and bytes
//   that are not well-formed UTF-8 are left out of the text, CDATA and attribute values it writes,
//   whether they came with SetDoc or through a setter; the values held stay as they are. An element
//   whose text had nothing else is written self-closing, as one without value (so what GetDoc
//   writes reads back as the same document).
// - The XML declaration given to SetDoc (with the white space after it) is kept as text, byte for
//   byte, and put back in front of the elements by GetDoc. Comments, CDATA sections and line ends
//   inside the elements are kept as they came.
// - Input is untrusted: no DTD is read and no entity other than the five predefined ones and
//   character references is expanded; documents above kMaxDocSize bytes or nested deeper than
//   kMaxDepth elements are refused.
//
// Several top-level elements are allowed (some request bodies have two). A copy carries the
// document and the cursor. Not thread-safe: one thread at a time per object.
class CMarkupSTL
{
public:
    enum Flags { MNF_WITHCDATA = 0x01 };

    static constexpr std::size_t kMaxDocSize = 8u * 1024u * 1024u;
    static constexpr int kMaxDepth = 256;

    CMarkupSTL();
    explicit CMarkupSTL(const std::string& doc);
    CMarkupSTL(const CMarkupSTL& other);
    CMarkupSTL& operator=(const CMarkupSTL& other);
    ~CMarkupSTL();

    // Replaces the document by the parsed text and resets the cursor. False (and an empty
    // document) for text that is not well-formed, too large or too deep; a text holding only an
    // XML declaration gives an empty document with that declaration and true.
    bool SetDoc(const std::string& doc);
    // The declaration kept from SetDoc followed by the elements.
    std::string GetDoc() const;
    // True when the document holds at least one element.
    bool IsWellFormed() const;

    void ResetPos(); // to the top level, no main and no child position
    void ResetMainPos(); // no main and no child position (same parent)
    void ResetChildPos(); // no child position

    // An empty name matches any element.
    bool FindElem(const std::string& name = std::string());
    bool FindChildElem(const std::string& name = std::string());
    bool IntoElem();
    bool OutOfElem();

    std::string GetTagName() const;
    std::string GetChildTagName() const;
    std::string GetData() const;
    std::string GetChildData() const;
    // An absent attribute (or no element at the position) reads as empty.
    std::string GetAttrib(const std::string& name) const;
    std::string GetChildAttrib(const std::string& name) const;

    // Set or add an attribute of the main (child) element; false without one.
    bool SetAttrib(const std::string& name, const std::string& value);
    bool SetAttrib(const std::string& name, int value);
    bool SetChildAttrib(const std::string& name, const std::string& value);
    bool SetChildAttrib(const std::string& name, int value);

    // Replace the data of the main (child) element, as escaped text or with MNF_WITHCDATA as a
    // CDATA section; false without an element or when it has element children.
    bool SetData(const std::string& data, int flags = 0);
    bool SetData(int value);
    bool SetChildData(const std::string& data, int flags = 0);
    bool SetChildData(int value);

    // Adds an element after the main position (at the end of the parent's children when there is
    // none) and makes it the main position.
    bool AddElem(const std::string& name, const std::string& data = std::string(), int flags = 0);
    bool AddElem(const std::string& name, int value);
    // Adds a child of the main element after the child position (at the end when there is none)
    // and makes it the child position; false without a main position.
    bool AddChildElem(const std::string& name, const std::string& data = std::string(), int flags = 0);
    bool AddChildElem(const std::string& name, int value);

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};
