/*
 * Joins the host's play channel interface with the callbacks that feed it: the jitter buffer
 * delivers packets due for playing, the decoders return PCM or recovered payloads, and the
 * Sonocore objects return played samples. The host's calls and these callbacks can come from
 * different threads, so counters and flags are atomic and the rest of the shared state sits behind
 * three locks. Open must come before packets can play, and it is what registers the channel with
 * the engine and the jitter manager.
 */
#pragma once
// Play channel: stream packets arrive through WriteStream, wait in the jitter buffer, are counted and
// brought to a low-level play channel as RTP packets; locally coded frames are decoded first and
// error-correction packets go through an FEC decoder. Owned by the host; closed before deletion.

#include <atomic>
#include <set>

#include "AudioCoders.h"
#include "Fec.h"
#include "JitterBuffer.h"
#include "StreamPacket.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XEngineInst;

class XPlayChan : public AUDIO_PlayChan,
                  public Sonocore_PlayChanCallback,
                  public AudioJitterBuffer,
                  public IXAudDecoderNotify,
                  public FEC_DecoderCallback,
                  public Sonocore_DevRecorderCallback {
 public:
  explicit XPlayChan(XEngineInst* engine);
  ~XPlayChan() override;

  bool WriteStream(const void* packet, int length) override;
  int Open(const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) override;
  void Close() override;
  int GetCodec(AUDIO_CodecInst* codec) override;
  int SetChanLevel(int level) override;
  int GetChanLevel() override { return m_chanLevel; }
  int SetMute(int mute) override;
  int IsMuted() override { return m_mute ? 1 : 0; }
  int GetLevel() override;
  int GetBitrate() override;
  int GetLostPackets() override;
  int GetLossPercent() override;
  int Reserved13(int) override { return 0; }
  int Reserved14() override { return 0; }
  int Reserved15(int) override { return 0; }
  int Reserved16() override { return 0; }
  int Reserved17(int) override { return 0; }
  int Reserved18() override { return 0; }
  int Reserved19(int) override { return 0; }
  int Reserved20(int) override { return 0; }
  int Reserved21(int) override { return 0; }
  int Reserved22(int) override { return 0; }
  // The depth is that of the inherited buffer; packets already handed to the low-level channel are
  // not included.
  int GetJitterDepth() override { return AudioJitterBuffer::GetDepth(); }
  int Reserved24(int, int, int, int) override { return 0; }
  int SetTimestampOut(int mode, const volatile uint32_t* referenceTime, volatile uint32_t* timestampOut) override;
  int SetTimestampMode(int mode) override;
  int SetRecordSamples(AUDIO_RecordSamples* sink) override;
  int LinkCapChan(int id);
  int UnlinkCapChan(int id);
  void PlayPacket(const unsigned char* packet, int length, bool fromDecoder);

 protected:
  void PlayOut(const unsigned char* packet, int length) override;
  // Returns the value cached by IsReferenceRunning rather than reading the host's variable, so it
  // is as old as the last such call that got past the early exits.
  uint32_t GetReferenceTime() override { return m_lastReference; }
  bool IsReferenceRunning() override;
  void OnDecoded(short* samples, int count, int sampleRate, int lossFlag) override;
  int OnFECRecovered(FEC_Decoder* decoder, const unsigned char* payload, int length, uint16_t sequence,
                     int marker) override;
  void OnSamples(const short* samples, int count) override;            // low-level channel: played PCM
  void OnSamples(const short* samples, int count, int rate) override;  // device recorder

 private:
  // Both helpers expect the caller to hold m_chanLock.
  bool CreateLowLevel(int codecId);
  void CloseLowLevel();
  int BuildRtp(const unsigned char* payload, int length, int marker, uint16_t sequence);

  XEngineInst* m_engine;
  XCritSec m_chanLock;
  Sonocore_PlayChan* m_lowLevel = nullptr;  // guarded by m_chanLock, as is the output state below
  bool m_open = false;
  int m_payloadType = 0;
  // Before the first packet this is a default, so GetCodec then reports codec 9 although no
  // channel has been opened.
  int m_lowLevelCodec = 9;
  int m_clockRate = 16000;
  int m_samplesPerPacket = 320;
  // Carries over between codecs: one whose table entry has no rate is opened with the value left
  // by the previous codec or decoder.
  int m_bitRate = 0;
  std::atomic<int> m_chanLevel{10};
  std::atomic<bool> m_mute{false};
  // Written by PlayOut without a lock and read by the host's statistics calls, hence atomic like
  // m_lost.
  std::atomic<uint32_t> m_expected{0};
  std::atomic<uint32_t> m_lost{0};
  uint16_t m_statSequence = 0;  // manager thread
  XCritSec m_bitrateLock;
  XBitrate m_bitrate;  // guarded by m_bitrateLock
  // Borrowed from the host, never freed here. SetTimestampOut swaps both pointers under
  // m_chanLock, so readers holding that lock do not see a mixed pair.
  const volatile uint32_t* m_referenceTime = nullptr;
  volatile uint32_t* m_timestampOut = nullptr;
  int m_timestampMode = 1;
  uint32_t m_lastReference = 0;
  uint32_t m_referenceChangeTick = 0;
  // Any value other than 0 makes IsReferenceRunning answer false.
  uint16_t m_lastSyncOff = 0;
  uint32_t m_lastStreamTimestamp = 0;
  // Counts samples, unlike the stream timestamp that seeds it; 0 stands for not seeded.
  uint32_t m_rtpTimestamp = 0;
  std::set<int> m_linkedCaps;
  // Created by PlayOut on the first packet that needs it and guarded by m_chanLock, as is m_fec.
  IXAudDecoder* m_decoder = nullptr;
  int m_decoderCodec = 9;
  FEC_Decoder* m_fec = nullptr;
  GrowBuffer m_decoded;
  // Numbering for decoded frames, separate from the stream's because one packet may decode to
  // several frames.
  uint16_t m_decodedSequence = 0;
  uint32_t m_decodedTimestamp = 0;
  std::atomic<int> m_signalLevel{0};
  std::atomic<bool> m_levelRequested{false};
  XCritSec m_recordLock;
  AUDIO_RecordSamples* m_recordSink = nullptr;  // guarded by m_recordLock
  Sonocore_DevRecorder* m_devRecorder = nullptr;
  // Fixed for the channel's lifetime, so a codec change keeps the same RTP source id.
  const uint32_t m_ssrc;
  unsigned char m_rtp[2560];  // 12-byte header and at most 2548 payload bytes
};
