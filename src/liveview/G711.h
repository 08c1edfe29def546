#pragma once

// G.711 sound samples (ITU-T G.711): A-law and mu-law bytes to and from 16-bit linear PCM, as the
// reference coder does them. A-law keeps 13 bits of a sample, mu-law 14; decoding gives the middle
// of the byte's step (A-law 0xD5 is +8, mu-law 0xFF is 0).
//
// Threading: plain functions without state.

#include <cstddef>
#include <cstdint>

namespace zyn {

enum class G711Law { ALaw, MuLaw };

int16_t alawToLinear(uint8_t alaw);
uint8_t linearToAlaw(int16_t pcm);
int16_t mulawToLinear(uint8_t mulaw);
uint8_t linearToMulaw(int16_t pcm);

// `count` bytes into `count` samples, and back.
void decodeG711(G711Law law, const uint8_t* bytes, size_t count, int16_t* samples);
void encodeG711(G711Law law, const int16_t* samples, size_t count, uint8_t* bytes);

} // namespace zyn
