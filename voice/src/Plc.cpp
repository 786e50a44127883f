/*
 * Fills gaps in speech by looping the last pitch period heard, then blends back into real speech
 * when it returns. Good and lost frames both pass in 80-sample blocks through one history buffer,
 * so frames must arrive in playing order. The first lost block finds the pitch and sets up the
 * loop, the next two lengthen it, and later ones keep fading it. At 16000 and 32000 Hz the work is
 * done on a copy reduced to 8000 Hz, and synthetic speech is raised again through a filter whose
 * context carries over between frames.
 */
#include "Plc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr float kAttenuation = 0.2f;      // per 10 ms block
constexpr float kAttenuationStep = 0.0025f;  // 0.2 spread over 80 samples
// The newest 30 samples of the history are not handed out yet, so Conceal can still reshape up to
// a quarter of the longest pitch period (120 / 4 = 30) before they are.
constexpr int kHistoryDelay = PLC::kHistory - PLC::kBlock - PLC::kOverlapMax;  // 280: 30-sample delay

short ClampShort(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  return static_cast<short>(v);
}

short ClampInt(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }

// The gain step both rate converters apply after filtering (about 17/16).
int GainStep(int v) {
  const auto t = static_cast<short>(v >> 3);
  return v + t - (t >> 1);
}

// Windowed-sinc interpolation filter: 13 zero crossings, one wing of 1536 coefficients at 256 per zero
// crossing, with differences for linear interpolation between entries.
constexpr int kNpc = 256;
constexpr int kNwing = 1536;
// A phase has 15 bits: the top 8 pick one of the 256 entries within a zero crossing, the low 7
// interpolate towards the next entry.
constexpr int kNa = 7;                 // interpolation fraction bits
constexpr int kAmask = (1 << kNa) - 1;
constexpr int kNhxn = 14;
constexpr int kNhg = 2;                // guard bits
constexpr int kLpScale = 13128;        // unity-gain scale
constexpr int kLpScaleBits = 13;
constexpr int kReach = 7;              // input samples of context on each side at 8000 Hz

double Izero(double x) {
  double sum = 1, u = 1, half = x / 2;
  for (int n = 1; n < 50; ++n) {
    const double t = half / n;
    u *= t * t;
    sum += u;
    if (u < 1e-21 * sum) break;
  }
  return sum;
}

struct Filter {
  int imp[kNwing];
  int impD[kNwing];
  Filter() {
    constexpr double kFreq = 0.45;  // roll-off 0.90 of Nyquist
    constexpr double kBeta = 6.0;
    const double ibeta = 1.0 / Izero(kBeta);
    // Scaled so that the filter passes a constant signal at unity through the steps of UpSample.
    const double scale = (1 << kNhxn) * double(1 << kNhg) * (1 << kLpScaleBits) / kLpScale / (17.0 / 16.0);
    for (int i = 0; i < kNwing; ++i) {
      const double x = M_PI * i / kNpc;
      const double sinc = i == 0 ? 2 * kFreq : std::sin(2 * x * kFreq) / x;
      const double t = static_cast<double>(i) / kNwing;
      const double w = Izero(kBeta * std::sqrt(std::max(0.0, 1 - t * t))) * ibeta;
      // The largest coefficient is about 34640; times a full-scale sample that is near 1.14e9, so
      // the product in FilterUp still fits an int.
      imp[i] = static_cast<int>(std::lround(sinc * w * scale));
    }
    for (int i = 0; i < kNwing - 1; ++i) impD[i] = imp[i + 1] - imp[i];
    impD[kNwing - 1] = -imp[kNwing - 1];
  }
};

const Filter& TheFilter() {
  static const Filter filter;
  return filter;
}

int FilterUp(const short* xp, int phase, int inc) {
  const Filter& f = TheFilter();
  const int* hp = &f.imp[phase >> kNa];
  const int* hdp = &f.impD[phase >> kNa];
  const int* end = &f.imp[kNwing];
  const int a = phase & kAmask;
  if (inc == 1) {
    --end;
    // The right wing starts at the next input sample. When the output falls exactly on a sample,
    // that neighbour is one whole crossing away, not zero, so the walk starts at entry 256.
    if (phase == 0) {
      hp += kNpc;
      hdp += kNpc;
    }
  }
  int v = 0;
  while (hp < end) {
    int t = *hp + ((*hdp * a) >> kNa);
    hdp += kNpc;
    t *= *xp;
    if (t & (1 << (kNhxn - 1))) t += 1 << (kNhxn - 1);
    t >>= kNhxn;
    v += t;
    hp += kNpc;
    xp += inc;
  }
  return v;
}

}  // namespace

