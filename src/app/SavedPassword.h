#pragma once

// The protected form of the saved device password, and the strength grades of a password.
//
// Protected form: the password's UTF-8 bytes encrypted with RSA (PKCS#1 v1.5 padding) under the
// program's public key, in pieces of key size - 12 bytes, each piece one key-size block; the
// blocks joined and written as Base64 in one line. The key pair comes from the program settings
// ([CONFIG] PasswordPublicKey and PasswordPrivateKey, each one line of Base64 of its PEM text;
// built-in defaults, used as they are when a setting is empty or missing; the settings store cuts
// values at 2047 characters, so a private key set there must be shorter than a 2048-bit one's
// 2240). The pair is the same in every installation, so this form only keeps the
// password out of plain sight: the settings file's mode (0600, see narrowToOwner) is what
// protects it.
//
// Never logged: no function here writes a password, its encryption or its Base64 to the log.
// Threading: any thread (the settings store and the crypto routines are thread-safe).

#include <QString>

#include <string>

namespace zyn {

// The protected form; empty when the password is empty or the public key cannot be used.
std::string protectPassword(const std::string& password);
// The password of a protected form. Empty for an empty text, a text whose Base64 decodes to
// nothing or to a length that is not a whole, non-zero number of key-size blocks, and for any
// block that does not decrypt (a changed key pair included). Never fails otherwise.
std::string unprotectPassword(const std::string& stored);

// Narrows an existing regular file to mode 0600 (the settings store keeps an existing file's
// mode). True when the file now has that mode or does not exist.
bool narrowToOwner(const std::string& path);

} // namespace zyn

// Strength of a password, as the password and activation batches grade it: 3 strong (8 to 16
// bytes), else 2 medium (8 to 16), else 1 weak (1 to 16), else 0.
int passwordStrength(const std::string& password);
// The translated tip of a strength: 1 "IDS_PasswordLevel1Tip", 2 "IDS_PasswordLevel2Tip", any other
// value "IDS_PasswordLevel3Tip".
QString passwordLevelTip(int level);
