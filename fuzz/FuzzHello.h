#pragma once

// The hello of a version-3 device that a fuzz target builds its device object from: the first
// input byte picks the encrypt type (bit 0: XOR, else none) and the digest mode ((pick >> 1) % 3),
// so that one corpus reaches the clear, the first and the second digest modes.

#include "protocol/LoginRecords.h"

#include "common/Cipher.h"

#include <cstdint>

namespace zyn::fuzz {

// The device value the hello carries, from which the payload key is made.
inline constexpr uint32_t kHelloDeviceValue = 1193046;

inline zyn::HelloBytes helloFor(uint8_t pick)
{
    zyn::HelloBytes hello{};
    zyn::writeWord(hello.data() + 12, 3);
    zyn::writeWord(hello.data() + 24, (pick & 1) ? zyn::kEncryptTypeXor : 0);
    hello[45] = static_cast<uint8_t>(kHelloDeviceValue);
    hello[46] = static_cast<uint8_t>(kHelloDeviceValue >> 8);
    hello[47] = static_cast<uint8_t>(kHelloDeviceValue >> 16);
    hello[52] = static_cast<uint8_t>((pick >> 1) % 3);
    return hello;
}

// The digest mode helloFor(pick) announces.
inline int digestModeOf(uint8_t pick)
{
    return (pick >> 1) % 3;
}

} // namespace zyn::fuzz
