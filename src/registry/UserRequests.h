#pragma once

// The user and password change requests. Each builds its body with its own password encoding:
//
// - ModifyPassword: Base64 of the login password and of the new one.
// - ModifyUser: from software version "5.1" on (compared as text, ignoring case) upper-case MD5
//   of both passwords with encryptType "md5", and with the ONVIF switch the login password in AES
//   keyed by the login user name; below "5.1" Base64 of all three.
// - ModifyIntegrateUser: the new password in AES keyed by the user name being changed.
//
// The request functions post through a DeviceApi the caller built for the device with the login
// credentials, and return its status (-1 when nothing was sent).

#include "platform/CMarkupSTL.h"

#include <string>

class DeviceApi;

namespace zyn {

// Longest password ModifyPassword carries: its Base64 form must fit 63 characters.
inline constexpr size_t kModifyPasswordMaxBytes = 45;

// False, with no body, when a password is longer than kModifyPasswordMaxBytes.
bool buildModifyPasswordBody(const std::string& loginPassword, const std::string& newPassword,
                             std::string& body);
// False, with no body, below "5.1" when the Base64 form of either password is empty.
bool buildModifyUserBody(const std::string& softwareVersion, const std::string& loginUser,
                         const std::string& loginPassword, const std::string& newPassword, bool onvif,
                         std::string& body);
std::string buildModifyIntegrateUserBody(const std::string& userName, const std::string& newPassword);

int modifyPassword(DeviceApi& api, const std::string& loginPassword, const std::string& newPassword,
                   CMarkupSTL& reply);
int modifyUser(DeviceApi& api, const std::string& softwareVersion, const std::string& loginUser,
               const std::string& loginPassword, const std::string& newPassword, bool onvif,
               CMarkupSTL& reply);
int modifyIntegrateUser(DeviceApi& api, const std::string& userName, const std::string& newPassword,
                        CMarkupSTL& reply);

} // namespace zyn
