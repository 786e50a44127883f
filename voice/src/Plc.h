#pragma once
// Packet-loss concealment: pitch waveform replication on 10 ms blocks of 8000 Hz speech (the method of
// ITU-T G.711 Appendix I), wrapped by AUDIO_plc for 10, 20 or 30 ms frames at 8000, 16000 or 32000 Hz.

#include <cstdint>

class PLC {
 public:
  static constexpr int kBlock = 80;          // 10 ms at 8000 Hz
  static constexpr int kPitchMin = 40;       // 200 Hz
  static constexpr int kPitchMax = 120;      // 66.7 Hz
  static constexpr int kPitchDiff = kPitchMax - kPitchMin;
  static constexpr int kOverlapMax = kPitchMax / 4;
  static constexpr int kHistory = 3 * kPitchMax + kOverlapMax;  // 390
  static constexpr int kCorrLen = 160;       // 20 ms
  static constexpr int kCorrBuf = kCorrLen + kPitchMax;
  static constexpr float kMinPower = 250.0f;
  static constexpr int kEndOverlapGrowth = 32;  // 4 ms per concealed block

  PLC();
  virtual ~PLC() = default;

  // A good 80-sample block; `s` is replaced by the block delayed by 30 samples.
  void AddToHistory(short* s);
  // Writes one 80-sample block of synthetic speech.
  void Conceal(short* out);
  int EraseCount() const { return m_eraseCount; }
  int Pitch() const { return m_pitch; }
  int OverlapLength() const { return m_overlap; }

  // Rate conversion state used by AUDIO_plc.
  double m_downRatio = 1.0;
  int m_reserved = 0;
  double m_upRatio = 1.0;
  int m_filterReach = 0;
  short* m_upBuffer = nullptr;  // 2 * reach context samples, then one 8000 Hz frame
  int m_frameLength = 0;
  int m_rate = 8000;
  int m_frameLength8k = 0;

 private:
  void Synthesize(short* out, int n);
  void Attenuate(short* out);
  void SaveSpeech(short* s);
  int FindPitch();
  static void OverlapAdd(const float* l, const float* r, float* o, int n);
  static void OverlapAddShort(const short* l, const short* r, short* o, int n);

  int m_eraseCount = 0;
  int m_overlap = 0;
  int m_offset = 0;
  int m_pitch = kPitchMin;
  int m_pitchBufLength = 0;
  float* m_pitchEnd;
  float* m_pitchStart;
  float m_pitchBuf[kHistory];
  float m_lastQuarter[kOverlapMax];
  short m_history[kHistory];
};

class AUDIO_plc {
 public:
  AUDIO_plc() = default;
  AUDIO_plc(const AUDIO_plc&) = delete;
  AUDIO_plc& operator=(const AUDIO_plc&) = delete;
  virtual ~AUDIO_plc() = default;  // the owner calls Free first

  virtual int Init(int rate, int frameLength);
  virtual void Free();
  virtual int AddGood(const short* frame);
  virtual int Conceal(short* out);

  int FrameLength() const { return m_frameLength; }
  const PLC& Core() const { return m_plc; }

 private:
  void DownSample(const short* in, int inLength, short* out);
  void UpSample(const short* in8k, short* out);

  int m_frameLength = 0;
  short* m_work = nullptr;
  short* m_copy = nullptr;
  PLC m_plc;
};
