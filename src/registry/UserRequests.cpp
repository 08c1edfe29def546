/*
 * Builds the XML bodies of the password change requests and posts them through the caller's
 * DeviceApi. Each request function has its builder produce the body, then hands it with the reply
 * document to the matching DeviceApi call. The bodies for ModifyUser and ModifyIntegrateUser share
 * userListHead, which stops inside an open item that the builder then fills; the ModifyPassword
 * body has a single userPassword element instead. A builder that refuses its input leaves the
 * caller's string unchanged, and the request function then logs a warning and returns -1 without
 * posting.
 */
#include "registry/UserRequests.h"

#include "common/Base64.h"
#include "common/Cipher.h"
#include "common/Log.h"
#include "registry/DeviceApi.h"
#include "registry/RequestDocument.h"

namespace zyn {

namespace {

// The user-list head, leaving the cursor inside "user" on a new "item".
void userListHead(CMarkupSTL& xml)
{
    xml.AddElem("types");
    xml.IntoElem();
    xml.AddElem("userType");
    xml.IntoElem();
    for (const char* t : {"administrator", "advance", "normal"})
        addCdata(xml, "enum", t);
    // Two steps out, from userType and then from types, so that "user" becomes a sibling of
    // "types" and not its child.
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
    setStringAttribs(xml, "15");
    xml.AddElem("password");
    setStringAttribs(xml, "127");
    // Leaves itemType, which only describes the fields, so that the item holding the values
    // follows it inside "user".
    xml.OutOfElem();
    xml.AddElem("item");
    xml.IntoElem();
}

} // namespace

bool buildModifyPasswordBody(const std::string& loginPassword, const std::string& newPassword,
                             std::string& body)
{
    // The limit keeps both results within the 64-byte fields below: 45 bytes give 60 Base64
    // characters, while 46 would give 64 and leave no room for a terminator.
    if (loginPassword.size() > kModifyPasswordMaxBytes || newPassword.size() > kModifyPasswordMaxBytes)
        return false;
    const Base64 coder;
    char oldField[64];
    char newField[64];
    coder.encode(loginPassword.data(), static_cast<int>(loginPassword.size()), oldField, sizeof oldField);
    coder.encode(newPassword.data(), static_cast<int>(newPassword.size()), newField, sizeof newField);
    CMarkupSTL xml = requestEnvelope();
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
    std::string oldValue;
    std::string newValue;
    std::string onvifValue;
    if (old) {
        oldValue = base64Encode(loginPassword);
        newValue = base64Encode(newPassword);
        // An empty result ends the build before body is assigned. The branch for newer versions
        // has no such test.
        if (oldValue.empty() || newValue.empty())
            return false;
        // The ONVIF field carries the login password, not the new one, in both branches.
        onvifValue = oldValue;
    } else {
        oldValue = md5Upper(loginPassword);
        newValue = md5Upper(newPassword);
        onvifValue = aesEncryptHex(loginUser, loginPassword);
    }
    CMarkupSTL xml = requestEnvelope();
    userListHead(xml);
    addCdata(xml, "userName", loginUser);
    setStringAttribs(xml, "15");
    // The table order is the element order in the document. It holds pointers to the strings
    // above, which outlive the loop. onvifPassword must stay last, because the loop ends at it
    // when the switch is off.
    const std::pair<const char*, const std::string*> fields[] = {
        {"oldPassword", &oldValue}, {"password", &newValue}, {"onvifPassword", &onvifValue}};
    for (const auto& [name, value] : fields) {
        if (std::string(name) == "onvifPassword" && !onvif)
            break;
        addCdata(xml, name, *value);
        // Attributes go on the element added last, so these calls must follow their addCdata.
        // Without encryptType the value is the plain Base64 form of the older versions.
        if (!old)
            xml.SetAttrib("encryptType", std::string(name) == "onvifPassword" ? "aes" : "md5");
        setStringAttribs(xml, "63");
    }
    body = xml.GetDoc();
    return true;
}

std::string buildModifyIntegrateUserBody(const std::string& userName, const std::string& newPassword)
{
    CMarkupSTL xml = requestEnvelope();
    userListHead(xml);
    addCdata(xml, "userName", userName);
    setStringAttribs(xml, "15");
    // The user name is both the element above and the key here, so the two must be the same
    // string.
    addCdata(xml, "password", aesEncryptHex(userName, newPassword));
    setStringAttribs(xml, "63");
    xml.SetAttrib("encryptType", "aes");
    return xml.GetDoc();
}

int modifyPassword(DeviceApi& api, const std::string& loginPassword, const std::string& newPassword,
                   CMarkupSTL& reply)
{
    std::string body;
    if (!buildModifyPasswordBody(loginPassword, newPassword, body)) {
        ZYN_LOG_AS(LogWarning, "DeviceManager::ModifyPassword", "password longer than %zu bytes, mac: %s",
                   kModifyPasswordMaxBytes, api.mac().c_str());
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
        // Logged under the registry operation that sends this request.
        ZYN_LOG_AS(LogWarning, "DeviceManager::ModifyUser", "Base64Encode falied, mac: %s",
                   api.mac().c_str());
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
