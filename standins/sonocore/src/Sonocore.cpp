#include "sonocore/Sonocore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Codecs.h"
#include "Dsp.h"
#include "Pulse.h"
#include "Wav.h"

namespace sonocore {
namespace {

constexpr int kStepMs = 10;
constexpr int kDeviceRate = 16000;
constexpr int kDeviceStep = kDeviceRate * kStepMs / 1000;  // 160 samples per step
constexpr size_t kMaxPlayQueue = 48000;                     // about a second at the highest rate

short Clamp16(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }

// Linear interpolation between rates; good enough for a device layer of tests and demos.
std::vector<short> Resample(const short* in, int count, int fromRate, int toRate) {
  if (fromRate == toRate || count == 0) return std::vector<short>(in, in + count);
  const int outCount = static_cast<int>(static_cast<long long>(count) * toRate / fromRate);
  std::vector<short> out(static_cast<size_t>(outCount));
  for (int i = 0; i < outCount; ++i) {
    const double pos = static_cast<double>(i) * fromRate / toRate;
    const int j = static_cast<int>(pos);
    const double f = pos - j;
    const int a = in[std::min(j, count - 1)];
    const int b = in[std::min(j + 1, count - 1)];
    out[i] = Clamp16(static_cast<int>(std::lround(a + (b - a) * f)));
  }
  return out;
}

void Mix(std::vector<short>& into, const std::vector<short>& add) {
  for (size_t i = 0; i < into.size() && i < add.size(); ++i) into[i] = Clamp16(into[i] + add[i]);
}

void ApplyGain(std::vector<short>& block, int level) {
  if (level == 10) return;
  for (auto& s : block) s = Clamp16(s * level / 10);
}

void WriteRtpHeader(unsigned char* p, int pt, bool marker, uint16_t seq, uint32_t ts, uint32_t ssrc) {
  p[0] = 0x80;
  p[1] = static_cast<unsigned char>((pt & 0x7F) | (marker ? 0x80 : 0));
  p[2] = static_cast<unsigned char>(seq >> 8);
  p[3] = static_cast<unsigned char>(seq);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<unsigned char>(ts >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<unsigned char>(ssrc >> (24 - 8 * i));
}

// A codec registered by a test wraps its two functions.
class TestCodec final : public PacketCodec {
 public:
  explicit TestCodec(SonocoreCodecForTesting c) : m_codec(std::move(c)) {}
  std::vector<unsigned char> Encode(const short* s, int n) override { return m_codec.encode(s, n); }
  std::vector<short> Decode(const unsigned char* d, int n) override { return m_codec.decode(d, n); }
  int PayloadType() const override { return 120; }

 private:
  SonocoreCodecForTesting m_codec;
};

// State every channel kind shares. The hub keeps it alive past the channel's Close, so a clock step that
// took a snapshot never touches freed memory; `open` is read under `cbLock` before each callback.
struct ChanCore {
  std::recursive_mutex cbLock;  // held while a callback of this channel runs
  bool open = false;            // guarded by cbLock
  int id = 0;
  int rate = 8000;
  std::atomic<int> level{10};
  std::unique_ptr<PacketCodec> codec;
  std::mutex linkLock;
  std::set<int> links;  // capture channel ids this channel mixes into

  void Link(int captureId) {
    std::lock_guard<std::mutex> g(linkLock);
    links.insert(captureId);
  }
  void Unlink(int captureId) {
    std::lock_guard<std::mutex> g(linkLock);
    links.erase(captureId);
  }
};

// A channel that codes what it gathers into RTP packets.
struct PacketCore : ChanCore {
  int packetSamples = 0;
  std::vector<short> pending;  // guarded by cbLock
  uint16_t seq = 0;
  uint32_t ts = 0;
  bool first = true;
};

struct CapCore : PacketCore {
  Sonocore_CapChanCallback* cb = nullptr;
  std::atomic<bool> denoise{false};         // option A
  std::unique_ptr<NoiseSuppressor> suppressor;  // guarded by cbLock; made on first use
};

struct ExtCore : PacketCore {
  Sonocore_CapChanExternalCallback* cb = nullptr;
};

struct PlayCore : ChanCore {
  Sonocore_PlayChanCallback* cb = nullptr;
  std::mutex queueLock;
  std::deque<short> queue;  // decoded samples waiting to be played
};

struct RecCore {
  std::recursive_mutex cbLock;
  bool open = false;
  Sonocore_DevRecorderCallback* cb = nullptr;
};

struct WaveCore {
  std::mutex lock;
  std::vector<short> samples;  // at the device rate
  size_t pos = 0;
  int state = 0;
  bool loop = false;
};

struct Hub {
  std::recursive_mutex lock;
  std::vector<std::shared_ptr<CapCore>> caps;
  std::vector<std::shared_ptr<ExtCore>> exts;
  std::vector<std::shared_ptr<PlayCore>> plays;
  std::vector<std::shared_ptr<RecCore>> recs;
  std::vector<std::shared_ptr<WaveCore>> waves;
  int nextId = 1;

  std::vector<std::string> recDevices{"Silent microphone"};
  std::vector<std::string> playDevices{"Silent speaker"};
  std::string recordName, playName;
  int noSoundDev = 0;
  std::unique_ptr<WavReader> recordFile;
  std::unique_ptr<WavWriter> playFile;
  std::unique_ptr<PulseDevice> recordPulse;
  std::unique_ptr<PulseDevice> playPulse;
  std::function<void(short*, int, int)> captureSource;
  std::function<void(const short*, int, int)> playbackSink;
  std::map<std::string, SonocoreCodecForTesting> testCodecs;
  std::deque<short> tone;  // local DTMF tone still to play
  std::unique_ptr<EchoCanceller> echo;  // while echo cancellation is on
  std::vector<short> lastPlayed = std::vector<short>(kDeviceStep, 0);  // the play device's previous step
  // Meters the pacer writes and the UI polls from its own thread, without the lock.
  std::atomic<int> speakerLevel{0};
  std::atomic<int> micActive{0};
  SonocoreStateForTesting state;

  bool manual = false;
  bool stopping = false;
  std::thread pacer;
  std::condition_variable_any wake;
  bool pacing = true;                  // the pacer steps (false while it waits for work)
  std::condition_variable_any idle;   // the pacer has stopped stepping

  Hub() {
    // A running sound server's devices come first, numbered as the multimedia library numbers its wave
    // devices, so that one index names one device for the voice engine's device and mixer alike; the
    // server's default and the silent devices follow. Without a server the silent devices stay alone.
    if (auto server = PulseDevice::ListDevices()) {
      std::vector<std::string> rec, play;
      for (const auto& source : server->sources) rec.push_back(kPulsePrefix + source);
      for (const auto& sink : server->sinks) play.push_back(kPulsePrefix + sink);
      rec.push_back(kPulseName);
      play.push_back(kPulseName);
      recDevices.insert(recDevices.begin(), rec.begin(), rec.end());
      playDevices.insert(playDevices.begin(), play.begin(), play.end());
    }
  }
  ~Hub() { StopPacer(); }
  static constexpr const char* kPulseName = "PulseAudio";       // the server's default device
  static constexpr const char* kPulsePrefix = "PulseAudio:";  // followed by the server's device name

  // Opens a sound server device by its listed name; null for other names and when it cannot be opened.
  static std::unique_ptr<PulseDevice> OpenPulse(const std::string& name, bool record) {
    std::string device;
    if (name.rfind(kPulsePrefix, 0) == 0)
      device = name.substr(std::strlen(kPulsePrefix));
    else if (name != kPulseName)
      return nullptr;
    return record ? PulseDevice::OpenRecord(kDeviceRate, device) : PulseDevice::OpenPlay(kDeviceRate, device);
  }
  static bool IsPulse(const std::string& name) { return name == kPulseName || name.rfind(kPulsePrefix, 0) == 0; }

  // Called with the lock held whenever work comes: a channel, a recorder, a wave or a tone.
  void EnsurePacer() {
    wake.notify_all();
    if (manual || pacer.joinable()) return;
    stopping = false;
    pacer = std::thread([this] { PacerLoop(); });
  }
  bool HasWork() const {
    return !caps.empty() || !exts.empty() || !plays.empty() || !recs.empty() || !waves.empty() || !tone.empty();
  }
  void StopPacer() {
    {
      std::lock_guard<std::recursive_mutex> g(lock);
      stopping = true;
    }
    wake.notify_all();
    if (pacer.joinable()) pacer.join();
  }
  // Steps every kStepMs while anything is open; with nothing open it waits for the next opening
  // instead, so an engine without a call costs no wake-ups.
  void PacerLoop() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::recursive_mutex> g(lock);
    while (!stopping) {
      if (!HasWork()) {
        // Nothing open hears or plays anything until the next opening.
        micActive.store(0, std::memory_order_relaxed);
        speakerLevel.store(0, std::memory_order_relaxed);
        pacing = false;
        idle.notify_all();
        wake.wait(g, [this] { return stopping || HasWork(); });
        pacing = true;
        next = std::chrono::steady_clock::now();  // a new rhythm from the opening on
        continue;
      }
      next += std::chrono::milliseconds(kStepMs);
      wake.wait_until(g, next, [this] { return stopping; });
      if (stopping) break;
      g.unlock();
      Step();
      g.lock();
    }
  }

  std::unique_ptr<PacketCodec> CodecFor(const std::string& name, int rate) {
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = testCodecs.find(name);
    if (it != testCodecs.end()) return std::make_unique<TestCodec>(it->second);
    return MakeCodec(name, rate);
  }

  void CloseDevices() {
    recordFile.reset();
    playFile.reset();
    recordPulse.reset();
    playPulse.reset();
  }
  // False when a chosen server or file device could not be opened; that side then stays silent.
  bool OpenDevices() {
    CloseDevices();
    recordPulse = OpenPulse(recordName, true);
    playPulse = OpenPulse(playName, false);
    if (recordName.rfind("file:", 0) == 0) recordFile = WavReader::Open(recordName.substr(5));
    if (playName.rfind("file:", 0) == 0) playFile = WavWriter::Create(playName.substr(5), kDeviceRate);
    const bool recordOk = IsPulse(recordName) ? recordPulse != nullptr : recordName.rfind("file:", 0) != 0 || recordFile;
    const bool playOk = IsPulse(playName) ? playPulse != nullptr : playName.rfind("file:", 0) != 0 || playFile;
    return recordOk && playOk;
  }

  std::vector<short> MicBlock() {
    std::vector<short> block(kDeviceStep, 0);
    if (captureSource) {
      captureSource(block.data(), kDeviceStep, kDeviceRate);
    } else if (recordFile) {
      block = recordFile->Read(kDeviceStep, kDeviceRate);
    } else if (recordPulse) {
      recordPulse->Read(block.data(), kDeviceStep);
    }
    return block;
  }

  void Step();
};

Hub& TheHub() {
  static Hub hub;
  return hub;
}

// Marks a channel core open, then lists it with the hub under a fresh id.
template <typename Core>
void Enlist(std::vector<std::shared_ptr<Core>>& list, const std::shared_ptr<Core>& core) {
  {
    std::lock_guard<std::recursive_mutex> c(core->cbLock);
    core->open = true;
  }
  Hub& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  core->id = hub.nextId++;
  list.push_back(core);
  hub.EnsurePacer();
}

// Takes a core off one of the hub's lists; the clock steps no longer reach it.
template <typename Core>
void Unlist(std::vector<std::shared_ptr<Core>>& list, Core* core) {
  std::lock_guard<std::recursive_mutex> g(TheHub().lock);
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == core; }), list.end());
}