// --- PLC --------------------------------------------------------------------------------------------------

PLC::PLC() {
  std::memset(m_pitchBuf, 0, sizeof m_pitchBuf);
  std::memset(m_lastQuarter, 0, sizeof m_lastQuarter);
  std::memset(m_history, 0, sizeof m_history);
  // Both pointers refer to this object's own array, so a default copy of a PLC would still point
  // into its source.
  m_pitchEnd = &m_pitchBuf[kHistory];
  m_pitchStart = m_pitchEnd - m_pitch;
}

void PLC::AddToHistory(short* s) {
  if (m_eraseCount) {
    short overlap[kBlock];
    // The crossfade grows with the gap: a pitch of 80 gives an overlap of 20 samples after one
    // lost block, 52 after two and the full 80 from three on.
    const int olen = std::min(m_overlap + (m_eraseCount - 1) * kEndOverlapGrowth, kBlock);
    Synthesize(overlap, olen);
    const float gain = std::max(0.0f, 1.0f - (m_eraseCount - 1) * kAttenuation);
    const float incrGain = gain / olen;
    const float incr = 1.0f / olen;
    float lw = (1.0f - incr) * gain;
    float rw = incr;
    for (int i = 0; i < olen; ++i) {
      s[i] = ClampShort(lw * overlap[i] + rw * s[i]);
      lw -= incrGain;
      rw += incr;
    }
    m_eraseCount = 0;
  }
  SaveSpeech(s);
}

void PLC::SaveSpeech(short* s) {
  std::memmove(m_history, m_history + kBlock, sizeof(short) * (kHistory - kBlock));
  std::memcpy(m_history + kHistory - kBlock, s, sizeof(short) * kBlock);
  std::memcpy(s, m_history + kHistoryDelay, sizeof(short) * kBlock);
}

void PLC::Conceal(short* out) {
  // Counts 1 to 5 fade the gain from 1.0 to 0 in steps of 0.2 per block. From count 6 the pitch is
  // searched again, in a history that by then holds only synthetic speech.
  if (m_eraseCount == 0 || m_eraseCount >= 6) {
    for (int i = 0; i < kHistory; ++i) m_pitchBuf[i] = m_history[i];
    m_pitch = FindPitch();
    m_overlap = m_pitch >> 2;
    std::memcpy(m_lastQuarter, m_pitchEnd - m_overlap, sizeof(float) * static_cast<size_t>(m_overlap));
    m_offset = 0;
    m_pitchBufLength = m_pitch;
    m_pitchStart = m_pitchEnd - m_pitchBufLength;
    // Blends the end of the last period into the samples just before the loop's start, so wrapping
    // from end to start makes no jump. The blend overwrites the buffer's tail, which is why
    // m_lastQuarter keeps the original for later blends.
    OverlapAdd(m_lastQuarter, m_pitchStart - m_overlap, m_pitchEnd - m_overlap, m_overlap);
    // The real tail has not been played yet, so it is replaced by the blended one and runs
    // smoothly into the loop.
    for (int i = 0; i < m_overlap; ++i)
      m_history[kHistory - m_overlap + i] = static_cast<short>(m_pitchEnd[i - m_overlap]);
    Synthesize(out, kBlock);
  } else if (m_eraseCount == 1 || m_eraseCount == 2) {
    short tmp[kOverlapMax];
    const int saved = m_offset;
    // The old loop is played on for one overlap before the loop changes, to be crossfaded into the
    // longer one below. The offset is then restored and reduced by whole periods, which keeps the
    // phase of the voice.
    Synthesize(tmp, m_overlap);
    m_offset = saved;
    while (m_offset > m_pitch) m_offset -= m_pitch;
    // The loop reaches at most three periods; with a pitch of 120, those 360 samples plus the 30
    // before them fill the history exactly.
    m_pitchBufLength += m_pitch;
    m_pitchStart = m_pitchEnd - m_pitchBufLength;
    OverlapAdd(m_lastQuarter, m_pitchStart - m_overlap, m_pitchEnd - m_overlap, m_overlap);
    Synthesize(out, kBlock);
    OverlapAddShort(tmp, out, out, m_overlap);
    Attenuate(out);
  } else {
    Synthesize(out, kBlock);
    Attenuate(out);
  }
  ++m_eraseCount;
  SaveSpeech(out);
}

