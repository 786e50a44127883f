#pragma once
// Sonocore: the low-level audio engine under the voice engine. This stand-in captures from and plays to a
// device layer (a silent device, or WAV files named "file:<path>"), paced by a 10 ms clock that tests can
// drive by hand, cleans the captured signal up with libspeexdsp (echo cancellation, noise suppression),
// and codes PCMU, PCMA and L16 itself. Codecs no Debian library provides are refused by Open.
//
// Threads: in real-clock mode one pacing thread runs while any channel is open and makes every callback;
// in manual mode the callbacks run inside Sonocore_AdvanceClockForTesting on the caller's thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// --- session ---------------------------------------------------------------------------------------------

class Sonocore_SIP {
 public:
  Sonocore_SIP();
  Sonocore_SIP(const Sonocore_SIP&) = delete;
  Sonocore_SIP& operator=(const Sonocore_SIP&) = delete;
  virtual ~Sonocore_SIP();

  // Start opens the chosen devices; Stop closes them.
  virtual int Start();
  virtual void Stop();
  virtual void OnSonocore_SIP_RegState(int account, int state);
  virtual void OnSonocore_SIP_CallState(int call, int state);
  virtual void OnSonocore_SIP_CallIncoming(int call, const char* from);
  virtual void OnSonocore_SIP_CallHold(int call, int held);
  virtual void OnSonocore_SIP_MsgRecvd(const char* from, const char* text);
  virtual void OnSonocore_SIP_BuddyStatus(int buddy, int status);
  virtual void OnSonocore_SIP_DtmfDigit(int call, int digit);
  virtual void OnSonocore_SIP_MessageWaiting(int count);
  virtual void OnSonocore_SIP_CallReplaced(int oldCall, int newCall);

  // 1 while the recording device delivers a signal, 0 otherwise; returns 0.
  int GetMicrophoneVolumeState(int& state);
  bool IsStarted() const { return m_started; }

 private:
  bool m_started = false;
};

// p5 non-zero turns echo cancellation on: what capture channels receive loses the echo of what the play
// device played (p1: the echo tail, 60..500 ms). Recorders keep the raw signal. The rest are kept.
int Sonocore_SetAEC(int p1, int p2, int p3, int p4, int p5, int p6);
int Sonocore_SIP_GetRecordingDeviceCount();
int Sonocore_SIP_GetPlayDeviceCount();
// Copies the zero-terminated name (at most 1023 characters) into a 1024-byte buffer; -1 for a bad index.
int Sonocore_SIP_GetRecordingDeviceName(int index, char* name);
int Sonocore_SIP_GetPlayDeviceName(int index, char* name);
// Empty or null names choose the silent devices. With a sound server running the lists start with
// "PulseAudio:<server device name>" for each of its devices, in the multimedia library's order (the
// default first; recording monitors after the other sources), then "PulseAudio" (whatever the server's
// default is), then the silent device.
// -1 when a chosen server or file device cannot be opened; that side then stays silent.
int Sonocore_SIP_SetSoundDevice(const char* playName, const char* recordName);
int Sonocore_GetNoSoundDev();
// Plays the DTMF tone of a digit (0-9, 10 '*', 11 '#', or the characters) on the play device; -1 for others.
int Sonocore_SIP_PlayDTMF(int digit);
// Peak level 0..100 of the last 10 ms the play device played.
int Sonocore_GetSpeakerLevel(int* level);

// --- channels --------------------------------------------------------------------------------------------

class Sonocore_CapChanCallback {
 public:
  virtual ~Sonocore_CapChanCallback() = default;
  // One RTP packet: 12-byte header, then the payload (L16 big-endian).
  virtual void OnPacket(const unsigned char* rtp, int length) = 0;
  // The captured PCM of one clock step, host order, at the channel's clock rate.
  virtual void OnSamples(const short* samples, int count) = 0;
};

class Sonocore_CapChan {
 public:
  static Sonocore_CapChan* Create(Sonocore_CapChanCallback* callback);
  virtual ~Sonocore_CapChan() = default;
  // packetFactor 1..4: packets of that many 10 ms steps (GSM frames are 20 ms at least). 0 on success.
  virtual int Open(const char* codecName, int clockRate, int bitRate, int packetFactor) = 0;
  virtual void Close() = 0;
  virtual void SetLevel(int level) = 0;  // 0..200, 10 is unity gain
  virtual void SetOptionA(int on) = 0;   // noise suppression of what this channel captures; off at first
  virtual int GetChanID() = 0;
  virtual int StartAuxA(int value) = 0;
  virtual void StopAuxA() = 0;
  virtual int StartAuxB(int value) = 0;
  virtual void StopAuxB() = 0;
  virtual void AuxCommand(int a, int b, int c) = 0;
};

