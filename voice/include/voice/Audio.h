#pragma once
// Sonvex, the voice engine: the whole exported boundary. A host enters only through these flat functions,
// the one engine object from AUDIO_GetEngine, the interfaces the engine or a static Create hands out, and
// the two control classes it derives from. The order of virtual operations is part of the binary
// interface: never reorder them. Ints are 0 on success and -1 on failure; text is narrow (8-bit).
//
// Ownership: the engine is never freed by a host. Channels and calls made by the engine, and mixers and
// players made by Create, belong to the host, which closes them and then deletes them. Sinks and control
// subclasses belong to the host and must outlive their registration.

#include <cstdint>

#define SONVEX_API __attribute__((visibility("default")))

// One codec of the codec table (180 bytes).
struct AUDIO_CodecInst {
  int id;                 // the library's codec number
  int payloadType;        // RTP payload type on the network
  char name[32];
  int clockRate;          // samples per second
  int samplesPerPacket;
  int bitRate;            // bits per second
  char description[128];
};
static_assert(sizeof(AUDIO_CodecInst) == 180, "the codec record is 180 bytes");

class AUDIO_CapChan;
class AUDIO_CapChanExternal;
class AUDIO_PlayChan;
class AUDIO_RTPCall;

// Takes one stream packet: an 8-byte header (version, flags, codec id, sequence, millisecond timestamp),
// then the payload.
class SONVEX_API AUDIO_StreamOut {
 public:
  AUDIO_StreamOut() = default;
  AUDIO_StreamOut(const AUDIO_StreamOut&) = default;
  AUDIO_StreamOut& operator=(const AUDIO_StreamOut&) = default;
  virtual ~AUDIO_StreamOut() = default;
  virtual bool WriteStream(const void* data, int length) = 0;
};

// Nothing in the library implements or calls it; kept for the binary interface.
class SONVEX_API AUDIO_SampleOut {
 public:
  AUDIO_SampleOut() = default;
  AUDIO_SampleOut(const AUDIO_SampleOut&) = default;
  AUDIO_SampleOut& operator=(const AUDIO_SampleOut&) = default;
  virtual ~AUDIO_SampleOut() = default;
  virtual void OnSampleOut(const short* samples, int count) = 0;
  virtual void OnSampleOutEnd() = 0;
};

// Receives recorded or played 16-bit PCM, on an engine thread.
class SONVEX_API AUDIO_RecordSamples {
 public:
  AUDIO_RecordSamples() = default;
  AUDIO_RecordSamples(const AUDIO_RecordSamples&) = default;
  AUDIO_RecordSamples& operator=(const AUDIO_RecordSamples&) = default;
  virtual ~AUDIO_RecordSamples() = default;
  virtual void OnRecordSamples(const short* samples, int count, int sampleRate, uint32_t tick) = 0;
};

class SONVEX_API AUDIO_CapChan {
 public:
  AUDIO_CapChan() = default;
  AUDIO_CapChan(const AUDIO_CapChan&) = default;
  AUDIO_CapChan& operator=(const AUDIO_CapChan&) = default;
  virtual ~AUDIO_CapChan() = default;
  virtual int Open(const AUDIO_CodecInst* codec) = 0;
  virtual void Close() = 0;
  virtual int SetCodec(const AUDIO_CodecInst* codec) = 0;
  virtual int GetCodec(AUDIO_CodecInst* codec) = 0;
  virtual int EnableSend() = 0;
  virtual int DisableSend() = 0;
  virtual int IsSendEnabled() = 0;
  virtual int GetLevel() = 0;
  virtual int GetBitrate() = 0;
  virtual int AddStreamOut(AUDIO_StreamOut* sink) = 0;
  virtual int RemoveStreamOut(AUDIO_StreamOut* sink) = 0;
  virtual int SetChanLevel(int level) = 0;
  virtual int GetChanLevel() = 0;
  virtual int AddPlayChan(AUDIO_PlayChan* chan) = 0;
  virtual int RemovePlayChan(AUDIO_PlayChan* chan) = 0;
  virtual int SetRecordSamples(AUDIO_RecordSamples* sink) = 0;
  virtual int StartAuxA(int value) = 0;
  virtual void StopAuxA() = 0;
  virtual int StartAuxB(int value) = 0;
  virtual void StopAuxB() = 0;
  virtual int AuxCommand(int a, int b, int c) = 0;
};

class SONVEX_API AUDIO_CapChanExternal : public AUDIO_CapChan {
 public:
  virtual int ReservedExt() = 0;
  // Queues the caller's PCM; the last argument is not used.
  virtual int InputSamples(const short* samples, int count, int sampleRate, int reserved) = 0;
};