// Packs pending samples into RTP packets of `packetSamples` each.
template <typename Core, typename Cb>
void Packetize(Core& c, Cb* cb, const std::vector<short>& block) {
  c.pending.insert(c.pending.end(), block.begin(), block.end());
  while (static_cast<int>(c.pending.size()) >= c.packetSamples) {
    std::vector<unsigned char> payload = c.codec->Encode(c.pending.data(), c.packetSamples);
    std::vector<unsigned char> rtp(12 + payload.size());
    WriteRtpHeader(rtp.data(), c.codec->PayloadType(), c.first, c.seq, c.ts, static_cast<uint32_t>(c.id));
    std::copy(payload.begin(), payload.end(), rtp.begin() + 12);
    c.first = false;
    ++c.seq;
    c.ts += static_cast<uint32_t>(c.packetSamples);
    c.pending.erase(c.pending.begin(), c.pending.begin() + c.packetSamples);
    cb->OnPacket(rtp.data(), static_cast<int>(rtp.size()));
  }
}

void Hub::Step() {
  std::vector<std::shared_ptr<CapCore>> capList;
  std::vector<std::shared_ptr<ExtCore>> extList;
  std::vector<std::shared_ptr<PlayCore>> playList;
  std::vector<std::shared_ptr<RecCore>> recList;
  std::vector<std::shared_ptr<WaveCore>> waveList;
  std::vector<short> mic;
  std::vector<short> speaker(kDeviceStep, 0);
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    capList = caps;
    extList = exts;
    playList = plays;
    recList = recs;
    waveList = waves;
    mic = MicBlock();
    for (int i = 0; i < kDeviceStep && !tone.empty(); ++i) {
      speaker[i] = tone.front();
      tone.pop_front();
    }
  }
  int peak = 0;
  for (short s : mic) peak = std::max(peak, std::abs(static_cast<int>(s)));
  micActive.store(peak > 0 ? 1 : 0, std::memory_order_relaxed);
  // Capture channels hear the microphone without the echo of what was played; recorders get it raw.
  std::vector<short> heard = mic;
  {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (echo) echo->Process(heard, lastPlayed);
  }

  for (auto& r : recList) {
    std::lock_guard<std::recursive_mutex> g(r->cbLock);
    if (r->open && r->cb) r->cb->OnSamples(mic.data(), kDeviceStep, kDeviceRate);
  }

  // Signals that linked channels add to a capture channel, by capture channel id, at the device rate.
  std::map<int, std::vector<short>> linkMix;
  auto addLinked = [&](ChanCore& c, const std::vector<short>& block) {
    std::vector<short> dev = Resample(block.data(), static_cast<int>(block.size()), c.rate, kDeviceRate);
    std::lock_guard<std::mutex> g(c.linkLock);
    for (int id : c.links) {
      auto& m = linkMix[id];
      if (m.empty()) m.assign(kDeviceStep, 0);
      Mix(m, dev);
    }
  };

  for (auto& e : extList) {
    std::lock_guard<std::recursive_mutex> g(e->cbLock);
    if (!e->open || !e->cb) continue;
    const int n = e->rate * kStepMs / 1000;
    std::vector<short> block(static_cast<size_t>(n), 0);
    const int got = std::clamp(e->cb->ReadSamples(block.data(), n), 0, n);
    std::fill(block.begin() + got, block.end(), 0);
    ApplyGain(block, e->level);
    addLinked(*e, block);
    Packetize(*e, e->cb, block);
  }

  for (auto& p : playList) {
    std::lock_guard<std::recursive_mutex> g(p->cbLock);
    if (!p->open) continue;
    const int n = p->rate * kStepMs / 1000;
    std::vector<short> block;
    {
      std::lock_guard<std::mutex> q(p->queueLock);
      const int take = std::min<int>(n, static_cast<int>(p->queue.size()));
      block.assign(p->queue.begin(), p->queue.begin() + take);
      p->queue.erase(p->queue.begin(), p->queue.begin() + take);
    }
    if (block.empty()) continue;
    block.resize(static_cast<size_t>(n), 0);
    ApplyGain(block, p->level);
    if (p->cb) p->cb->OnSamples(block.data(), n);
    addLinked(*p, block);
    Mix(speaker, Resample(block.data(), n, p->rate, kDeviceRate));
  }

  for (auto& w : waveList) {
    std::lock_guard<std::mutex> g(w->lock);
    if (w->state != 1) continue;
    for (int i = 0; i < kDeviceStep; ++i) {
      if (w->pos >= w->samples.size()) {
        if (!w->loop) {
          w->state = 2;
          break;
        }
        w->pos = 0;
        if (w->samples.empty()) break;
      }
      speaker[i] = Clamp16(speaker[i] + w->samples[w->pos++]);
    }
  }

  {
    std::lock_guard<std::recursive_mutex> g(lock);
    int speakerPeak = 0;
    for (short s : speaker) speakerPeak = std::max(speakerPeak, std::abs(static_cast<int>(s)));
    speakerLevel.store(speakerPeak * 100 / 32768, std::memory_order_relaxed);
    if (playFile) playFile->Write(speaker.data(), kDeviceStep);
    if (playPulse) playPulse->Write(speaker.data(), kDeviceStep);
    if (playbackSink) playbackSink(speaker.data(), kDeviceStep, kDeviceRate);
    lastPlayed = speaker;
  }

  for (auto& c : capList) {
    std::lock_guard<std::recursive_mutex> g(c->cbLock);
    if (!c->open || !c->cb) continue;
    std::vector<short> dev = heard;
    if (c->denoise) {
      if (!c->suppressor) c->suppressor = std::make_unique<NoiseSuppressor>(kDeviceStep, kDeviceRate);
      c->suppressor->Process(dev);
    }
    auto it = linkMix.find(c->id);
    if (it != linkMix.end()) Mix(dev, it->second);
    std::vector<short> block = Resample(dev.data(), kDeviceStep, kDeviceRate, c->rate);
    ApplyGain(block, c->level);
    c->cb->OnSamples(block.data(), static_cast<int>(block.size()));
    Packetize(*c, c->cb, block);
  }
}

