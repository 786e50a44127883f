// Voice engine figures, each against its goal: residual loss with error correction against the erasure
// code's theory (within 10% of it), jitter-buffer delay at the 95th percentile against the injected
// jitter (at most jitter + 25 ms), and coding speed as a real-time factor on one core (at least 200).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GoalLine.h"
#include "RatioReporter.h"

#include "AudioCoders.h"
#include "Fec.h"
#include "JitterBuffer.h"
#include "StreamPacket.h"

namespace {

// --- residual loss ----------------------------------------------------------------------------------------

struct Carrier : FEC_EncoderCallback {
  // Copies, as the packets are read only after the encoder has taken the whole input.
  std::vector<std::vector<unsigned char>> packets;
  void OnFECPacket(FEC_Encoder*, const unsigned char* p, int n, int) override { packets.emplace_back(p, p + n); }
};

// Counts the data packets the decoder hands out. The residual is worked out from this count, so a
// packet that arrived has to count as well as one that was rebuilt.
struct Released : FEC_DecoderCallback {
  int count = 0;
  int OnFECRecovered(FEC_Decoder*, const unsigned char*, int, uint16_t, int) override {
    ++count;
    return 0;
  }
};

// After step i, r is the binomial of n - k + i over i, a whole number, so the division leaves no
// remainder. For 7 over 4 it runs 4, 10, 20, 35.
double Binomial(int n, int k) {
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// A data packet of a group of four with four parity packets is lost for good when it is lost and at
// least four of the group's seven other pieces are lost too (each piece rides on its own datagram).
double TheoreticalResidual(double p) {
  double tail = 0;
  // Sums the chances of exactly 4, 5, 6 and 7 losses among the seven others. At p = 0.2 that is
  // 0.0287 + 0.0043 + 0.0004 + 0.00001 = 0.0333, and times p gives about 0.67% lost for good.
  for (int j = 4; j <= 7; ++j) tail += Binomial(7, j) * std::pow(p, j) * std::pow(1 - p, 7 - j);
  return p * tail;
}

void BM_ResidualLossWithErrorCorrection(benchmark::State& state) {
  // The argument is a whole percentage: 5 becomes 0.05.
  const double p = state.range(0) / 100.0;
  FECHelper helper;
  double residual = 0;
  for (auto _ : state) {
    constexpr int kPackets = 1000000;  // enough losses for a steady figure at 5%
    Carrier carrier;
    std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&carrier));
    enc->Open();
    std::vector<unsigned char> payload(60, 0x55);
    // The sequence number wraps at 65536, so a million packets take it round fifteen times and the
    // decoder has to cope with the wrap.
    for (int i = 0; i < kPackets; ++i) enc->AddPacket(payload.data(), 60, static_cast<uint16_t>(i), 0);
    enc->FlushNow();
    // The fixed seed repeats the same pattern of losses at each run, so a changed figure comes
    // from changed code.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    Released released;
    std::unique_ptr<FEC_Decoder> dec(CreateFECDecoder(&released));
    dec->Open();
    // Each packet is dropped on its own with chance p, data and parity alike, which is what the
    // theory assumes. Losses in bursts would not be comparable with it.
    for (const auto& packet : carrier.packets)
      if (u(rng) >= p) dec->Input(packet.data(), static_cast<int>(packet.size()));
    // Comes before the count is read, so that packets of the last group still held can be counted.
    dec->FinishGroup();
    // With 999990 of a million released the residual is 0.00001, shown as 0.001%.
    residual = 1.0 - double(released.count) / kPackets;
  }
  state.counters["loss_pct"] = p * 100;
  state.counters["residual_pct"] = residual * 100;
  state.counters["theory_pct"] = TheoreticalResidual(p) * 100;
}
// Iterations(1) adds "/iterations:1" to the run's name, and PrintGoals looks the counters up under
// that full name.
BENCHMARK(BM_ResidualLossWithErrorCorrection)->Arg(5)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- jitter-buffer delay ----------------------------------------------------------------------------------

uint32_t g_now = 0;
// Stands in for the real clock, so a minute of audio runs as fast as the loop can go and the
// delays do not depend on the machine's load.
uint32_t FakeTick() { return g_now; }

