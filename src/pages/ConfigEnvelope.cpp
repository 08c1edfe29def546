/*
 * Builds an XML body by moving one position through m_doc. The constructor leaves it inside
 * config, behind types; open goes down, the add methods write leaves there through addLeaf, and
 * close comes back up. m_depth counts just the levels that open entered, which is how close knows
 * where config begins.
 */
#include "pages/ConfigEnvelope.h"

#include "registry/DeviceApi.h"

#include <algorithm>

namespace zyn {

ConfigEnvelope::ConfigEnvelope(std::initializer_list<EnumType> types)
{
    m_doc.SetDoc(DeviceApi::kXmlDeclaration);
    m_doc.AddElem("config");
    m_doc.SetAttrib("version", kVersion);
    m_doc.SetAttrib("xmlns", DeviceApi::kXmlNamespace);
    m_doc.IntoElem();
    m_doc.AddElem("types");
    m_doc.IntoElem();
    for (const EnumType& type : types) {
        // A refused name is skipped together with its values, which would otherwise go into
        // another element.
        if (!m_doc.AddElem(type.name))
            continue;
        m_doc.IntoElem();
        for (const std::string& value : type.values)
            m_doc.AddElem("enum", value);
        m_doc.OutOfElem();
    }
    m_doc.OutOfElem(); // back in config, on types: data elements follow it
}

bool ConfigEnvelope::open(const std::string& path)
{
    std::size_t begin = 0;
    while (begin <= path.size()) {
        // find gives npos after the last slash, so min ends the piece at the path's end:
        // "time/synchronizeInfo" (20 characters) gives 0 to 4, then 5 to 20, and begin = 21 ends
        // the loop.
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (!m_doc.AddElem(path.substr(begin, end - begin)))
            return false;
        m_doc.IntoElem();
        ++m_depth;
        begin = end + 1;
    }
    return true;
}

bool ConfigEnvelope::close()
{
    if (m_depth == 0)
        return false;
    --m_depth;
    return m_doc.OutOfElem();
}

bool ConfigEnvelope::addText(const std::string& name, const std::string& value, Attributes attributes)
{
    return addLeaf(name, value, 0, attributes);
}

bool ConfigEnvelope::addCdata(const std::string& name, const std::string& value, Attributes attributes)
{
    return addLeaf(name, value, CMarkupSTL::MNF_WITHCDATA, attributes);
}

bool ConfigEnvelope::addInt(const std::string& name, std::int64_t value, Attributes attributes)
{
    return addLeaf(name, std::to_string(value), 0, attributes);
}

bool ConfigEnvelope::addBool(const std::string& name, bool value, Attributes attributes)
{
    return addLeaf(name, value ? "true" : "false", 0, attributes);
}

bool ConfigEnvelope::addLeaf(const std::string& name, const std::string& value, int flags,
                             Attributes attributes)
{
    if (!m_doc.AddElem(name, value, flags))
        return false;
    bool written = true;
    // SetAttrib stands before the && so that a refused attribute does not keep the later ones from
    // being written.
    for (const auto& [attribute, attributeValue] : attributes)
        written = m_doc.SetAttrib(attribute, attributeValue) && written;
    return written;
}

} // namespace zyn
