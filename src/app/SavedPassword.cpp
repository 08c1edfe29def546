#include "app/SavedPassword.h"

#include "app/AppText.h"

#include "common/Base64.h"
#include "common/IniFile.h"
#include "common/Log.h"
#include "common/OpenSslPtr.h"
#include "common/PasswordKeys.h"
#include "common/PasswordRules.h"
#include "common/Rsa.h"
#include "platform/UniqueFd.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace zyn {

namespace {

// The settings store cuts values at 2047 characters (the profile API's buffer), and the built-in
// private key is 2240: the built-in texts are used as they are, not passed through the store as a
// default. A setting as long as the cut cannot hold a whole key.
constexpr std::size_t kLongestSetting = 2047;

// The PEM text of one of the two key settings; an empty or missing setting gives the built-in key.
std::string keyPem(const char* setting, const char* builtIn)
{
    const std::string stored = IniFile::programIni().getString(std::string(setting), std::string(),
                                                               std::string(kPasswordKeySection));
    if (stored.empty())
        return base64Decode(std::string_view(builtIn));
    ZYN_LOG_IF(stored.size() >= kLongestSetting, 2,
               "[%s] %s is cut at %zu characters, the longest a setting holds: the key cannot be read",
               kPasswordKeySection, setting, kLongestSetting);
    return base64Decode(stored);
}

} // namespace

std::string protectPassword(const std::string& password)
{
    if (password.empty())
        return {};
    std::string cipher;
    if (!rsaPublicEncryptPem(keyPem(kPasswordPublicKeySetting, kDefaultPasswordPublicKey), password, cipher))
        return {};
    return base64Encode(cipher);
}

// The landed Base64 decoder skips foreign characters and the landed decryption ignores a trailing
// partial block, so the whole-block rule is checked here.
std::string unprotectPassword(const std::string& stored)
{
    if (stored.empty())
        return {};
    const std::string cipher = base64Decode(stored);
    PkeyPtr key(rsaReadPrivateKey(keyPem(kPasswordPrivateKeySetting, kDefaultPasswordPrivateKey)));
    if (!key || cipher.empty())
        return {};
    const int blockSize = EVP_PKEY_get_size(key.get());
    if (blockSize <= 0 || cipher.size() % static_cast<std::size_t>(blockSize) != 0)
        return {};
    std::string password;
    if (!rsaPrivateDecrypt(key.get(), cipher, password))
        return {};
    return password;
}

bool narrowToOwner(const std::string& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return errno == ENOENT;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & 07777) == 0600)
        return true;
    return fchmod(fd.get(), 0600) == 0;
}

} // namespace zyn

int passwordStrength(const std::string& password)
{
    if (zyn::isStrongPassword(password, 8, 16))
        return 3;
    if (zyn::isMediumPassword(password, 8, 16))
        return 2;
    if (zyn::isWeakPassword(password, 1, 16))
        return 1;
    return 0;
}

QString passwordLevelTip(int level)
{
    switch (level) {
    case 1: return zyn::translated("IDS_PasswordLevel1Tip");
    case 2: return zyn::translated("IDS_PasswordLevel2Tip");
    default: return zyn::translated("IDS_PasswordLevel3Tip");
    }
}
