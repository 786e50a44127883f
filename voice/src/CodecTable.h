#pragma once
// The process-wide codec table behind AUDIO_GetNumCodecs / AUDIO_GetCodecByIndex / AUDIO_GetCodecByID.

#include "voice/Audio.h"

int GetCodecCount();
bool GetCodecByIndex(int index, AUDIO_CodecInst* out);
bool GetCodecByID(int id, AUDIO_CodecInst* out);