class DelayBuffer : public AudioJitterBuffer {
 public:
  std::vector<uint32_t> delays;  // play tick minus send tick
 protected:
  // Sender and receiver share g_now's clock here, so the difference is the whole delay: the
  // injected jitter plus the time spent in the buffer.
  void PlayOut(const unsigned char* p, int) override { delays.push_back(g_now - XStreamHeader::Read(p).Timestamp()); }
  uint32_t GetReferenceTime() override { return 0; }
  bool IsReferenceRunning() override { return false; }
};

void BM_JitterBufferDelay(benchmark::State& state) {
  const int jitter = static_cast<int>(state.range(0));
  // The source is set before the buffer is built, so that the buffer never sees a real tick.
  XSetTickSourceForTesting(&FakeTick);
  double p95 = 0;
  for (auto _ : state) {
    DelayBuffer buffer;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> extra(0, jitter);
    struct Arrival {
      uint32_t at;
      uint16_t seq;
      uint32_t sent;
    };
    std::vector<Arrival> arrivals;
    const uint32_t start = 100000;
    for (uint16_t i = 0; i < 3000; ++i) {
      // One packet every 20 ms: number 5 is sent at 100100.
      const uint32_t sent = start + 20u * i;
      arrivals.push_back({sent + static_cast<uint32_t>(extra(rng)), i, sent});
    }
    // Jitter above 20 ms lets packets overtake: number 0 held for 80 ms arrives at 100080, after
    // number 1 sent at 100020 without delay. The stable sort keeps the send order among packets
    // arriving in the same millisecond.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    size_t next = 0;
    // The last packet is sent at 159980 and the loop runs to 162000, which leaves about two
    // seconds for late arrivals and for the buffer to drain.
    for (g_now = start; g_now < start + 20u * 3000 + 2000; ++g_now) {
      // Several packets can fall due in one millisecond; all of them go in before the buffer is
      // serviced for that tick.
      while (next < arrivals.size() && arrivals[next].at <= g_now) {
        XStreamHeader h;
        h.SetSequence(arrivals[next].seq);
        h.SetTimestamp(arrivals[next].sent);  // the sender stamps its own clock
        // Only the 8 header bytes go in, as PlayOut reads nothing but the timestamp.
        buffer.InputPacket(h.bytes, 8);
        ++next;
      }
      buffer.Service();
    }
    std::vector<uint32_t> d = buffer.delays;
    std::sort(d.begin(), d.end());
    // With all 3000 packets played this is index 2850 of the sorted delays. The index stays below
    // the size for any non-empty list, and an empty one gives 0.
    p95 = d.empty() ? 0 : d[d.size() * 95 / 100];
  }
  // Undone before returning: g_now stands still after the loop, and FakeTick would show later code
  // a frozen clock.
  XSetTickSourceForTesting(nullptr);
  state.counters["jitter_ms"] = jitter;
  state.counters["p95_delay_ms"] = p95;
  state.counters["goal_ms"] = jitter + 25;
}
BENCHMARK(BM_JitterBufferDelay)->Arg(20)->Arg(40)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- coding cost ------------------------------------------------------------------------------------------

struct Frames : IXAudEncoderNotify {
  std::vector<std::vector<unsigned char>> frames;
  void OnEncoded(const unsigned char* d, int n) override { frames.emplace_back(d, d + n); }
};
// Drops the samples, so that the decode figure holds no cost of storing them.
struct Sink : IXAudDecoderNotify {
  void OnDecoded(short*, int, int, int) override {}
};

// A tone of about 382 Hz whose loudness swells and fades slowly, with noise on top, so the coder
// gets changing material. The peak of 6000 plus noise of deviation 500 stays far inside the 16-bit
// range.
std::vector<short> Speechlike(int count) {
  std::vector<short> s(static_cast<size_t>(count));
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 500);
  for (int i = 0; i < count; ++i)
    s[i] = static_cast<short>(6000 * std::sin(i * 0.05) * std::sin(i * 0.0007) + noise(rng));
  return s;
}

// 20 ms at 48000 Hz is two 480-sample frames.
void BM_AacEncodePer20ms(benchmark::State& state) {
  Frames frames;
  std::unique_ptr<IXAudEncoder> enc(CreateAACEncoder(&frames));
  enc->Open(48000, 1024, 64000, 0);
  std::vector<short> pcm = Speechlike(48000);
  size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      // One second of audio holds 100 frames of 480; after the last one the input starts over,
      // however many iterations the library asks for.
      if (at + 480 > pcm.size()) at = 0;
      std::vector<short> frame(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + 480));
      enc->Encode(frame.data(), 480);
      at += 480;
    }
    // Without this the stored frames would grow with the iteration count and memory growth would
    // enter the timing.
    frames.frames.clear();
  }
  enc->Close();
  // kIsRate divides by the time measured, so this is seconds of audio per second of work: 10000
  // iterations in one second give 200.
  state.counters["realtime_factor"] =
      benchmark::Counter(0.020 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AacEncodePer20ms);