// Reads the loop circularly from m_offset. The loop length must be positive or this never ends;
// Conceal sets it before any call.
void PLC::Synthesize(short* out, int n) {
  while (n > 0) {
    const int cnt = std::min(m_pitchBufLength - m_offset, n);
    for (int i = 0; i < cnt; ++i) out[i] = static_cast<short>(m_pitchStart[m_offset + i]);
    m_offset += cnt;
    if (m_offset == m_pitchBufLength) m_offset = 0;
    out += cnt;
    n -= cnt;
  }
}

void PLC::Attenuate(short* out) {
  float g = 1.0f - (m_eraseCount - 1) * kAttenuation;
  for (int i = 0; i < kBlock; ++i) {
    out[i] = static_cast<short>(out[i] * g);
    g -= kAttenuationStep;
  }
}

void PLC::OverlapAdd(const float* l, const float* r, float* o, int n) {
  if (n <= 0) return;
  const float incr = 1.0f / n;
  float lw = 1.0f - incr, rw = incr;
  for (int i = 0; i < n; ++i) {
    float t = lw * l[i] + rw * r[i];
    o[i] = std::clamp(t, -32768.0f, 32767.0f);
    lw -= incr;
    rw += incr;
  }
}

void PLC::OverlapAddShort(const short* l, const short* r, short* o, int n) {
  if (n <= 0) return;
  const float incr = 1.0f / n;
  float lw = 1.0f - incr, rw = incr;
  for (int i = 0; i < n; ++i) {
    o[i] = ClampShort(lw * l[i] + rw * r[i]);
    lw -= incr;
    rw += incr;
  }
}

// Compares the last 160 samples with windows 120 down to 40 samples earlier, first at every second
// lag and sample, then at full resolution one lag either side of the best. A best offset of 40 is
// refined over 39 to 41 and gives a pitch near 80. The energy slides along with the window, and
// its floor keeps silence from dividing by zero: an all-zero history yields 41.
int PLC::FindPitch() {
  const float* l = m_pitchEnd - kCorrLen;
  const float* r = m_pitchEnd - kCorrBuf;
  float energy = 0, corr = 0;
  for (int i = 0; i < kCorrLen; i += 2) {
    energy += r[i] * r[i];
    corr += r[i] * l[i];
  }
  float best = corr / std::sqrt(std::max(energy, kMinPower));
  int bestMatch = 0;
  for (int j = 2; j <= kPitchDiff; j += 2) {
    energy -= r[0] * r[0];
    energy += r[kCorrLen] * r[kCorrLen];
    r += 2;
    corr = 0;
    for (int i = 0; i < kCorrLen; i += 2) corr += r[i] * l[i];
    corr /= std::sqrt(std::max(energy, kMinPower));
    if (corr >= best) {
      best = corr;
      bestMatch = j;
    }
  }
  int j = std::max(bestMatch - 1, 0);
  const int k = std::min(bestMatch + 1, kPitchDiff);
  r = m_pitchEnd - kCorrBuf + j;
  energy = 0;
  corr = 0;
  for (int i = 0; i < kCorrLen; ++i) {
    energy += r[i] * r[i];
    corr += r[i] * l[i];
  }
  best = corr / std::sqrt(std::max(energy, kMinPower));
  bestMatch = j;
  for (++j; j <= k; ++j) {
    energy -= r[0] * r[0];
    energy += r[kCorrLen] * r[kCorrLen];
    ++r;
    corr = 0;
    for (int i = 0; i < kCorrLen; ++i) corr += r[i] * l[i];
    corr /= std::sqrt(std::max(energy, kMinPower));
    if (corr > best) {
      best = corr;
      bestMatch = j;
    }
  }
  return kPitchMax - bestMatch;
}

// --- AUDIO_plc --------------------------------------------------------------------------------------------

int AUDIO_plc::Init(int rate, int frameLength) {
  Free();
  if (rate != 8000 && rate != 16000 && rate != 32000) return -1;
  if (frameLength <= 0 || frameLength > 960) return -1;
  const int frame8k = frameLength * 8000 / rate;
  // Rejects lengths that are not a whole number of 8000 Hz samples: 321 at 16000 Hz rounds down to
  // 160, which does not multiply back.
  if (frame8k * rate != frameLength * 8000) return -1;
  if (frame8k != 80 && frame8k != 160 && frame8k != 240) return -1;
  m_work = new (std::nothrow) short[static_cast<size_t>(frameLength)];
  m_copy = new (std::nothrow) short[static_cast<size_t>(frameLength)];
  if (rate != 8000) m_plc.m_upBuffer = new (std::nothrow) short[static_cast<size_t>(2 * kReach + frame8k)];
  if (!m_work || !m_copy || (rate != 8000 && !m_plc.m_upBuffer)) {
    Free();
    return -1;
  }
  if (m_plc.m_upBuffer) std::memset(m_plc.m_upBuffer, 0, sizeof(short) * static_cast<size_t>(2 * kReach + frame8k));
  m_frameLength = frameLength;
  m_plc.m_rate = rate;
  m_plc.m_frameLength = frameLength;
  m_plc.m_frameLength8k = frame8k;
  m_plc.m_downRatio = 8000.0 / rate;
  m_plc.m_upRatio = rate / 8000.0;
  m_plc.m_filterReach = rate == 8000 ? 0 : kReach;
  return 0;
}