// Opens the codec of a channel core; false when the stand-in cannot code it.
bool OpenCodec(ChanCore& core, const char* name, int rate) {
  if (!name) return false;
  core.codec = TheHub().CodecFor(name, rate);
  if (!core.codec) return false;
  core.rate = rate;
  return true;
}

class CapChanImpl final : public Sonocore_CapChan {
 public:
  explicit CapChanImpl(Sonocore_CapChanCallback* cb) : m_core(std::make_shared<CapCore>()) { m_core->cb = cb; }
  ~CapChanImpl() override { Close(); }
  int Open(const char* name, int rate, int, int factor) override {
    Close();
    if (factor < 1 || factor > 4 || !OpenCodec(*m_core, name, rate)) return -1;
    const int step = rate * kStepMs / 1000;
    m_core->packetSamples = std::max(step * factor, m_core->codec->FrameSamples());
    Hub& hub = TheHub();
    {
      std::lock_guard<std::recursive_mutex> g(hub.lock);
      hub.state.openCapCodecs.push_back(std::string(name) + "/" + std::to_string(rate) + "/" + std::to_string(factor));
    }
    Enlist(hub.caps, m_core);
    return 0;
  }
  void Close() override {
    Unlist(TheHub().caps, m_core.get());
    std::lock_guard<std::recursive_mutex> c(m_core->cbLock);
    m_core->open = false;
    m_core->pending.clear();
  }
  void SetLevel(int level) override { m_core->level = std::clamp(level, 0, 200); }
  void SetOptionA(int on) override { m_core->denoise = on != 0; }
  int GetChanID() override { return m_core->open ? m_core->id : -1; }
  int StartAuxA(int) override { return 0; }
  void StopAuxA() override {}
  int StartAuxB(int) override { return 0; }
  void StopAuxB() override {}
  void AuxCommand(int, int, int) override {}

