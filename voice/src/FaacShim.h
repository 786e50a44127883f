#pragma once
// The faac encoder calls the AAC encoder makes, carried out by libavcodec's AAC encoder (faac is not
// packaged here). Output is raw AAC-LC frames, 1024 samples each, without ADTS headers.

#include <cstdint>

namespace faacshim {

struct Encoder;
using faacEncHandle = Encoder*;

enum { MPEG4 = 0, MPEG2 = 1 };
enum { LOW = 2 };
enum { FAAC_INPUT_16BIT = 1 };
enum { RAW_STREAM = 0, ADTS_STREAM = 1 };

struct faacEncConfiguration {
  unsigned mpegVersion;
  unsigned aacObjectType;
  unsigned allowMidside;
  unsigned useLfe;
  unsigned useTns;
  unsigned long bitRate;  // per channel
  unsigned long quantqual;
  unsigned outputFormat;
  unsigned inputFormat;
};

faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned channels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes);
faacEncConfiguration* faacEncGetCurrentConfiguration(faacEncHandle h);
// 1 on success, 0 when the configuration cannot be applied.
int faacEncSetConfiguration(faacEncHandle h, const faacEncConfiguration* config);
// Encodes `samplesInput` 16-bit samples; returns the bytes written (0 while the encoder fills its delay),
// or -1 on error.
int faacEncEncode(faacEncHandle h, const short* input, unsigned samplesInput, unsigned char* output,
                  unsigned bufferSize);
int faacEncClose(faacEncHandle h);

}  // namespace faacshim
