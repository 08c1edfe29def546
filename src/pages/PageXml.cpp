/*
 * Walks a CMarkupSTL document to an element by name and reads leaves from there, the document's
 * own position being the only state between calls.
 */
#include "pages/PageXml.h"

#include "platform/CMarkupSTL.h"

#include <algorithm>

namespace zyn {

bool enterXmlPath(CMarkupSTL& doc, const std::string& path)
{
    doc.ResetPos();
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string name = path.substr(begin, end - begin);
        doc.ResetMainPos();
        // An empty name would match any element, so it ends the walk.
        if (name.empty() || !doc.FindElem(name) || !doc.IntoElem())
            return false;
        // For "config/time" `begin` goes 0, 7, 12 and so passes the size, 11.
        begin = end + 1;
    }
    return true;
}

bool xmlNextText(CMarkupSTL& doc, std::string& out, const std::string& name)
{
    if (name.empty() || !doc.FindElem(name))
        return false;
    out = doc.GetData();
    return true;
}

bool enterXmlChild(CMarkupSTL& doc, const std::string& name)
{
    doc.ResetMainPos();
    return doc.FindElem(name) && doc.IntoElem();
}

} // namespace zyn
