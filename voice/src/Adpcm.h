#pragma once
// IMA ADPCM with three packings: 0 little-endian header and low nibble first, 1 big-endian header and high
// nibble first, 2 as 1 with nibbles sent as variable-length codes.

#include <cstdint>

struct AdpcmState {
  int mode;         // packing 0, 1 or 2
  int headerless;   // non-zero: blocks carry no header
  int16_t predicted;
  int stepIndex;    // 0..88
  int pending;      // a nibble waiting for its partner (modes 0 and 1)
  int bitCount;     // 4 while a nibble is pending
};

AdpcmState* AdpcmCreate(int mode, int headerless);
void AdpcmFree(AdpcmState* state);
// Returns the samples written; never more than `maxSamples`. A block shorter than its header gives 0.
int AdpcmDecode(AdpcmState* state, short* out, int maxSamples, const unsigned char* in, int length);
// Returns the bytes written; `out` must hold count / 2 + 33 bytes.
int AdpcmEncode(AdpcmState* state, unsigned char* out, const short* in, int count);
