#pragma once

// The QR-code text that a device takes over the private protocol (DeviceManager::_importQrCode),
// and the product models that take one (docs/qr-code-models.md).

#include <array>
#include <string>

namespace zyn {

// The models, in the order that numbers them: the n-th (from 0) has the number 12 + n.
inline constexpr int kQrCodeFirstNumber = 12;
extern const std::array<const char*, 21> kQrCodeModels;

// "SPT", the model's three-digit number and the first 12 characters of the upper-case hex MD5 of
// the MAC text as given (18 characters in all); the model is compared ignoring letter case. ""
// for a model outside the list.
std::string qrCodeText(const std::string& mac, const std::string& model);

} // namespace zyn
