#include "registry/UserRequests.h"

#include "common/Base64.h"
#include "common/Cipher.h"
#include "common/Digest.h"
#include "common/Log.h"
#include "registry/DeviceApi.h"

namespace zyn {

namespace {

CMarkupSTL envelope()
{
    CMarkupSTL xml;
    xml.SetDoc(DeviceApi::kXmlDeclaration);
    xml.AddElem("config");
    xml.SetAttrib("version", "1.0");
    xml.SetAttrib("xmlns", DeviceApi::kXmlNamespace);
    xml.IntoElem();
    return xml;
}

void stringAttribs(CMarkupSTL& xml, const char* maxLen)
{
    xml.SetAttrib("type", "string");
    xml.SetAttrib("maxLen", maxLen);
}

// The user-list head, leaving the cursor inside "user" on a new "item".
void userListHead(CMarkupSTL& xml)
{
    xml.AddElem("types");
    xml.IntoElem();
    xml.AddElem("userType");
    xml.IntoElem();
    for (const char* t : {"administrator", "advance", "normal"})
        xml.AddElem("enum", t, CMarkupSTL::MNF_WITHCDATA);
    xml.OutOfElem();
    xml.OutOfElem();
    xml.AddElem("user");
    xml.SetAttrib("type", "list");
    xml.SetAttrib("maxCount", "16");
    xml.IntoElem();
    xml.AddElem("itemType");
    xml.IntoElem();
    xml.AddElem("userType");
    xml.SetAttrib("type", "userType");
    xml.AddElem("userName");
    stringAttribs(xml, "15");
    xml.AddElem("password");
    stringAttribs(xml, "127");
    xml.OutOfElem();
    xml.AddElem("item");
    xml.IntoElem();
}

std::string base64Of(const std::string& text)
{
    std::string out;
    base64Encode(text.data(), static_cast<int>(text.size()), out);
    return out;
}

std::string aesHex(const std::string& key, const std::string& plain)
{
    std::string out;
    aesEncryptHex(key, plain, out);
    return out;
}

} // namespace

bool buildModifyPasswordBody(const std::string& loginPassword, const std::string& newPassword,
                             std::string& body)
{
    if (loginPassword.size() > kModifyPasswordMaxBytes || newPassword.size() > kModifyPasswordMaxBytes)
        return false;
    const Base64 coder;
    char oldField[64];
    char newField[64];
    coder.encode(loginPassword.data(), static_cast<int>(loginPassword.size()), oldField, sizeof oldField);
    coder.encode(newPassword.data(), static_cast<int>(newPassword.size()), newField, sizeof newField);
    CMarkupSTL xml = envelope();
    xml.AddElem("userPassword");
    xml.IntoElem();
    xml.AddElem("oldPassword", oldField, CMarkupSTL::MNF_WITHCDATA);
    xml.AddElem("password", newField, CMarkupSTL::MNF_WITHCDATA);
    body = xml.GetDoc();
    return true;
}

bool buildModifyUserBody(const std::string& softwareVersion, const std::string& loginUser,
                         const std::string& loginPassword, const std::string& newPassword, bool onvif,
                         std::string& body)
{
    const bool old = DeviceApi::isBelowVersion51(softwareVersion);
    std::string oldValue, newValue, onvifValue;
    if (old) {
        oldValue = base64Of(loginPassword);
        newValue = base64Of(newPassword);
        if (oldValue.empty() || newValue.empty())
            return false;
        onvifValue = oldValue;
    } else {
        oldValue = md5HexOfString(loginPassword, false);
        newValue = md5HexOfString(newPassword, false);
        onvifValue = aesHex(loginUser, loginPassword);
    }
    CMarkupSTL xml = envelope();
    userListHead(xml);
    xml.AddElem("userName", loginUser, CMarkupSTL::MNF_WITHCDATA);
    stringAttribs(xml, "15");
    const std::pair<const char*, const std::string*> fields[] = {
        {"oldPassword", &oldValue}, {"password", &newValue}, {"onvifPassword", &onvifValue}};
    for (const auto& [name, value] : fields) {
        if (std::string(name) == "onvifPassword" && !onvif)
            break;
        xml.AddElem(name, *value, CMarkupSTL::MNF_WITHCDATA);
        if (!old)
            xml.SetAttrib("encryptType", std::string(name) == "onvifPassword" ? "aes" : "md5");
        stringAttribs(xml, "63");
    }
    body = xml.GetDoc();
    return true;
}

std::string buildModifyIntegrateUserBody(const std::string& userName, const std::string& newPassword)
{
    CMarkupSTL xml = envelope();
    userListHead(xml);
    xml.AddElem("userName", userName, CMarkupSTL::MNF_WITHCDATA);
    stringAttribs(xml, "15");
    xml.AddElem("password", aesHex(userName, newPassword), CMarkupSTL::MNF_WITHCDATA);
    stringAttribs(xml, "63");
    xml.SetAttrib("encryptType", "aes");
    return xml.GetDoc();
}

int modifyPassword(DeviceApi& api, const std::string& loginPassword, const std::string& newPassword,
                   CMarkupSTL& reply)
{
    std::string body;
    if (!buildModifyPasswordBody(loginPassword, newPassword, body)) {
        ZYN_LOGW("password longer than %zu bytes, mac: %s", kModifyPasswordMaxBytes, api.mac().c_str());
        return -1;
    }
    return api.ModifyPassword(body, reply);
}

int modifyUser(DeviceApi& api, const std::string& softwareVersion, const std::string& loginUser,
               const std::string& loginPassword, const std::string& newPassword, bool onvif,
               CMarkupSTL& reply)
{
    std::string body;
    if (!buildModifyUserBody(softwareVersion, loginUser, loginPassword, newPassword, onvif, body)) {
        ZYN_LOGW("Base64Encode falied, mac: %s", api.mac().c_str());
        return -1;
    }
    return api.ModifyUser(body, reply);
}

int modifyIntegrateUser(DeviceApi& api, const std::string& userName, const std::string& newPassword,
                        CMarkupSTL& reply)
{
    return api.ModifyIntegrateUser(buildModifyIntegrateUserBody(userName, newPassword), reply);
}

} // namespace zyn