void AUDIO_plc::Free() {
  delete[] m_work;
  delete[] m_copy;
  delete[] m_plc.m_upBuffer;
  m_work = m_copy = m_plc.m_upBuffer = nullptr;
  m_frameLength = 0;
}

int AUDIO_plc::AddGood(const short* frame) {
  if (!frame || !m_copy) return 0;
  // AddToHistory overwrites the block it is given, so the caller's frame is copied first.
  std::memcpy(m_copy, frame, sizeof(short) * static_cast<size_t>(m_frameLength));
  if (m_plc.m_rate == 8000) {
    for (int b = 0; b < m_frameLength; b += PLC::kBlock) m_plc.AddToHistory(m_copy + b);
    return 0;
  }
  DownSample(m_copy, m_frameLength, m_work);
  for (int b = 0; b < m_plc.m_frameLength8k; b += PLC::kBlock) m_plc.AddToHistory(m_work + b);
  UpSample(m_work, m_copy);  // output discarded; keeps the up-sampler's context current
  return 0;
}

int AUDIO_plc::Conceal(short* out) {
  if (!out || !m_work) return 0;
  if (m_plc.m_rate == 8000) {
    for (int b = 0; b < m_frameLength; b += PLC::kBlock) m_plc.Conceal(out + b);
    return 0;
  }
  for (int b = 0; b < m_plc.m_frameLength8k; b += PLC::kBlock) m_plc.Conceal(m_work + b);
  UpSample(m_work, out);
  return 0;
}

void AUDIO_plc::DownSample(const short* in, int inLength, short* out) {
  // The step is in 1/32768 of an input sample: 65536 at 16000 Hz, which takes every second sample
  // with a zero fraction.
  const auto step = static_cast<uint32_t>(32768.0 / m_plc.m_downRatio + 0.5);
  int n = 0;
  for (uint32_t time = 0; time < static_cast<uint32_t>(inLength) * 32768u && n < m_plc.m_frameLength8k; time += step) {
    const int i = static_cast<int>(time >> 15);
    const int f = static_cast<int>(time & 0x7FFF);
    const int next = i + 1 < inLength ? in[i + 1] : in[i];
    int v = (next * f + in[i] * (32768 - f) + 0x4000) >> 15;
    out[n++] = ClampInt(GainStep(v));
  }
  while (n < m_plc.m_frameLength8k) out[n++] = 0;
}

void AUDIO_plc::UpSample(const short* in8k, short* out) {
  short* x = m_plc.m_upBuffer;
  const int frame8k = m_plc.m_frameLength8k;
  std::memcpy(x + 2 * kReach, in8k, sizeof(short) * static_cast<size_t>(frame8k));
  const auto step = static_cast<uint32_t>(32768.0 / m_plc.m_upRatio + 0.5);
  int n = 0;
  for (uint32_t time = 0; time < static_cast<uint32_t>(frame8k) << 15 && n < m_frameLength; time += step) {
    // Output starts 7 samples into the 14 of context, so it lags the input by 7 samples at 8000
    // Hz. That leaves enough samples on both sides for the six taps of each wing, even at the
    // frame's end.
    const short* xp = x + kReach + (time >> 15);
    int v = FilterUp(xp, static_cast<int>(time & 0x7FFF), -1);
    v += FilterUp(xp + 1, static_cast<int>((0u - time) & 0x7FFF), 1);
    v >>= kNhg;
    v *= kLpScale;
    // A steady input of 1000 is about 587 after the guard bits go, 941 after this scaling and 1000
    // after GainStep.
    v = (v + (1 << (kLpScaleBits - 1))) >> kLpScaleBits;
    out[n++] = ClampInt(GainStep(v));
  }
  while (n < m_frameLength) out[n++] = 0;
  std::memmove(x, x + frame8k, sizeof(short) * 2 * kReach);
}