class SONVEX_API AUDIO_PlayChan : public AUDIO_StreamOut {
 public:
  // referenceTime: an outside millisecond clock that holds talk-spurt starts (may be null);
  // timestampOut: receives the timestamp of what is played (may be null).
  virtual int Open(const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) = 0;
  virtual void Close() = 0;
  virtual int GetCodec(AUDIO_CodecInst* codec) = 0;
  virtual int SetChanLevel(int level) = 0;
  virtual int GetChanLevel() = 0;
  virtual int SetMute(int mute) = 0;
  virtual int IsMuted() = 0;
  virtual int GetLevel() = 0;
  virtual int GetBitrate() = 0;
  virtual int GetLostPackets() = 0;
  virtual int GetLossPercent() = 0;
  virtual int Reserved13(int) = 0;
  virtual int Reserved14() = 0;
  virtual int Reserved15(int) = 0;
  virtual int Reserved16() = 0;
  virtual int Reserved17(int) = 0;
  virtual int Reserved18() = 0;
  virtual int Reserved19(int) = 0;
  virtual int Reserved20(int) = 0;
  virtual int Reserved21(int) = 0;
  virtual int Reserved22(int) = 0;
  virtual int GetJitterDepth() = 0;
  virtual int Reserved24(int, int, int, int) = 0;
  virtual int SetTimestampOut(int mode, const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) = 0;
  virtual int SetTimestampMode(int mode) = 0;
  virtual int SetRecordSamples(AUDIO_RecordSamples* sink) = 0;
};

class SONVEX_API AUDIO_RTPCall {
 public:
  AUDIO_RTPCall() = default;
  AUDIO_RTPCall(const AUDIO_RTPCall&) = default;
  AUDIO_RTPCall& operator=(const AUDIO_RTPCall&) = default;
  virtual ~AUDIO_RTPCall() = default;
  virtual int Open(const char* localAddress, int localPort) = 0;
  virtual void Close() = 0;
  virtual int Start(int payloadType, const char* codecName, const char* remoteAddress, int remotePort) = 0;
  virtual AUDIO_CapChan* GetCapChan() = 0;
  virtual AUDIO_PlayChan* GetPlayChan() = 0;
  virtual int SendDTMF(int payloadType, char digit) = 0;
};

class SONVEX_API AUDIO_Mixer {
 public:
  AUDIO_Mixer() = default;
  AUDIO_Mixer(const AUDIO_Mixer&) = default;
  AUDIO_Mixer& operator=(const AUDIO_Mixer&) = default;
  virtual ~AUDIO_Mixer() = default;
  virtual int Open(AUDIO_CapChan* capChan) = 0;
  virtual void Close() = 0;
  virtual int SetSelfPlayChan(AUDIO_PlayChan* chan) = 0;
  virtual int AddPlayChan(AUDIO_PlayChan* chan) = 0;
  virtual int RemovePlayChan(AUDIO_PlayChan* chan) = 0;
  virtual int AddCapChanExternal(AUDIO_CapChanExternal* chan) = 0;
  virtual int RemoveCapChanExternal(AUDIO_CapChanExternal* chan) = 0;

  static AUDIO_Mixer* Create();
  static void SetDefaultMixingPlayChan(int on);
  static int GetDefaultMixingPlayChan();
};

class SONVEX_API AUDIO_WaveFilePlayer {
 public:
  AUDIO_WaveFilePlayer() = default;
  AUDIO_WaveFilePlayer(const AUDIO_WaveFilePlayer&) = default;
  AUDIO_WaveFilePlayer& operator=(const AUDIO_WaveFilePlayer&) = default;
  virtual ~AUDIO_WaveFilePlayer() = default;
  virtual int Open(const char* fileName) = 0;
  virtual void Close() = 0;
  virtual int GetState() = 0;
  virtual void SetPlayParam(int value) = 0;

  static AUDIO_WaveFilePlayer* Create();
};

class SONVEX_API AUDIO_PCMFilePlayer {
 public:
  AUDIO_PCMFilePlayer() = default;
  AUDIO_PCMFilePlayer(const AUDIO_PCMFilePlayer&) = default;
  AUDIO_PCMFilePlayer& operator=(const AUDIO_PCMFilePlayer&) = default;
  virtual ~AUDIO_PCMFilePlayer() = default;
  // A raw 16-bit mono PCM file at 8000, 16000, 32000 or 48000 Hz.
  virtual int Open(const char* fileName, int sampleRate, int loop) = 0;
  virtual void Close() = 0;
  virtual bool IsDone() = 0;

  static AUDIO_PCMFilePlayer* Create();
};

// Derive, override the On handlers, Attach; Detach before destruction. Change handlers run on the
// thread that changed the value, or on the engine-start thread's poll.
class SONVEX_API AUDIO_MicCtrl {
 public:
  enum MIC_INPUT : int { MIC_INPUT_MICROPHONE = 0, MIC_INPUT_LINE = 1, MIC_INPUT_WAVEOUT = 2, MIC_INPUT_OTHER = 3 };
  AUDIO_MicCtrl();
  AUDIO_MicCtrl(const AUDIO_MicCtrl&);
  AUDIO_MicCtrl& operator=(const AUDIO_MicCtrl&);
  virtual ~AUDIO_MicCtrl();
  virtual void Attach();
  virtual void Detach();
  virtual int SetMicBoost(int on);
  virtual int GetMicBoost();
  virtual int SetMicInputType(MIC_INPUT type);
  virtual MIC_INPUT GetMicInputType();
  virtual int SetMicVolume(int percent);
  virtual int GetMicVolume();
  virtual void OnMicBoostChanged(int on);
  virtual void OnMicInputChanged(MIC_INPUT type);
  virtual void OnMicVolumeChanged(int percent);
};

