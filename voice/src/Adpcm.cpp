/*
 * Codes 16-bit samples as 4-bit IMA ADPCM values and back, in three packings chosen by the mode in
 * AdpcmState. Each value corrects a prediction by a fraction or multiple of an adaptive step.
 * DecodeNibble applies the correction and adapts the step, and EncodeSample calls it too, so both
 * directions move the state alike. The state persists between calls, so each stream and direction
 * needs its own AdpcmState and its blocks must be handled in order.
 */
#include "Adpcm.h"

#include <algorithm>
#include <new>

namespace {

// Quantiser steps, growing by roughly a tenth per entry; 88 is the last valid index.
const int kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the three magnitude bits: small corrections (0 to 3) move one step entry down, larger
// ones up to eight entries up.
const int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The correction is step/8, plus step, step/2 and step/4 for bits 4, 2 and 1; bit 8 makes it
// negative. From predicted 0 and index 0 (step 7), nibble 7 adds 0 + 7 + 3 + 1 = 11 and moves the
// index to 8, where the step is 16.
int DecodeNibble(AdpcmState* s, int nibble) {
  const int step = kStepSizes[s->stepIndex];
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  int pred = s->predicted + ((nibble & 8) ? -diff : diff);
  // Without the clamp a sum beyond 16 bits would wrap to the opposite sign in the cast.
  s->predicted = static_cast<int16_t>(std::clamp(pred, -32768, 32767));
  s->stepIndex = std::clamp(s->stepIndex + kIndexAdjust[nibble & 7], 0, 88);
  return s->predicted;
}

// Finds the nibble by subtracting step, step/2 and step/4 where they fit. With predicted 0 and
// step 7, sample 10 leaves 3, then 0, so the nibble is 6, which decodes back to 10.
int EncodeSample(AdpcmState* s, int sample) {
  int step = kStepSizes[s->stepIndex];
  int diff = sample - s->predicted;
  int nibble = 0;
  if (diff < 0) {
    nibble = 8;
    diff = -diff;
  }
  if (diff >= step) {
    nibble |= 4;
    diff -= step;
  }
  step >>= 1;
  if (diff >= step) {
    nibble |= 2;
    diff -= step;
  }
  step >>= 1;
  if (diff >= step) nibble |= 1;
  DecodeNibble(s, nibble);  // keeps the encoder's predictor in step with a decoder
  return nibble;
}

// Variable-length code of each nibble value: {code, length}, sent most significant bit first.
const int kCode[16][2] = {{0x00, 2}, {0x02, 3}, {0x0C, 4}, {0x1C, 5}, {0x3C, 6}, {0x7C, 7}, {0xFC, 8}, {0xFE, 8},
                          {0x02, 2}, {0x03, 3}, {0x0D, 4}, {0x1D, 5}, {0x3D, 6}, {0x7D, 7}, {0xFD, 8}, {0xFF, 8}};

}  // namespace

AdpcmState* AdpcmCreate(int mode, int headerless) {
  if (mode < 0 || mode > 2) return nullptr;
  auto* s = new (std::nothrow) AdpcmState{};
  if (!s) return nullptr;
  s->mode = mode;
  s->headerless = headerless;
  return s;
}

void AdpcmFree(AdpcmState* state) { delete state; }