class Sonocore_CapChanExternalCallback {
 public:
  virtual ~Sonocore_CapChanExternalCallback() = default;
  virtual void OnPacket(const unsigned char* rtp, int length) = 0;
  // Fills up to `wanted` samples at the channel's clock rate; returns how many it wrote.
  virtual int ReadSamples(short* buffer, int wanted) = 0;
};

class Sonocore_CapChanExternal {
 public:
  static Sonocore_CapChanExternal* Create(Sonocore_CapChanExternalCallback* callback);
  virtual ~Sonocore_CapChanExternal() = default;
  virtual int Open(const char* codecName, int clockRate, int bitRate) = 0;
  virtual void Close() = 0;
  virtual void SetLevel(int level) = 0;  // 0..20, 10 is unity gain
  virtual void SetOptionA(int on) = 0;
  virtual int GetChanID() = 0;
  // A linked external channel mixes what it reads into that capture channel's signal.
  virtual void LinkCapChan(int capChanId) = 0;
  virtual void UnlinkCapChan(int capChanId) = 0;
  virtual int StartAux(int value) = 0;
  virtual void StopAux() = 0;
};

class Sonocore_PlayChanCallback {
 public:
  virtual ~Sonocore_PlayChanCallback() = default;
  // PCM the channel played during one clock step, host order, at its clock rate.
  virtual void OnSamples(const short* samples, int count) = 0;
};

class Sonocore_PlayChan {
 public:
  static Sonocore_PlayChan* Create(Sonocore_PlayChanCallback* callback);
  virtual ~Sonocore_PlayChan() = default;
  virtual int Open(const char* codecName, int clockRate, int bitRate) = 0;
  virtual void Close() = 0;
  virtual int GetPayloadType() = 0;
  virtual void SetLevel(int level) = 0;  // 0..20, 10 is unity gain
  // A linked play channel mixes what it plays into that capture channel's signal.
  virtual void LinkCapChan(int capChanId) = 0;
  virtual void UnlinkCapChan(int capChanId) = 0;
  virtual int InputPacket(const unsigned char* rtp, int length) = 0;
};

class Sonocore_DevRecorderCallback {
 public:
  virtual ~Sonocore_DevRecorderCallback() = default;
  virtual void OnSamples(const short* samples, int count, int rate) = 0;
};

// Hands the recording device's raw signal (16000 Hz) to its callback every clock step.
class Sonocore_DevRecorder {
 public:
  static Sonocore_DevRecorder* Create(Sonocore_DevRecorderCallback* callback);
  virtual ~Sonocore_DevRecorder() = default;
  virtual int Open() = 0;
  virtual void Close() = 0;
};

// Plays a 16-bit PCM WAV file on the play device. States: 0 closed, 1 playing, 2 finished.
class Sonocore_WavePlayer {
 public:
  static Sonocore_WavePlayer* Create();
  virtual ~Sonocore_WavePlayer() = default;
  virtual int Open(const char* fileName) = 0;
  virtual void Close() = 0;
  virtual int GetState() = 0;
  virtual void SetPlayParam(int loop) = 0;  // non-zero: start over at the end
};

// --- hooks for tests -------------------------------------------------------------------------------------

struct SonocoreCodecForTesting {
  // Codes one packet of samples (host order) into bytes, and back.
  std::function<std::vector<unsigned char>(const short*, int)> encode;
  std::function<std::vector<short>(const unsigned char*, int)> decode;
};

// Manual mode stops the pacing thread; the clock then moves only by AdvanceClock, in 10 ms steps.
void Sonocore_SetManualClockForTesting(bool manual);
void Sonocore_AdvanceClockForTesting(int milliseconds);
// Waits until the real clock has stopped stepping for want of anything open; false when it still steps.
bool Sonocore_WaitClockIdleForTesting(int milliseconds);
// Replaces the recording device's signal: called with a buffer of `count` samples at `rate` per step.
void Sonocore_SetCaptureSourceForTesting(std::function<void(short* samples, int count, int rate)> source);
// Receives what the play device plays (16000 Hz) every step.
void Sonocore_SetPlaybackSinkForTesting(std::function<void(const short* samples, int count, int rate)> sink);
void Sonocore_SetDevicesForTesting(const std::vector<std::string>& recording, const std::vector<std::string>& play);
void Sonocore_SetNoSoundDevForTesting(int noSoundDev);
// Lets a test supply a codec the stand-in refuses (for instance G7221); an empty codec removes it.
void Sonocore_RegisterCodecForTesting(const std::string& name, const SonocoreCodecForTesting& codec);

struct SonocoreStateForTesting {
  std::vector<int> aec;          // last Sonocore_SetAEC arguments
  int aecCalls = 0;
  std::string playDevice, recordDevice;
  int setSoundDeviceCalls = 0;
  int startCalls = 0, stopCalls = 0;
  std::vector<int> dtmfDigits;
  std::vector<std::string> openCapCodecs;  // every successful capture open, "name/rate/factor"
};
SonocoreStateForTesting Sonocore_GetStateForTesting();
void Sonocore_ResetStateForTesting();
