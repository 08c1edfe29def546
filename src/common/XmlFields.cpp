/*
 * Reads single fields and repeated items from a CMarkupSTL document through its moving position.
 * Lookups rewind the level first, so callers may ask for fields in another order than the document
 * has them. The list readers share one template and differ only in how they convert an item's
 * text.
 */
#include "common/XmlFields.h"

#include "platform/CMarkupSTL.h"

#include <cstdlib>

namespace zyn {

namespace {

bool findAtLevel(CMarkupSTL& doc, const std::string& name)
{
    if (name.empty())
        return false;
    doc.ResetMainPos();
    return doc.FindElem(name);
}

template <typename T, typename Convert>
bool readList(CMarkupSTL& doc, std::vector<T>& out, const std::string& listName, const std::string& itemName,
              Convert convert)
{
    if (itemName.empty() || !findAtLevel(doc, listName))
        return false;
    out.clear();
    doc.IntoElem();
    // FindElem goes on from the previous match, so each turn takes the next item.
    while (doc.FindElem(itemName))
        out.push_back(convert(doc.GetData()));
    // Undoes IntoElem; without it the next lookup would search among the items instead of the
    // list's siblings.
    doc.OutOfElem();
    return true;
}

} // namespace

bool xmlChildText(CMarkupSTL& doc, std::string& out, const std::string& name)
{
    if (!findAtLevel(doc, name))
        return false;
    out = doc.GetData();
    return true;
}

bool xmlEnter(CMarkupSTL& doc, const char* name)
{
    doc.ResetMainPos();
    // On success the document stays inside the element, so the caller must step out before reading
    // its siblings.
    return doc.FindElem(name) && doc.IntoElem();
}

bool xmlChildInt(CMarkupSTL& doc, int& out, const std::string& name)
{
    if (!findAtLevel(doc, name))
        return false;
    out = std::atoi(doc.GetData().c_str());
    return true;
}

bool xmlChildTextList(CMarkupSTL& doc, std::vector<std::string>& out, const std::string& listName,
                      const std::string& itemName)
{
    return readList(doc, out, listName, itemName, [](const std::string& s) { return s; });
}

bool xmlChildIntList(CMarkupSTL& doc, std::vector<int>& out, const std::string& listName,
                     const std::string& itemName)
{
    return readList(doc, out, listName, itemName, [](const std::string& s) { return std::atoi(s.c_str()); });
}

} // namespace zyn