void BM_AacDecodePer20ms(benchmark::State& state) {
  Frames frames;
  std::unique_ptr<IXAudEncoder> enc(CreateAACEncoder(&frames));
  enc->Open(48000, 1024, 64000, 0);
  std::vector<short> pcm = Speechlike(48000 * 2);
  // Encoding is done ahead of the timed loop, so only the decoder is measured.
  for (size_t at = 0; at + 480 <= pcm.size(); at += 480) enc->Encode(pcm.data() + at, 480);
  enc->Close();
  Sink sink;
  std::unique_ptr<IXAudDecoder> dec(CreateAACDecoder(&sink));
  dec->Open(48000, 1024, 64000, 35);
  size_t i = 0;
  double samples = 0;
  for (auto _ : state) {
    // Goes round the encoded frames, so that the iteration count is not tied to the two seconds
    // prepared.
    const auto& f = frames.frames[i++ % frames.frames.size()];
    dec->Decode(f.data(), static_cast<int>(f.size()), 0);
    samples += 1024;
  }
  dec->Close();
  // Each decode is one 1024-sample frame (21.3 ms); scale the rate to audio seconds per second.
  state.counters["realtime_factor"] = benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AacDecodePer20ms);

// A counter of a benchmark that ran, or NAN (printed as no result).
double CounterOf(const RatioReporter& reporter, const std::string& benchmark, const char* counter) {
  // The name must match the registered run to the letter, arguments and suffix included; a
  // benchmark left out by a filter is simply not found.
  const auto run = reporter.counters.find(benchmark);
  if (run == reporter.counters.end()) return NAN;
  const auto it = run->second.find(counter);
  return it == run->second.end() ? NAN : it->second;
}

void PrintFigure(const std::string& name, double value, const char* unit, const char* op, double limit) {
  // Any comparison with NAN is false, so a missing figure would read as a missed goal if it went
  // the usual way. A ratio with one missing side is NAN too and ends here.
  if (std::isnan(value)) PrintGoalNoResult(name, unit, op, limit);
  else PrintGoal(name, value, unit, op, limit);
}

void PrintGoals(const RatioReporter& reporter) {
  std::printf("\n");
  // These losses repeat the arguments registered above; a value changed in only one place prints
  // as no result.
  for (int loss : {5, 10, 20}) {
    const std::string run = "BM_ResidualLossWithErrorCorrection/" + std::to_string(loss) + "/iterations:1";
    const double residual = CounterOf(reporter, run, "residual_pct"), theory = CounterOf(reporter, run, "theory_pct");
    std::printf("residual loss at %d%% loss: %.5f%%, theory %.5f%%\n", loss, residual, theory);
    // At 20% loss theory gives about 0.667%, so a residual up to about 0.734% meets the goal.
    PrintFigure("voice residual loss at " + std::to_string(loss) + "% loss / theory", residual / theory, "", "<=",
                1.1);
  }
  for (int jitter : {20, 40, 80}) {
    const std::string run = "BM_JitterBufferDelay/" + std::to_string(jitter) + "/iterations:1";
    PrintFigure("voice jitter-buffer delay p95 at " + std::to_string(jitter) + " ms jitter",
                CounterOf(reporter, run, "p95_delay_ms"), "ms", "<=", jitter + 25);
  }
  // Registered without arguments or a fixed iteration count, so these two names carry no suffix.
  PrintFigure("voice AAC encode, real-time factor", CounterOf(reporter, "BM_AacEncodePer20ms", "realtime_factor"), "",
              ">=", 200);
  PrintFigure("voice AAC decode, real-time factor", CounterOf(reporter, "BM_AacDecodePer20ms", "realtime_factor"), "",
              ">=", 200);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, as it takes the library's own flags out of argv before the run.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter has gathered its counters only once the run is over. The goals are printed and do
  // not change the exit code.
  PrintGoals(reporter);
  benchmark::Shutdown();
  return 0;
}