 private:
  std::shared_ptr<CapCore> m_core;
};

class CapChanExternalImpl final : public Sonocore_CapChanExternal {
 public:
  explicit CapChanExternalImpl(Sonocore_CapChanExternalCallback* cb) : m_core(std::make_shared<ExtCore>()) {
    m_core->cb = cb;
  }
  ~CapChanExternalImpl() override { Close(); }
  int Open(const char* name, int rate, int) override {
    Close();
    if (!OpenCodec(*m_core, name, rate)) return -1;
    m_core->packetSamples = std::max(rate * kStepMs / 1000 * 2, m_core->codec->FrameSamples());
    Enlist(TheHub().exts, m_core);
    return 0;
  }
  void Close() override {
    Unlist(TheHub().exts, m_core.get());
    std::lock_guard<std::recursive_mutex> c(m_core->cbLock);
    m_core->open = false;
    m_core->pending.clear();
  }
  void SetLevel(int level) override { m_core->level = std::clamp(level, 0, 20); }
  void SetOptionA(int) override {}
  int GetChanID() override { return m_core->open ? m_core->id : -1; }
  void LinkCapChan(int id) override { m_core->Link(id); }
  void UnlinkCapChan(int id) override { m_core->Unlink(id); }
  int StartAux(int) override { return 0; }
  void StopAux() override {}

