#pragma once
// What the capture channel and the external capture channel share: the codec they were given, the
// send switch, the level and bit-rate meters, the record sink, the low-level channel they drive,
// the error-correction encoder and the stream-packet stamp. `Interface` is the exported channel
// interface the subclass implements; `LowLevel` the low-level channel kind it drives.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "Engine.h"
#include "Fec.h"
#include "StreamPacket.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

// The record sink and device recorder that capture and play channels share.
void ApplyRecordSink(XEngineInst* engine, XCritSec& lock, AUDIO_RecordSamples*& sink, Sonocore_DevRecorder*& recorder,
                     AUDIO_RecordSamples* newSink, Sonocore_DevRecorderCallback* callback);

template <class Interface, class LowLevel>
class XCapChanBase : public Interface,
                     public XStreamOutMgr,
                     public FEC_EncoderCallback,
                     public Sonocore_DevRecorderCallback {
 public:
  int GetCodec(AUDIO_CodecInst* codec) override {
    if (codec) *codec = m_codec;
    return 0;
  }
  int EnableSend() override {
    m_send = true;
    return 0;
  }
  int DisableSend() override {
    m_send = false;
    return 0;
  }
  int IsSendEnabled() override { return m_send ? 1 : 0; }
  // The level of the last block measured; asking arms the next measurement.
  int GetLevel() override {
    const int level = m_signalLevel;
    m_levelRequested = true;
    return level;
  }
  int GetBitrate() override {
    XAutoLock g(m_bitrateLock);
    return m_bitrate.GetBitrate();
  }
  int AddStreamOut(AUDIO_StreamOut* sink) override { return XStreamOutMgr::AddStreamOut(sink); }
  int RemoveStreamOut(AUDIO_StreamOut* sink) override { return XStreamOutMgr::RemoveStreamOut(sink); }
  int GetChanLevel() override { return m_chanLevel; }
  int SetRecordSamples(AUDIO_RecordSamples* sink) override {
    ApplyRecordSink(m_engine, m_recordLock, m_recordSink, m_devRecorder, sink, this);
    return 0;
  }
  int GetEngineChanID() {
    XAutoLock g(m_chanLock);
    return m_lowLevel ? m_lowLevel->GetChanID() : -1;
  }

  // Engine pushes.
  void SetOptionA(int on) {
    m_optionA = on != 0;
    XAutoLock g(m_chanLock);
    if (m_lowLevel) m_lowLevel->SetOptionA(on != 0 ? 1 : 0);
  }
  void SetOptionB(int on) { m_fecFlag = on != 0; }
  void SetOptionC(int on) { m_syncOff = on != 0; }

 protected:
  explicit XCapChanBase(XEngineInst* engine) : m_engine(engine) {}

  // The steps of Open before the subclass registers with the engine.
  int OpenChannel(const AUDIO_CodecInst* codec) {
    m_fec = CreateFECEncoder(this);
    if (m_fec && m_fec->Open() != 0) XCloseAndDelete(m_fec);
    if (this->SetCodec(codec) != 0) return -1;
    m_syncOff = m_engine->GetChanOptionC() != 0;
    m_fecFlag = m_engine->GetChanOptionB() != 0;
    return 0;
  }

  // Detaches the low-level channel under the lock, then closes it outside the lock.
  void CloseLowLevel() {
    LowLevel* low;
    {
      XAutoLock g(m_chanLock);
      low = m_lowLevel;
      m_lowLevel = nullptr;
    }
    XCloseAndDelete(low);
  }

  void CloseFec() {
    XAutoLock g(m_fecLock);
    XCloseAndDelete(m_fec);
  }

  int ApplyChanLevel(int level) {
    m_chanLevel = level;
    XAutoLock g(m_chanLock);
    if (m_lowLevel) m_lowLevel->SetLevel(m_chanLevel);
    return 0;
  }

  // A new low-level channel keeps what the caller and the engine set on the old one.
  void CarrySettingsTo(LowLevel* fresh) {
    fresh->SetLevel(m_chanLevel);
    fresh->SetOptionA(m_optionA ? 1 : 0);
  }

  // Hands a captured payload to the error-correction encoder when that is on for this codec;
  // false when the caller sends the payload itself.
  bool FeedFec(const unsigned char* payload, int length, uint16_t sequence, int marker) {
    if (!(m_fec && m_fecFlag && m_codecId == 54)) return false;
    XAutoLock g(m_fecLock);
    m_lastFecTick = XGetTickCount();
    if (m_fec) m_fec->AddPacket(payload, length, sequence, marker);
    return true;
  }

  // Sends on what the encoder holds once no packet has reached it for 80 ms.
  void FlushIdleFec() {
    XAutoLock g(m_fecLock);
    if (m_fec && m_lastFecTick != 0 && XGetTickCount() - m_lastFecTick >= 80) {
      m_lastFecTick = 0;
      m_fec->FlushNow();
    }
  }

  void CountBitrate(int bytes) {
    XAutoLock g(m_bitrateLock);
    m_bitrate.Add(bytes);
  }

  // Measures the level when it was asked for, and hands the samples to the record sink unless the
  // device recorder feeds it.
  void MeasureAndRecord(const short* samples, int count, int rate) {
    if (m_levelRequested.exchange(false)) m_signalLevel = MeasureLevel(samples, count);
    XAutoLock g(m_recordLock);
    if (m_recordSink && !m_devRecorder) m_recordSink->OnRecordSamples(samples, count, rate, XGetTickCount());
  }

  // The device recorder's signal, on its thread.
  void OnSamples(const short* samples, int count, int rate) override {
    XAutoLock g(m_recordLock);
    if (m_recordSink) m_recordSink->OnRecordSamples(samples, count, rate, XGetTickCount());
  }

  // Stamps `payload` as a stream packet into m_packet; returns the packet's length, or -1 when the
  // buffer cannot grow.
  int Stamp(const unsigned char* payload, int length, int frame, int marker, int fec, uint16_t sequence) {
    if (!m_packet.Reserve(length + 8)) return -1;
    XStreamHeader h;
    h.SetFrame(frame);
    h.SetMarker(marker);
    h.SetSyncOff(m_syncOff ? 1 : 0);
    h.SetFec(fec);
    h.SetCodecID(m_codecId);
    h.SetSequence(sequence);
    h.SetTimestamp(m_clock.Next());
    std::memcpy(m_packet.Data(), h.bytes, 8);
    if (length > 0) std::memcpy(m_packet.Data() + 8, payload, static_cast<size_t>(length));
    return length + 8;
  }

  XEngineInst* m_engine;
  XCritSec m_chanLock;
  LowLevel* m_lowLevel = nullptr;  // guarded by m_chanLock
  AUDIO_CodecInst m_codec{};
  std::atomic<int> m_codecId{9};
  std::string m_codecName;
  int m_clockRate = 16000;
  int m_bitRate = 0;
  std::atomic<bool> m_send{false};
  std::atomic<bool> m_optionA{true};
  std::atomic<bool> m_syncOff{false};
  std::atomic<bool> m_fecFlag{false};
  std::atomic<int> m_chanLevel{10};
  std::atomic<int> m_signalLevel{0};
  std::atomic<bool> m_levelRequested{false};
  StreamClock m_clock;  // low-level callback thread only
  uint16_t m_fecSequence = 0;
  XCritSec m_fecLock;
  uint32_t m_lastFecTick = 0;  // guarded by m_fecLock
  FEC_Encoder* m_fec = nullptr;
  GrowBuffer m_packet;  // low-level callback thread only
  XCritSec m_bitrateLock;
  XBitrate m_bitrate;  // guarded by m_bitrateLock
  XCritSec m_recordLock;
  AUDIO_RecordSamples* m_recordSink = nullptr;  // guarded by m_recordLock
  Sonocore_DevRecorder* m_devRecorder = nullptr;
};
