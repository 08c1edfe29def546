#pragma once

// Small helpers that build the request documents of the devices' XML interface and read their
// replies, shared by DeviceApi and the user and password requests.

#include "platform/CMarkupSTL.h"

#include <string>

namespace zyn {

// A new document: the envelope's declaration (DeviceApi::kXmlDeclaration), then the root "config",
// with the attributes "version" = "1.0" and "xmlns" = DeviceApi::kXmlNamespace when
// `withAttributes`; the cursor is inside the root.
CMarkupSTL requestEnvelope(bool withAttributes = true);

// Adds an element whose value is a CDATA section.
void addCdata(CMarkupSTL& xml, const char* name, const std::string& value);
// Sets "type" = "string" and "maxLen" on the current element, in that order.
void setStringAttribs(CMarkupSTL& xml, const char* maxLen);
// Adds "password" (CDATA: md5Upper of the password) and, with `onvif`, "onvifPassword" (CDATA:
// zyn::aesEncryptHex keyed by `aesKey`), with "encryptType" ("md5", "aes"), "type" = "string" and
// "maxLen" = "63" in that order: the password elements of an activation from version 5.1 on.
void addDigestPasswords(CMarkupSTL& xml, const std::string& password, bool onvif, const std::string& aesKey);
// Moves to the named element among all siblings at the current level.
bool findAmongAll(CMarkupSTL& xml, const char* name);

// Upper-case MD5 hex, as the requests carry it (Base64 and AES hex: zyn::base64Encode and
// zyn::aesEncryptHex).
std::string md5Upper(const std::string& text);

} // namespace zyn