 private:
  std::shared_ptr<ExtCore> m_core;
};

class PlayChanImpl final : public Sonocore_PlayChan {
 public:
  explicit PlayChanImpl(Sonocore_PlayChanCallback* cb) : m_core(std::make_shared<PlayCore>()) { m_core->cb = cb; }
  ~PlayChanImpl() override { Close(); }
  int Open(const char* name, int rate, int) override {
    Close();
    if (!OpenCodec(*m_core, name, rate)) return -1;
    Enlist(TheHub().plays, m_core);
    return 0;
  }
  void Close() override {
    Unlist(TheHub().plays, m_core.get());
    std::lock_guard<std::recursive_mutex> c(m_core->cbLock);
    m_core->open = false;
    std::lock_guard<std::mutex> q(m_core->queueLock);
    m_core->queue.clear();
  }
  int GetPayloadType() override { return m_core->codec ? m_core->codec->PayloadType() : -1; }
  void SetLevel(int level) override { m_core->level = std::clamp(level, 0, 20); }
  void LinkCapChan(int id) override { m_core->Link(id); }
  void UnlinkCapChan(int id) override { m_core->Unlink(id); }
  int InputPacket(const unsigned char* rtp, int length) override {
    if (!rtp || length < 12 || (rtp[0] >> 6) != 2) return -1;
    const int header = 12 + 4 * (rtp[0] & 0x0F);
    if (length < header || !m_core->codec) return -1;
    std::vector<short> pcm = m_core->codec->Decode(rtp + header, length - header);
    std::lock_guard<std::mutex> q(m_core->queueLock);
    m_core->queue.insert(m_core->queue.end(), pcm.begin(), pcm.end());
    while (m_core->queue.size() > kMaxPlayQueue) m_core->queue.pop_front();
    return 0;
  }