class SONVEX_API AUDIO_SpeakerCtrl {
 public:
  AUDIO_SpeakerCtrl();
  AUDIO_SpeakerCtrl(const AUDIO_SpeakerCtrl&);
  AUDIO_SpeakerCtrl& operator=(const AUDIO_SpeakerCtrl&);
  virtual ~AUDIO_SpeakerCtrl();
  virtual void Attach();
  virtual void Detach();
  virtual int SetSpeakerMute(int on);
  virtual int GetSpeakerMute();
  virtual int SetSpeakerVolume(int percent);
  virtual int GetSpeakerVolume();
  virtual void OnSpeakerMuteChanged(int on);
  virtual void OnSpeakerVolumeChanged(int percent);
};

class SONVEX_API AUDIO_Engine {
 public:
  AUDIO_Engine() = default;
  AUDIO_Engine(const AUDIO_Engine&) = default;
  AUDIO_Engine& operator=(const AUDIO_Engine&) = default;
  virtual ~AUDIO_Engine() = default;

  virtual int SetAECParam5(int on) = 0;
  virtual int GetAECParam5() = 0;
  virtual int SetReservedValue(int value) = 0;
  virtual int GetReservedValue() = 0;
  virtual int SetAECParam4(int on) = 0;
  virtual int GetAECParam4() = 0;
  virtual int SetAECParam3(int value) = 0;
  virtual int GetAECParam3() = 0;
  virtual int SetAECParam2(int value) = 0;
  virtual int GetAECParam2() = 0;
  virtual int SetChanOptionA(int on) = 0;
  virtual int GetChanOptionA() = 0;
  virtual int SetChanOptionB(int on) = 0;
  virtual int GetChanOptionB() = 0;
  virtual int SetSpeakerDevice(int index) = 0;
  virtual int SetMicDevice(int index) = 0;
  virtual int CreateCapChan(AUDIO_CapChan** out) = 0;
  virtual int CreateCapChanExternal(AUDIO_CapChanExternal** out) = 0;
  virtual int CreatePlayChan(AUDIO_PlayChan** out) = 0;
  virtual int PlayDTMF(int digit) = 0;
  virtual int CreateRTPCall(AUDIO_RTPCall** out) = 0;
  virtual int Reserved22(int) = 0;
  virtual int Reserved23() = 0;
  virtual int Reserved24(int) = 0;
  virtual int Reserved25() = 0;
  virtual int SetRTPDTMFOff(int off) = 0;
  virtual int GetRTPDTMFOff() = 0;
  virtual int SetReservedFlag(int on) = 0;
  virtual int GetReservedFlag() = 0;
  virtual int GetMicVolumeState(int* state) = 0;
  virtual int SetMicBoost(int on) = 0;
  virtual int GetSpeakerLevel() = 0;
  virtual int SetChanOptionC(int value) = 0;
  virtual int SetUseDevRecorder(int value) = 0;

  static int AUDIO_Init(int mode);
  static int AUDIO_UnInit(int reserved);
  static int AUDIO_Terminate();
  static int AUDIO_GetMicNumDevs();
  static int AUDIO_GetMicDevDesc(int index, char* out);
  static int AUDIO_GetMicDevDesc2(int index, char* out, int length);
  static int AUDIO_GetSpeakerNumDevs();
  static int AUDIO_GetSpeakerDevDesc(int index, char* out);
  static int AUDIO_GetSpeakerDevDesc2(int index, char* out, int length);
  static int AUDIO_GetNumCodecs();
  static int AUDIO_GetCodecByIndex(int index, AUDIO_CodecInst* out);
  static int AUDIO_GetCodecByID(int id, AUDIO_CodecInst* out);
};

extern "C" {
SONVEX_API int AUDIO_Init(int mode);
SONVEX_API int AUDIO_UnInit(int reserved);
SONVEX_API int AUDIO_Terminate();
SONVEX_API int AUDIO_GetMicNumDevs();
SONVEX_API int AUDIO_GetMicDevDesc(int index, char* out);
SONVEX_API int AUDIO_GetMicDevDesc2(int index, char* out, int length);
SONVEX_API int AUDIO_GetSpeakerNumDevs();
SONVEX_API int AUDIO_GetSpeakerDevDesc(int index, char* out);
SONVEX_API int AUDIO_GetSpeakerDevDesc2(int index, char* out, int length);
SONVEX_API int AUDIO_GetNumCodecs();
SONVEX_API int AUDIO_GetCodecByIndex(int index, AUDIO_CodecInst* out);
SONVEX_API int AUDIO_GetCodecByID(int id, AUDIO_CodecInst* out);
SONVEX_API AUDIO_Engine& AUDIO_GetEngine();
}
