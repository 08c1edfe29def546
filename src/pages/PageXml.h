#pragma once

// Reading a device's reply on a page: walk down a path, then read leaves. Replies come from
// devices, so nothing here trusts them: a reply that is not XML, has no `config` or lacks an
// element just makes the walk stop where the element is missing, and nothing throws.
//
// Leaves are found either anywhere among their siblings (zyn::xmlChildText, common/XmlFields.h) or
// in document order after the previous leaf found (xmlNextText below); each page says which.

#include <string>

class CMarkupSTL;

namespace zyn {

// Goes from the top of the document down the path ("config/time/synchronizeInfo"), finding each
// element among all children of the one before and entering it. True when the whole path was
// found; otherwise false, the document standing inside the last element found (at the top when
// not even the first one was).
bool enterXmlPath(CMarkupSTL& doc, const std::string& path);

// Finds the next element of that name after the current position at the current level and reads
// its text; the document stays on it. False (and `out` unchanged) when there is none after it.
bool xmlNextText(CMarkupSTL& doc, std::string& out, const std::string& name);

// Enters the child element of that name of the element the document is inside (at the top: a
// top-level element), searching from its first child. False, the document where it stood but with
// no main position, when there is none.
bool enterXmlChild(CMarkupSTL& doc, const std::string& name);

} // namespace zyn