 private:
  std::shared_ptr<PlayCore> m_core;
};

class DevRecorderImpl final : public Sonocore_DevRecorder {
 public:
  explicit DevRecorderImpl(Sonocore_DevRecorderCallback* cb) : m_core(std::make_shared<RecCore>()) { m_core->cb = cb; }
  ~DevRecorderImpl() override { Close(); }
  int Open() override {
    Hub& hub = TheHub();
    std::lock_guard<std::recursive_mutex> g(hub.lock);
    {
      std::lock_guard<std::recursive_mutex> c(m_core->cbLock);
      if (m_core->open) return 0;
      m_core->open = true;
    }
    hub.recs.push_back(m_core);
    hub.EnsurePacer();
    return 0;
  }
  void Close() override {
    Unlist(TheHub().recs, m_core.get());
    std::lock_guard<std::recursive_mutex> c(m_core->cbLock);
    m_core->open = false;
  }

 private:
  std::shared_ptr<RecCore> m_core;
};

class WavePlayerImpl final : public Sonocore_WavePlayer {
 public:
  WavePlayerImpl() : m_core(std::make_shared<WaveCore>()) {}
  ~WavePlayerImpl() override { Close(); }
  int Open(const char* fileName) override {
    Close();
    if (!fileName) return -1;
    auto reader = WavReader::Open(fileName);
    if (!reader) return -1;
    std::vector<short> all = reader->ReadAll(kDeviceRate);
    Hub& hub = TheHub();
    std::lock_guard<std::recursive_mutex> g(hub.lock);
    {
      std::lock_guard<std::mutex> c(m_core->lock);
      m_core->samples = std::move(all);
      m_core->pos = 0;
      m_core->state = 1;
    }
    hub.waves.push_back(m_core);
    hub.EnsurePacer();
    return 0;
  }
  void Close() override {
    Unlist(TheHub().waves, m_core.get());
    std::lock_guard<std::mutex> c(m_core->lock);
    m_core->state = 0;
  }
  int GetState() override {
    std::lock_guard<std::mutex> c(m_core->lock);
    return m_core->state;
  }
  void SetPlayParam(int loop) override {
    std::lock_guard<std::mutex> c(m_core->lock);
    m_core->loop = loop != 0;
  }

