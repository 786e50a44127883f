#pragma once
// External capture channel: stream packets from PCM the caller pushes in with InputSamples. The
// low-level external channel pulls the queued PCM, codes it and returns RTP packets, which go to the
// sinks at once on its thread. No thread of its own, no local codecs.

#include <atomic>
#include <set>

#include "CapChanBase.h"
#include "XBase.h"
#include "sonocore/Sonocore.h"
#include "voice/Audio.h"

class XEngineInst;

class XCapChanExternal : public XCapChanBase<AUDIO_CapChanExternal, Sonocore_CapChanExternal>,
                         public Sonocore_CapChanExternalCallback,
                         public XDataPool {
 public:
  explicit XCapChanExternal(XEngineInst* engine);
  ~XCapChanExternal() override;

  int Open(const AUDIO_CodecInst* codec) override;
  void Close() override;
  int SetCodec(const AUDIO_CodecInst* codec) override;
  int SetChanLevel(int level) override { return ApplyChanLevel(std::clamp(level, 0, 20)); }
  int AddPlayChan(AUDIO_PlayChan*) override { return 0; }
  int RemovePlayChan(AUDIO_PlayChan*) override { return 0; }
  int StartAuxA(int value) override;
  void StopAuxA() override;
  int StartAuxB(int) override { return 0; }
  void StopAuxB() override {}
  int AuxCommand(int, int, int) override { return 0; }
  int ReservedExt() override { return 0; }
  int InputSamples(const short* samples, int count, int sampleRate, int reserved) override;
  int LinkCapChan(int id);
  void UnlinkCapChan(int id);

 protected:
  void OnPacket(const unsigned char* rtp, int length) override { ProcessCapturedPacket(rtp, length); }
  int ReadSamples(short* buffer, int wanted) override;
  void ProcessCapturedPacket(const unsigned char* rtp, int length);
  void OnFECPacket(FEC_Encoder* encoder, const unsigned char* packet, int length, int marker) override;

 private:
  void Emit(const unsigned char* payload, int length, int fec, int marker, uint16_t sequence);

  std::set<int> m_links;  // guarded by m_chanLock; carried to a new low-level channel
  std::atomic<int> m_samplesPerChunk{320};
  short* m_leftover = nullptr;  // low-level thread only
  int m_leftoverCount = 0;
  int m_leftoverCapacity = 0;
};
