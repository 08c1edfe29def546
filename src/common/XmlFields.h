#pragma once

// Readers of one named field, or of a list of repeated fields, at the current level of a reply
// document (the children of the element the document is inside).

#include <string>
#include <vector>

class CMarkupSTL;

namespace zyn {

// Finds the first element of that name at the current level (searching from the start of the
// level, wherever the document stood) and reads its text; the document stays on it. False (and
// `out` unchanged) when the name is empty or no such element exists.
bool xmlChildText(CMarkupSTL& doc, std::string& out, const std::string& name);
// The same, the text converted with atoi (0 when it does not begin with a number).
bool xmlChildInt(CMarkupSTL& doc, int& out, const std::string& name);
// Finds the list element as above, then clears `out` and appends the text of every item element
// of that name inside it, in order; the document ends on the list element. True also when no
// item exists; false (and `out` unchanged) when a name is empty or the list element is missing.
bool xmlChildTextList(CMarkupSTL& doc, std::vector<std::string>& out, const std::string& listName,
                      const std::string& itemName);
bool xmlChildIntList(CMarkupSTL& doc, std::vector<int>& out, const std::string& listName,
                     const std::string& itemName);
// Steps into the first element of that name at the current level (searching from the start of
// the level); false when there is none.
bool xmlEnter(CMarkupSTL& doc, const char* name);

} // namespace zyn