 private:
  std::shared_ptr<WaveCore> m_core;
};

int CopyDeviceName(const std::vector<std::string>& list, int index, char* name) {
  if (!name || index < 0 || index >= static_cast<int>(list.size())) return -1;
  const std::string& n = list[static_cast<size_t>(index)];
  const size_t len = std::min<size_t>(n.size(), 1023);
  std::memcpy(name, n.data(), len);
  name[len] = '\0';
  return 0;
}

}  // namespace
}  // namespace sonocore

using sonocore::TheHub;

Sonocore_SIP::Sonocore_SIP() = default;
Sonocore_SIP::~Sonocore_SIP() = default;

int Sonocore_SIP::Start() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  ++hub.state.startCalls;
  m_started = true;
  hub.OpenDevices();
  return 0;
}
void Sonocore_SIP::Stop() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  ++hub.state.stopCalls;
  m_started = false;
  // A stopped engine keeps no microphone or speaker stream open at the server.
  hub.CloseDevices();
}
void Sonocore_SIP::OnSonocore_SIP_RegState(int, int) {}
void Sonocore_SIP::OnSonocore_SIP_CallState(int, int) {}
void Sonocore_SIP::OnSonocore_SIP_CallIncoming(int, const char*) {}
void Sonocore_SIP::OnSonocore_SIP_CallHold(int, int) {}
void Sonocore_SIP::OnSonocore_SIP_MsgRecvd(const char*, const char*) {}
void Sonocore_SIP::OnSonocore_SIP_BuddyStatus(int, int) {}
void Sonocore_SIP::OnSonocore_SIP_DtmfDigit(int, int) {}
void Sonocore_SIP::OnSonocore_SIP_MessageWaiting(int) {}
void Sonocore_SIP::OnSonocore_SIP_CallReplaced(int, int) {}

int Sonocore_SIP::GetMicrophoneVolumeState(int& state) {
  state = TheHub().micActive.load(std::memory_order_relaxed);
  return 0;
}

int Sonocore_SetAEC(int p1, int p2, int p3, int p4, int p5, int p6) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.state.aec = {p1, p2, p3, p4, p5, p6};
  ++hub.state.aecCalls;
  // The fifth switch turns echo cancellation on; the first is the echo tail in milliseconds.
  const int tailMs = std::clamp(p1, 60, 500);
  if (p5 == 0)
    hub.echo.reset();
  else if (!hub.echo || hub.echo->TailMs() != tailMs)
    hub.echo = std::make_unique<sonocore::EchoCanceller>(sonocore::kDeviceStep, sonocore::kDeviceRate, tailMs);
  return 0;
}

int Sonocore_SIP_GetRecordingDeviceCount() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return static_cast<int>(hub.recDevices.size());
}
int Sonocore_SIP_GetPlayDeviceCount() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return static_cast<int>(hub.playDevices.size());
}
int Sonocore_SIP_GetRecordingDeviceName(int index, char* name) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return sonocore::CopyDeviceName(hub.recDevices, index, name);
}
int Sonocore_SIP_GetPlayDeviceName(int index, char* name) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return sonocore::CopyDeviceName(hub.playDevices, index, name);
}
int Sonocore_SIP_SetSoundDevice(const char* playName, const char* recordName) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.playName = playName ? playName : "";
  hub.recordName = recordName ? recordName : "";
  hub.state.playDevice = hub.playName;
  hub.state.recordDevice = hub.recordName;
  ++hub.state.setSoundDeviceCalls;
  return hub.OpenDevices() ? 0 : -1;
}
int Sonocore_GetNoSoundDev() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return hub.noSoundDev;
}

