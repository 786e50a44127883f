#pragma once
// Capture channel: the low-level capture channel records and codes; this channel re-frames its RTP
// packets (or encodes raw PCM itself), optionally protects them with error correction, stamps them as
// stream packets and hands them on its own send thread to every sink. Owned by the host (made by the
// engine); the host closes it before deleting it.

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "AudioCoders.h"
#include "Fec.h"
#include "StreamPacket.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XEngineInst;
class XPlayChan;
class XCapChanExternal;

class XCapChan : public AUDIO_CapChan,
                 public Sonocore_CapChanCallback,
                 public XStreamOutMgr,
                 public IXAudEncoderNotify,
                 public FEC_EncoderCallback,
                 public XThreadBase,
                 public XDataPool,
                 public Sonocore_DevRecorderCallback {
 public:
  explicit XCapChan(XEngineInst* engine);
  ~XCapChan() override;

  int Open(const AUDIO_CodecInst* codec) override;
  void Close() override;
  int SetCodec(const AUDIO_CodecInst* codec) override;
  int GetCodec(AUDIO_CodecInst* codec) override;
  int EnableSend() override;
  int DisableSend() override;
  int IsSendEnabled() override;
  int GetLevel() override;
  int GetBitrate() override;
  int AddStreamOut(AUDIO_StreamOut* sink) override { return XStreamOutMgr::AddStreamOut(sink); }
  int RemoveStreamOut(AUDIO_StreamOut* sink) override { return XStreamOutMgr::RemoveStreamOut(sink); }
  int SetChanLevel(int level) override;
  int GetChanLevel() override { return m_chanLevel; }
  int AddPlayChan(AUDIO_PlayChan* chan) override;
  int RemovePlayChan(AUDIO_PlayChan* chan) override;
  int SetRecordSamples(AUDIO_RecordSamples* sink) override;
  int StartAuxA(int value) override;
  void StopAuxA() override;
  int StartAuxB(int value) override;
  void StopAuxB() override;
  int AuxCommand(int a, int b, int c) override;
  int GetEngineChanID();

  int LinkCapChanExternal(XCapChanExternal* chan);
  int UnlinkCapChanExternal(XCapChanExternal* chan);
  int UnlinkAll();

  // Engine pushes.
  void SetOptionA(int on);
  void SetOptionB(int on) { m_fecFlag = on != 0; }
  void SetOptionC(int on) { m_syncOff = on != 0; }

 protected:
  // Low-level channel callbacks, on its thread.
  void OnPacket(const unsigned char* rtp, int length) override { ProcessCapturedPacket(rtp, length); }
  void OnSamples(const short* samples, int count) override { OnCapturedSamples(samples, count); }
  void ProcessCapturedPacket(const unsigned char* rtp, int length);
  void OnCapturedSamples(const short* samples, int count);
  void OnEncoded(const unsigned char* data, int length) override;
  void OnFECPacket(FEC_Encoder* encoder, const unsigned char* packet, int length, int marker) override;
  void OnSamples(const short* samples, int count, int rate) override;  // device recorder
  void Run() override;

 private:
  void RebuildEncoder();
  void BuildAndQueue(const unsigned char* payload, int length, int frame, int marker, int fec, uint16_t sequence);

  XEngineInst* m_engine;
  XCritSec m_chanLock;
  Sonocore_CapChan* m_lowLevel = nullptr;  // guarded by m_chanLock
  AUDIO_CodecInst m_codec{};
  std::atomic<int> m_codecId{9};
  std::string m_codecName;
  int m_clockRate = 16000;
  int m_bitRate = 0;
  int m_samplesPerFrame = 320;
  std::atomic<bool> m_send{false};
  std::atomic<bool> m_optionA{true};
  std::atomic<bool> m_syncOff{false};
  std::atomic<bool> m_fecFlag{false};
  std::atomic<int> m_chanLevel{10};
  std::atomic<int> m_signalLevel{0};
  std::atomic<bool> m_levelRequested{false};
  StreamClock m_clock;  // low-level callback thread only
  uint16_t m_savedSequence = 0;
  int m_savedMarker = 0;
  uint16_t m_fecSequence = 0;
  XCritSec m_fecLock;
  uint32_t m_lastFecTick = 0;  // guarded by m_fecLock
  IXAudEncoder* m_encoder = nullptr;
  std::atomic<bool> m_rebuildEncoder{false};
  FEC_Encoder* m_fec = nullptr;
  GrowBuffer m_packet;  // low-level callback thread only
  std::vector<short> m_pcm;  // low-level callback thread only
  XCritSec m_bitrateLock;
  XBitrate m_bitrate;  // guarded by m_bitrateLock
  XCritSec m_recordLock;
  AUDIO_RecordSamples* m_recordSink = nullptr;  // guarded by m_recordLock
  Sonocore_DevRecorder* m_devRecorder = nullptr;
  XCritSec m_extLinkLock;
  std::map<XCapChanExternal*, XCapChanExternal*> m_extLinks;  // guarded by m_extLinkLock
  XCritSec m_playLinkLock;
  std::map<AUDIO_PlayChan*, XPlayChan*> m_playLinks;  // guarded by m_playLinkLock
  std::atomic<bool> m_running{false};
};

// The record sink and device recorder that capture and play channels share.
void ApplyRecordSink(XEngineInst* engine, XCritSec& lock, AUDIO_RecordSamples*& sink, Sonocore_DevRecorder*& recorder,
                     AUDIO_RecordSamples* newSink, Sonocore_DevRecorderCallback* callback);
