// Untrusted XML through the document class: parse, walk every element, write back.
#include "platform/CMarkupSTL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void walk(CMarkupSTL& doc, int depth)
{
    while (doc.FindElem()) {
        (void)doc.GetTagName();
        (void)doc.GetData();
        (void)doc.GetAttrib("type");
        (void)doc.FindChildElem();
        (void)doc.GetChildData();
        if (depth < 64 && doc.IntoElem()) {
            walk(doc, depth + 1);
            doc.OutOfElem();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMarkupSTL doc;
    if (!doc.SetDoc(text))
        return 0;
    walk(doc, 0);
    CMarkupSTL copy(doc);
    const std::string written = doc.GetDoc();
    if (copy.GetDoc() != written)
        std::abort();
    // What we write must read back as the same document.
    CMarkupSTL again;
    if (!again.SetDoc(written) || again.GetDoc() != written)
        std::abort();
    // Edits on an untrusted document stay well-formed.
    doc.ResetPos();
    if (doc.FindElem() && doc.AddChildElem("added", text.substr(0, 64), CMarkupSTL::MNF_WITHCDATA)) {
        doc.SetChildAttrib("attr", text.substr(0, 32));
        CMarkupSTL edited;
        if (!edited.SetDoc(doc.GetDoc()))
            std::abort();
    }
    return 0;
}
