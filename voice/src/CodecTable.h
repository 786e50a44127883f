#pragma once
// The process-wide codec table behind AUDIO_GetNumCodecs / AUDIO_GetCodecByIndex / AUDIO_GetCodecByID.

#include "voice/Audio.h"

// A codec as the tables of this library write it down.
struct CodecRecord {
  int id, payloadType;
  const char* name;
  int clockRate, samplesPerPacket, bitRate;
  const char* description;
};
// The record as the exported description, the rest zeroed and the texts cut to fit.
AUDIO_CodecInst ToCodecInst(const CodecRecord& record);

int GetCodecCount();
bool GetCodecByIndex(int index, AUDIO_CodecInst* out);
bool GetCodecByID(int id, AUDIO_CodecInst* out);
