#pragma once

#include "platform/CMarkupSTL.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zyn {

// The request body that a configuration page builds from its widgets:
//
//   <?xml version="1.0" encoding="UTF-8"?>CR LF
//   <config version="1.7" xmlns="(DeviceApi::kXmlNamespace)">
//     <types><synchronizeType><enum>manually</enum>...</synchronizeType>...</types>
//     <time><synchronizeInfo><type type="synchronizeType">NTP</type>...</synchronizeInfo></time>
//   </config>
//
// written without any white space between elements, so that two bodies compare byte for byte.
// `types` is always the first child of `config` (empty when the body uses no enumeration); the
// data elements follow in the order they are opened and added, each leaf with its attributes in
// the order given. Values: integers in decimal, booleans "true" or "false", free texts in a CDATA
// section (an embedded "]]>" is split into two sections, which read back as the one text), other
// texts as escaped element text; an empty value gives an empty element. Values come from devices
// and users: what XML 1.0 cannot carry (control characters other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, bytes that are not UTF-8) is dropped, so a strict parser takes the body.
//
// Bodies that the registry builds itself (version "1.0") and the edited device replies of the
// image and video pages do not use this class.
//
// Names are the page's own constants: an element or attribute name that is not a valid XML name
// is refused and the call returns false; what it added before that name stays (open stops at the
// refused element, a leaf is kept without the refused attribute). Not thread-safe: one thread at
// a time per object.
class ConfigEnvelope final
{
public:
    // The value of config's `version` attribute.
    static constexpr const char* kVersion = "1.7";

    // One enumerated type of the `types` block: its name and its values, in order.
    struct EnumType
    {
        std::string name;
        std::vector<std::string> values;
    };

    // Attributes of a leaf, written in the order given: {{"type", "string"}, {"maxLen", "127"}}.
    using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

    // The declaration, `config` with its two attributes, and `types` with the enumerations given.
    // Data elements are then added inside `config`, after `types`.
    explicit ConfigEnvelope(std::initializer_list<EnumType> types = {});

    // Opens a data element inside the current one (after what it holds so far) and goes into it;
    // "time/synchronizeInfo" opens each in turn.
    bool open(const std::string& path);
    // Goes back out of the element opened last; never above `config` (false there).
    bool close();

    bool addText(const std::string& name, const std::string& value, Attributes attributes);
    bool addCdata(const std::string& name, const std::string& value, Attributes attributes);
    bool addInt(const std::string& name, std::int64_t value, Attributes attributes);
    bool addBool(const std::string& name, bool value, Attributes attributes);

    // The whole body.
    std::string text() const { return m_doc.GetDoc(); }

private:
    bool addLeaf(const std::string& name, const std::string& value, int flags, Attributes attributes);

    CMarkupSTL m_doc;
    int m_depth = 0; // elements opened inside config
};

} // namespace zyn
