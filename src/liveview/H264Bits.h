#pragma once

// Exp-Golomb reading of H.264 parameter sets, and the picture size of a sequence parameter set.
//
// Bits are numbered from the most significant bit of byte 0; `bit` is the caller's cursor and
// advances past what was read. Every reader fails (false, the value untouched) rather than read
// past `length` bytes:
// - readBits: u(n) for n in 0..32;
// - readUe: ue(v); fails also on 32 or more leading zero bits (no 32-bit value has that many);
// - readSe: se(v) from ue(v): odd k gives (k + 1) / 2, even k gives -(k / 2).
// parseSpsSize takes one NAL unit from its header byte; emulation-prevention bytes (00 00 03) are
// removed before reading. It reads up to pic_height_in_map_units_minus1 and gives
// (width_in_mbs) x 16 by (height_in_map_units) x 16 without cropping, so a 1080-line stream
// gives 1088. False for another NAL type, for an SPS cut short, or for a side above 16384.
//
// Threading: plain functions over the caller's bytes.

#include <cstddef>
#include <cstdint>

namespace zyn {

inline constexpr int kMaxSpsSide = 16384;

bool readBits(int count, const uint8_t* bytes, size_t length, size_t& bit, uint32_t& value);
bool readUe(const uint8_t* bytes, size_t length, size_t& bit, uint32_t& value);
bool readSe(const uint8_t* bytes, size_t length, size_t& bit, int32_t& value);
bool parseSpsSize(const uint8_t* nal, size_t length, int& width, int& height);

} // namespace zyn
