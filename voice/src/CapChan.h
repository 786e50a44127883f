#pragma once
// Capture channel: the low-level capture channel records and codes; this channel re-frames its RTP
// packets (or encodes raw PCM itself), optionally protects them with error correction, stamps them as
// stream packets and hands them on its own send thread to every sink. Owned by the host (made by the
// engine); the host closes it before deleting it.

#include <atomic>
#include <map>
#include <vector>

#include "AudioCoders.h"
#include "CapChanBase.h"
#include "Fec.h"
#include "StreamPacket.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XEngineInst;
class XPlayChan;
class XCapChanExternal;

class XCapChan : public XCapChanBase<AUDIO_CapChan, Sonocore_CapChan>,
                 public Sonocore_CapChanCallback,
                 public IXAudEncoderNotify,
                 public XThreadBase,
                 public XDataPool {
 public:
  explicit XCapChan(XEngineInst* engine);
  ~XCapChan() override;

  int Open(const AUDIO_CodecInst* codec) override;
  void Close() override;
  int SetCodec(const AUDIO_CodecInst* codec) override;
  int SetChanLevel(int level) override { return ApplyChanLevel(std::clamp(level, 0, 200)); }
  int AddPlayChan(AUDIO_PlayChan* chan) override;
  int RemovePlayChan(AUDIO_PlayChan* chan) override;
  int StartAuxA(int value) override;
  void StopAuxA() override;
  int StartAuxB(int value) override;
  void StopAuxB() override;
  int AuxCommand(int a, int b, int c) override;

  int LinkCapChanExternal(XCapChanExternal* chan);
  int UnlinkCapChanExternal(XCapChanExternal* chan);
  int UnlinkAll();

 protected:
  // Low-level channel callbacks, on its thread.
  void OnPacket(const unsigned char* rtp, int length) override { ProcessCapturedPacket(rtp, length); }
  void OnSamples(const short* samples, int count) override { OnCapturedSamples(samples, count); }
  using XCapChanBase::OnSamples;  // the device recorder's
  void ProcessCapturedPacket(const unsigned char* rtp, int length);
  void OnCapturedSamples(const short* samples, int count);
  void OnEncoded(const unsigned char* data, int length) override;
  void OnFECPacket(FEC_Encoder* encoder, const unsigned char* packet, int length, int marker) override;
  void Run() override;
  // Queues a stream packet for the send thread and wakes it.
  void Push(const void* data, int length) override;

 private:
  void RebuildEncoder();
  void BuildAndQueue(const unsigned char* payload, int length, int frame, int marker, int fec, uint16_t sequence);

  int m_samplesPerFrame = 320;
  uint16_t m_savedSequence = 0;
  int m_savedMarker = 0;
  IXAudEncoder* m_encoder = nullptr;
  std::atomic<bool> m_rebuildEncoder{false};
  std::vector<short> m_pcm;  // low-level callback thread only
  XCritSec m_extLinkLock;
  std::map<XCapChanExternal*, XCapChanExternal*> m_extLinks;  // guarded by m_extLinkLock
  XCritSec m_playLinkLock;
  std::map<AUDIO_PlayChan*, XPlayChan*> m_playLinks;  // guarded by m_playLinkLock
  std::atomic<bool> m_running{false};
  XWakeup m_sendWakeup;  // a packet was queued, or the channel closes
};
