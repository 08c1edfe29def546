/*
 * Builds the parts that the devices' XML requests share. The helpers work at the document's
 * cursor: an attribute goes to the element added last, so each element is followed directly by its
 * own attributes.
 */
#include "registry/RequestDocument.h"

#include "common/Cipher.h"
#include "common/Digest.h"
#include "registry/DeviceApi.h"

namespace zyn {

CMarkupSTL requestEnvelope(bool withAttributes)
{
    CMarkupSTL xml;
    xml.SetDoc(DeviceApi::kXmlDeclaration);
    xml.AddElem("config");
    if (withAttributes) {
        xml.SetAttrib("version", "1.0");
        xml.SetAttrib("xmlns", DeviceApi::kXmlNamespace);
    }
    xml.IntoElem();
    return xml;
}

void addCdata(CMarkupSTL& xml, const char* name, const std::string& value)
{
    xml.AddElem(name, value, CMarkupSTL::MNF_WITHCDATA);
}

void addDigestPasswords(CMarkupSTL& xml, const std::string& password, bool onvif, const std::string& aesKey)
{
    addCdata(xml, "password", md5Upper(password));
    xml.SetAttrib("encryptType", "md5");
    setStringAttribs(xml, "63");
    if (!onvif)
        return;
    // Added after the attributes of "password" are complete, because from here on SetAttrib
    // applies to this element.
    addCdata(xml, "onvifPassword", zyn::aesEncryptHex(aesKey, password));
    xml.SetAttrib("encryptType", "aes");
    setStringAttribs(xml, "63");
}

void setStringAttribs(CMarkupSTL& xml, const char* maxLen)
{
    xml.SetAttrib("type", "string");
    xml.SetAttrib("maxLen", maxLen);
}

bool findAmongAll(CMarkupSTL& xml, const char* name)
{
    // FindElem searches forward from the current element; without the reset, a sibling before the
    // cursor would be missed.
    xml.ResetMainPos();
    return xml.FindElem(name);
}

std::string md5Upper(const std::string& text)
{
    return md5HexOfString(text, false);
}

} // namespace zyn