int AdpcmDecode(AdpcmState* s, short* out, int maxSamples, const unsigned char* in, int length) {
  if (!s || !out || !in || length <= 0 || maxSamples <= 0) return 0;
  int pos = 0, n = 0;
  if (!s->headerless) {
    if (length < 4) return 0;
    // Mode 0 also outputs the header's predictor as the first sample, so n bytes after the header
    // give up to 2n + 1 samples. In the other modes it just starts the prediction.
    if (s->mode == 0) {
      s->predicted = static_cast<int16_t>(in[0] | (in[1] << 8));
      out[n++] = s->predicted;
    } else {
      s->predicted = static_cast<int16_t>((in[0] << 8) | in[1]);
    }
    if (in[2] > 88) return 0;  // a step index outside the table marks a malformed block
    s->stepIndex = in[2];
    pos = 4;
  }
  if (s->mode != 2) {
    for (; pos < length && n < maxSamples; ++pos) {
      const int first = s->mode == 0 ? (in[pos] & 0x0F) : (in[pos] >> 4);
      const int second = s->mode == 0 ? (in[pos] >> 4) : (in[pos] & 0x0F);
      out[n++] = static_cast<short>(DecodeNibble(s, first));
      if (n < maxSamples) out[n++] = static_cast<short>(DecodeNibble(s, second));
    }
    return n;
  }
  unsigned bits = 0;  // 16-bit bit buffer, most significant bit first
  int held = 0;
  while (n < maxSamples) {
    // Refilling at 8 or fewer bits leaves at least 9 unless the input is used up, so the longest
    // code, 8 bits, fits.
    while (held <= 8 && pos < length) {
      bits |= static_cast<unsigned>(in[pos++]) << (8 - held);
      held += 8;
    }
    auto bit = [&](int i) { return (bits >> (15 - i)) & 1u; };
    int codeLength, value;
    if (held < 2) break;
    if (!bit(0)) {
      if (!bit(1)) {
        codeLength = 2;
        value = 0;
      } else {
        if (held < 3) break;
        codeLength = 3;
        value = bit(2) ? 9 : 1;
      }
    } else if (!bit(1)) {
      codeLength = 2;
      value = 8;
    } else {
      // Here a code is a run of ones, a zero and a sign bit: 1101 has two ones, length 4 and sign
      // 1, so the value is 2 + 8 = 10. A run of seven needs no closing zero.
      int ones = 2;
      while (ones < 7 && ones < held && bit(ones)) ++ones;
      if (ones < 7 && ones >= held) break;  // the code runs past the data (padding)
      codeLength = ones == 7 ? 8 : ones + 2;
      if (held < codeLength) break;
      value = (ones == 7 ? 7 : ones) + (bit(codeLength - 1) ? 8 : 0);
    }
    bits = (bits << codeLength) & 0xFFFFu;
    held -= codeLength;
    out[n++] = static_cast<short>(DecodeNibble(s, value));
  }
  return n;
}

int AdpcmEncode(AdpcmState* s, unsigned char* out, const short* in, int count) {
  if (!s || !out || !in || count <= 0) return 0;
  int pos = 0, i = 0;
  if (!s->headerless) {
    if (s->mode == 0) {
      std::fill(out, out + 28, 0xFF);
      s->predicted = in[0];
      out[28] = static_cast<unsigned char>(in[0] & 0xFF);
      out[29] = static_cast<unsigned char>((in[0] >> 8) & 0xFF);
      out[30] = static_cast<unsigned char>(s->stepIndex);
      out[31] = 0;
      pos = 32;
      i = 1;  // the first sample travels in the header
    } else {
      // The predictor is written as it stands before this block, since the first sample is still
      // coded as a nibble.
      out[0] = static_cast<unsigned char>((s->predicted >> 8) & 0xFF);
      out[1] = static_cast<unsigned char>(s->predicted & 0xFF);
      out[2] = static_cast<unsigned char>(s->stepIndex);
      out[3] = 0;
      pos = 4;
    }
  }
  if (s->mode != 2) {
    for (; i < count; ++i) {
      const int nibble = EncodeSample(s, in[i]);
      // With an odd number of nibbles the last one stays in the state and is not in the returned
      // length; the next call pairs it with its first nibble.
      if (s->bitCount == 0) {
        s->pending = nibble;
        s->bitCount = 4;
      } else {
        out[pos++] = static_cast<unsigned char>(s->mode == 0 ? (s->pending | (nibble << 4)) : ((s->pending << 4) | nibble));
        s->bitCount = 0;
      }
    }
    return pos;
  }
  unsigned acc = 0;
  int held = 0;
  for (; i < count; ++i) {
    const int nibble = EncodeSample(s, in[i]);
    acc = (acc << kCode[nibble][1]) | static_cast<unsigned>(kCode[nibble][0]);
    held += kCode[nibble][1];
    while (held >= 8) {
      out[pos++] = static_cast<unsigned char>(acc >> (held - 8));
      held -= 8;
    }
    acc &= (1u << held) - 1;
  }
  // Padding with ones cannot pass for a code: at most 7 are added, and the one code made of ones
  // alone has 8. Nibbles 2 and 0 give 1100 and 00, sent as 11000011.
  if (held > 0) out[pos++] = static_cast<unsigned char>((acc << (8 - held)) | ((1u << (8 - held)) - 1));
  return pos;
}
