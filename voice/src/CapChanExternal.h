#pragma once
// External capture channel: stream packets from PCM the caller pushes in with InputSamples. The
// low-level external channel pulls the queued PCM, codes it and returns RTP packets, which go to the
// sinks at once on its thread. No thread of its own, no local codecs.

#include <atomic>
#include <set>
#include <string>

#include "Fec.h"
#include "StreamPacket.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XEngineInst;

class XCapChanExternal : public AUDIO_CapChanExternal,
                         public Sonocore_CapChanExternalCallback,
                         public XStreamOutMgr,
                         public XDataPool,
                         public FEC_EncoderCallback,
                         public Sonocore_DevRecorderCallback {
 public:
  explicit XCapChanExternal(XEngineInst* engine);
  ~XCapChanExternal() override;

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
  int AddPlayChan(AUDIO_PlayChan*) override { return 0; }
  int RemovePlayChan(AUDIO_PlayChan*) override { return 0; }
  int SetRecordSamples(AUDIO_RecordSamples* sink) override;
  int StartAuxA(int value) override;
  void StopAuxA() override;
  int StartAuxB(int) override { return 0; }
  void StopAuxB() override {}
  int AuxCommand(int, int, int) override { return 0; }
  int ReservedExt() override { return 0; }
  int InputSamples(const short* samples, int count, int sampleRate, int reserved) override;
  int GetEngineChanID();
  int LinkCapChan(int id);
  void UnlinkCapChan(int id);

  void SetOptionA(int on);
  void SetOptionB(int on) { m_fecFlag = on != 0; }
  void SetOptionC(int on) { m_syncOff = on != 0; }

 protected:
  void OnPacket(const unsigned char* rtp, int length) override { ProcessCapturedPacket(rtp, length); }
  int ReadSamples(short* buffer, int wanted) override;
  void ProcessCapturedPacket(const unsigned char* rtp, int length);
  void OnFECPacket(FEC_Encoder* encoder, const unsigned char* packet, int length, int marker) override;
  void OnSamples(const short* samples, int count, int rate) override;  // device recorder

 private:
  void Emit(const unsigned char* payload, int length, int fec, int marker, uint16_t sequence);

  XEngineInst* m_engine;
  XCritSec m_chanLock;
  Sonocore_CapChanExternal* m_lowLevel = nullptr;  // guarded by m_chanLock
  std::set<int> m_links;                          // guarded by m_chanLock; carried to a new low-level channel
  AUDIO_CodecInst m_codec{};
  std::atomic<int> m_codecId{9};
  std::string m_codecName;
  int m_clockRate = 16000;
  int m_bitRate = 0;
  std::atomic<int> m_samplesPerChunk{320};
  std::atomic<bool> m_send{false};
  std::atomic<bool> m_optionA{true};
  std::atomic<bool> m_syncOff{false};
  std::atomic<bool> m_fecFlag{false};
  std::atomic<int> m_chanLevel{10};
  std::atomic<int> m_signalLevel{0};
  std::atomic<bool> m_levelRequested{false};
  StreamClock m_clock;
  uint16_t m_fecSequence = 0;
  XCritSec m_fecLock;
  uint32_t m_lastFecTick = 0;  // guarded by m_fecLock
  FEC_Encoder* m_fec = nullptr;
  GrowBuffer m_packet;
  XCritSec m_bitrateLock;
  XBitrate m_bitrate;
  XCritSec m_recordLock;
  AUDIO_RecordSamples* m_recordSink = nullptr;
  Sonocore_DevRecorder* m_devRecorder = nullptr;
  short* m_leftover = nullptr;  // low-level thread only
  int m_leftoverCount = 0;
  int m_leftoverCapacity = 0;
};
