#pragma once

// The RSA key pair that protects the saved device password in the settings. Both keys are
// settings of the program ([CONFIG] in the program settings file), stored as one line of Base64
// of their PEM text; the values here are only their defaults, so an installation can put its own
// pair in place. The private key ships with the program: the protection keeps the password out of
// plain sight in the file, nothing more.

namespace zyn {

// Section and keys of the two settings.
inline constexpr char kPasswordKeySection[] = "CONFIG";
inline constexpr char kPasswordPublicKeySetting[] = "PasswordPublicKey";
inline constexpr char kPasswordPrivateKeySetting[] = "PasswordPrivateKey";

// Defaults: Base64 (one line) of a SubjectPublicKeyInfo PEM public key (604 characters) and of a
// PKCS#1 PEM private key (2240 characters) of one 2048-bit pair.
extern const char kDefaultPasswordPublicKey[];
extern const char kDefaultPasswordPrivateKey[];

} // namespace zyn