int Sonocore_SIP_PlayDTMF(int digit) {
  static const char kKeys[] = "123456789*0#";
  static const int kLow[4] = {697, 770, 852, 941};
  static const int kHigh[3] = {1209, 1336, 1477};
  int key = digit;
  if (digit >= 0 && digit <= 9) key = '0' + digit;
  if (digit == 10) key = '*';
  if (digit == 11) key = '#';
  const char* at = key > 0 && key < 256 ? std::strchr(kKeys, key) : nullptr;
  if (!at || *at == '\0') return -1;
  const int pos = static_cast<int>(at - kKeys);
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.state.dtmfDigits.push_back(digit);
  constexpr int kToneSamples = sonocore::kDeviceRate / 10;  // 100 ms
  for (int i = 0; i < kToneSamples; ++i) {
    const double t = static_cast<double>(i) / sonocore::kDeviceRate;
    const double v = std::sin(2 * M_PI * kLow[pos / 3] * t) + std::sin(2 * M_PI * kHigh[pos % 3] * t);
    hub.tone.push_back(static_cast<short>(v * 8000));
  }
  hub.EnsurePacer();
  return 0;
}

int Sonocore_GetSpeakerLevel(int* level) {
  if (!level) return -1;
  *level = TheHub().speakerLevel.load(std::memory_order_relaxed);
  return 0;
}

Sonocore_CapChan* Sonocore_CapChan::Create(Sonocore_CapChanCallback* cb) {
  return cb ? new sonocore::CapChanImpl(cb) : nullptr;
}
Sonocore_CapChanExternal* Sonocore_CapChanExternal::Create(Sonocore_CapChanExternalCallback* cb) {
  return cb ? new sonocore::CapChanExternalImpl(cb) : nullptr;
}
Sonocore_PlayChan* Sonocore_PlayChan::Create(Sonocore_PlayChanCallback* cb) {
  return new sonocore::PlayChanImpl(cb);
}
Sonocore_DevRecorder* Sonocore_DevRecorder::Create(Sonocore_DevRecorderCallback* cb) {
  return cb ? new sonocore::DevRecorderImpl(cb) : nullptr;
}
Sonocore_WavePlayer* Sonocore_WavePlayer::Create() { return new sonocore::WavePlayerImpl(); }

void Sonocore_SetManualClockForTesting(bool manual) {
  auto& hub = TheHub();
  if (manual) {
    hub.StopPacer();
    std::lock_guard<std::recursive_mutex> g(hub.lock);
    hub.manual = true;
  } else {
    std::lock_guard<std::recursive_mutex> g(hub.lock);
    hub.manual = false;
    hub.EnsurePacer();
  }
}

bool Sonocore_WaitClockIdleForTesting(int milliseconds) {
  auto& hub = TheHub();
  std::unique_lock<std::recursive_mutex> g(hub.lock);
  return hub.idle.wait_for(g, std::chrono::milliseconds(milliseconds),
                           [&] { return hub.manual || !hub.pacer.joinable() || !hub.pacing; });
}

void Sonocore_AdvanceClockForTesting(int milliseconds) {
  for (int t = 0; t + sonocore::kStepMs <= milliseconds; t += sonocore::kStepMs) TheHub().Step();
}

void Sonocore_SetCaptureSourceForTesting(std::function<void(short*, int, int)> source) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.captureSource = std::move(source);
}
void Sonocore_SetPlaybackSinkForTesting(std::function<void(const short*, int, int)> sink) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.playbackSink = std::move(sink);
}
void Sonocore_SetDevicesForTesting(const std::vector<std::string>& recording, const std::vector<std::string>& play) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.recDevices = recording;
  hub.playDevices = play;
}
void Sonocore_SetNoSoundDevForTesting(int noSoundDev) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.noSoundDev = noSoundDev;
}
void Sonocore_RegisterCodecForTesting(const std::string& name, const SonocoreCodecForTesting& codec) {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  if (codec.encode && codec.decode)
    hub.testCodecs[name] = codec;
  else
    hub.testCodecs.erase(name);
}
SonocoreStateForTesting Sonocore_GetStateForTesting() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  return hub.state;
}
void Sonocore_ResetStateForTesting() {
  auto& hub = TheHub();
  std::lock_guard<std::recursive_mutex> g(hub.lock);
  hub.state = SonocoreStateForTesting{};
}
