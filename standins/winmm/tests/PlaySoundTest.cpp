// PlaySoundW over an output that records what it is given and takes frames only as the test allows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/Text.h"
#include "WavBuilder.h"
#include "winmm/MMSystem.h"
#include "winmm/SoundOutput.h"

using winmm::SampleFormat;
using winmm::WaveFormat;
using namespace wavtest;

namespace {

// Plays small wave files through PlaySoundW and checks the result against a recorded log of what
// the output was given and how each sound ended. The fixture installs an opener from its Capture;
// an output that opens adds a record to the capture's list and fills it in as it is written to,
// drained, flushed, cancelled and destroyed. One mutex and one condition variable cover the
// records, the frame budget and the failure flags, so the playing side and the test can wait for
// each other. A test that needs a sound to block must set the budget before it calls PlaySoundW.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

struct Recorded {
  WaveFormat format;
  std::string bytes;
  std::uint64_t frames = 0;
  bool drained = false;
  bool flushed = false;
  // Set by Cancel. Write looks at it before the budget, so a cancelled sound takes no more frames
  // even if the budget is raised later.
  bool cancelled = false;
  // Set by the output's destructor, so true means that the player has let go of the output.
  bool closed = false;
};

// Shared by the outputs it opens. Writes block while the budget of frames is spent, as a full device
// would, until the test allows more or the sound is cancelled.
class Capture {
 public:
  winmm::SoundOutputOpener Opener() {
    // The opener keeps a bare pointer to this capture, so it must be replaced before the capture
    // is destroyed; the fixture does that in TearDown.
    return [this](const WaveFormat& format) -> std::unique_ptr<winmm::SoundOutput> {
      std::lock_guard<std::mutex> g(m_lock);
      // Leaves before a record is added, so a failed open does not show in the list and tests can
      // count real opens by its size.
      if (m_openFails) return nullptr;
      // Adding at the end of a deque leaves references to its other elements valid, which the
      // outputs opened earlier rely on. A vector could move the records away from under them.
      m_outputs.emplace_back();
      m_outputs.back().format = format;
      m_changed.notify_all();
      return std::make_unique<Output>(*this, m_outputs.back());
    };
  }

  // Sets the frames still allowed from now on, not a total: after 100 of 300 frames were taken, a
  // call with 50 allows 50 more. The notify wakes a Write that waits on a spent budget.
  void SetBudget(std::uint64_t frames) {
    std::lock_guard<std::mutex> g(m_lock);
    m_budget = frames;
    m_changed.notify_all();
  }
  void SetOpenFails(bool fails) {
    std::lock_guard<std::mutex> g(m_lock);
    m_openFails = fails;
  }
  // Seen by Write after its wait and by Drain. It is not part of the wait's condition, so a Write
  // blocked on a budget of 0 goes on waiting until frames are allowed or the sound is cancelled.
  void SetDeviceFails(bool fails) {
    std::lock_guard<std::mutex> g(m_lock);
    m_deviceFails = fails;
  }
  // A copy of what the outputs saw, once `ready` holds (or after a bounded wait).
  std::deque<Recorded> WaitFor(const std::function<bool(const std::deque<Recorded>&)>& ready) {
    std::unique_lock<std::mutex> g(m_lock);
    // The condition runs with m_lock held, so it must look only at the list it is given and not
    // call back into the capture. The result of the wait is dropped: after ten seconds the copy is
    // returned even if the condition is false, so callers check the copy again.
    m_changed.wait_for(g, std::chrono::seconds(10), [&] { return ready(m_outputs); });
    return m_outputs;
  }
  std::deque<Recorded> Outputs() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputs;
  }

 private:
  class Output final : public winmm::SoundOutput {
   public:
    Output(Capture& capture, Recorded& record) : m_capture(capture), m_record(record) {}
    // The record belongs to the capture and stays after the output is gone, so tests can still
    // read it.
    ~Output() override { m_capture.Update([&] { m_record.closed = true; }); }
    // Takes frames in pieces as the budget allows and returns once all are taken, the sound is
    // cancelled or the device is set to fail.
    bool Write(const void* data, std::size_t frames) override {
      const auto* p = static_cast<const char*>(data);
      const auto frameBytes = static_cast<std::size_t>(m_record.format.BytesPerFrame());
      std::unique_lock<std::mutex> g(m_capture.m_lock);
      while (frames > 0) {
        // The wait gives up the lock while it sleeps; otherwise Cancel and SetBudget could not get
        // in to end it.
        m_capture.m_changed.wait(g, [&] { return m_record.cancelled || m_capture.m_budget > 0; });
        // Returns true with frames left over: being cancelled does not count as a device failure.
        if (m_record.cancelled) return true;
        if (m_capture.m_deviceFails) return false;
        // With 125 frames of budget and 250 to write, this takes 125 and the next pass waits with
        // 125 left. The smaller value is picked in 64 bits, so an unlimited budget is not cut down
        // before the comparison.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(frames, m_capture.m_budget));
        m_record.bytes.append(p, take * frameBytes);
        m_record.frames += take;
        // The unlimited value is a marker and is not counted down.
        if (m_capture.m_budget != kUnlimited) m_capture.m_budget -= take;
        p += take * frameBytes;
        frames -= take;
        // Wakes WaitFor, whose condition may be waiting for a certain number of frames.
        m_capture.m_changed.notify_all();
      }
      return true;
    }
    // Does not wait for budget: it only notes the call and reports whether the device is set to
    // fail.
    bool Drain() override {
      bool fails = false;
      m_capture.Update([&] {
        m_record.drained = true;
        fails = m_capture.m_deviceFails;
      });
      return !fails;
    }
    void Flush() override { m_capture.Update([&] { m_record.flushed = true; }); }
    void Cancel() override { m_capture.Update([&] { m_record.cancelled = true; }); }

   private:
    Capture& m_capture;
    Recorded& m_record;  // lives in the capture's list, which only grows
  };

  // Runs the change under m_lock and then wakes all waiters. The lock is not recursive, so the
  // change must not call a method that takes it.
  void Update(const std::function<void()>& change) {
    std::lock_guard<std::mutex> g(m_lock);
    change();
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<Recorded> m_outputs;  // guarded by m_lock
  // One budget for all outputs together: a second sound started while it is 0 blocks as well.
  std::uint64_t m_budget = kUnlimited;
  bool m_openFails = false;
  bool m_deviceFails = false;
};

class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    m_dir = std::filesystem::temp_directory_path() / ("playsound-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    winmm::SetSoundOutputForTesting(m_capture.Opener());
  }
  void TearDown() override {
    winmm::SetSoundOutputForTesting({});  // stops what still plays
    std::filesystem::remove_all(m_dir);
  }

  // Writes the file into the test's folder, replacing one of the same name, and returns its path
  // in the form PlaySoundW takes.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    WriteFile(m_dir / name, bytes);
    return platform::Utf8ToWide((m_dir / name).string());
  }
  // A sound that plays until stopped: it blocks on a budget of 0 frames.
  std::u16string StartBlocked(const std::string& name = "held.wav") {
    // Must come before the play call, or the sound could run to its end first. The budget stays at
    // 0 afterwards, so the test has to raise it before another sound can finish.
    m_capture.SetBudget(0);
    const std::u16string path = Write(name, Wave(Fmt{}, 800));
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a path.
    EXPECT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
    return path;
  }

  std::filesystem::path m_dir;
  Capture m_capture;
};

TEST_F(PlaySoundTest, FormatsReachTheOutputWhole) {
  struct Case {
    const char* name;
    // Given as tag, channels, rate, bits and, where present, the extensible flag.
    Fmt fmt;
    std::size_t frames;
    SampleFormat sample;
  };
  const Case cases[] = {
      {"8-bit mono 8 kHz", {1, 1, 8000, 8}, 1000, SampleFormat::U8},
      {"8-bit stereo 48 kHz", {1, 2, 48000, 8}, 2000, SampleFormat::U8},
      {"16-bit mono 11025 Hz", {1, 1, 11025, 16}, 1234, SampleFormat::S16},
      {"16-bit stereo 22050 Hz", {1, 2, 22050, 16}, 777, SampleFormat::S16},
      {"16-bit stereo 44.1 kHz", {1, 2, 44100, 16}, 4410, SampleFormat::S16},
      {"24-bit stereo 96 kHz", {1, 2, 96000, 24}, 3001, SampleFormat::S24},
      {"32-bit mono 16 kHz", {1, 1, 16000, 32}, 500, SampleFormat::S32},
      {"float stereo 44.1 kHz", {3, 2, 44100, 32}, 900, SampleFormat::Float32},
      {"extensible 24-bit stereo", {1, 2, 48000, 24, true}, 960, SampleFormat::S24},
      {"extensible float mono", {3, 1, 32000, 32, true}, 321, SampleFormat::Float32},
      {"a single frame", {1, 1, 8000, 16}, 1, SampleFormat::S16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Wave(c.fmt, c.frames);
    const std::u16string path = Write("format.wav", file);
    // The list grows over the cases, so each one checks for exactly one more output than before.
    const std::size_t before = m_capture.Outputs().size();
    ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    const std::deque<Recorded> outputs = m_capture.Outputs();
    ASSERT_EQ(outputs.size(), before + 1);
    const Recorded& r = outputs.back();
    // An extensible header must give the same format as a plain one with the same tag. The rate is
    // cast because braces do not allow an unsigned 32-bit value to narrow to int.
    EXPECT_EQ(r.format, (WaveFormat{c.sample, c.fmt.channels, static_cast<int>(c.fmt.rate)}));
    EXPECT_EQ(r.frames, c.frames);
    // For the 24-bit stereo 96 kHz case, 3001 frames of 6 bytes make 18006 bytes, which must
    // arrive unchanged and in order.
    EXPECT_EQ(r.bytes, Samples(c.frames * static_cast<std::size_t>(c.fmt.FrameBytes())));
    EXPECT_TRUE(r.drained && r.closed) << "a synchronous sound returns once heard and closed";
    EXPECT_FALSE(r.flushed);
  }
}

TEST_F(PlaySoundTest, ChunkLayoutsThatStillPlay) {
  const Fmt stereo{1, 2, 22050, 16};
  // 100 frames of 16-bit stereo, 4 bytes each: 400 bytes.
  const std::string data = Samples(100 * 4);
  // The 16 basic bytes followed by an extension size of 0.
  std::string fmt18 = stereo.Body() + Le16(0);
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t frames;
  };
  // The frame counts follow from whole frames only: 400 bytes plus "xyz" are 403, which is 100
  // frames of 4 bytes with 3 bytes dropped. A wrong RIFF size does not matter here as long as the
  // chunks themselves fit in the file.
  const Case cases[] = {
      {"odd-sized unknown chunk before the data, padded",
       Riff({{"fmt ", stereo.Body()}, {"junk", "abc"}, {"data", data}}), 100},
      {"list and fact chunks around the data",
       Riff({{"LIST", std::string(26, 'i')}, {"fmt ", stereo.Body()}, {"fact", Le32(100)}, {"data", data},
             {"LIST", "xyz"}}),
       100},
      {"data before the format", Riff({{"data", data}, {"fmt ", stereo.Body()}}), 100},
      {"format chunk of 18 bytes", Riff({{"fmt ", fmt18}, {"data", data}}), 100},
      {"a partial frame at the end of the data", Riff({{"fmt ", stereo.Body()}, {"data", data + "xyz"}}), 100},
      {"RIFF size left at 0 by a streaming writer", Riff({{"fmt ", stereo.Body()}, {"data", data}}, 0), 100},
      {"RIFF size beyond the file", Riff({{"fmt ", stereo.Body()}, {"data", data}}, 0xFFFFFFF0u), 100},
      {"empty data", Riff({{"fmt ", stereo.Body()}, {"data", ""}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write("layout.wav", c.file);
    ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT));
    const Recorded r = m_capture.Outputs().back();
    EXPECT_EQ(r.frames, c.frames);
    // Also holds for the empty data chunk, where 0 frames give an empty string.
    EXPECT_EQ(r.bytes, data.substr(0, c.frames * 4));
    EXPECT_TRUE(r.closed);
  }
}

TEST_F(PlaySoundTest, UnplayableFilesAreRefusedAndTheCurrentSoundGoesOn) {
  const Fmt mono{};
  const std::string good = Wave(mono, 100);
  // Each variant differs from a playable mono format only in the fields set below, so a refusal
  // points to those fields.
  auto withFmt = [&](Fmt f) { return Riff({{"fmt ", f.Body()}, {"data", Samples(400)}}); };
  Fmt noChannels = mono, nineChannels = mono, adpcm = mono, twelveBits = mono, double64 = mono, noRate = mono,
      oddGuid = mono;
  noChannels.channels = 0;
  nineChannels.channels = 9;
  adpcm.tag = 2;
  twelveBits.bits = 12;
  double64.tag = 3;
  double64.bits = 64;
  noRate.rate = 0;
  oddGuid.extensible = true;
  // Changes one byte of the sub-format's tail and leaves the tag in front of it at 1, so the whole
  // identifier has to be compared, not just the tag.
  oddGuid.subFormatTail[5] = 0x11;
  struct Case {
    const char* name;
    std::string file;
  };
  // The cut lengths fall inside a header or chunk. A file with only a format chunk has 12 + 8 + 16
  // = 36 bytes, so keeping 30 leaves 10 of the 16 format bytes.
  const Case cases[] = {
      {"empty file", ""},
      {"no RIFF", "RIFX" + good.substr(4)},
      {"RIFF but not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"truncated RIFF header", good.substr(0, 10)},
      {"format chunk shorter than 16 bytes", Riff({{"fmt ", mono.Body().substr(0, 14)}, {"data", Samples(200)}})},
      {"format chunk cut by the end of the file", Riff({{"fmt ", mono.Body()}}).substr(0, 30)},
      {"data longer than the file", Riff({{"fmt ", mono.Body()}, {"data", Samples(200), 100000u}})},
      {"no data chunk", Riff({{"fmt ", mono.Body()}, {"LIST", "abcd"}})},
      {"data without a format", Riff({{"data", Samples(200)}})},
      {"zero channels", withFmt(noChannels)},
      {"nine channels", withFmt(nineChannels)},
      {"ADPCM", withFmt(adpcm)},
      {"12-bit PCM", withFmt(twelveBits)},
      {"64-bit float", withFmt(double64)},
      {"zero sample rate", withFmt(noRate)},
      {"extensible with an unknown sub-format", withFmt(oddGuid)},
      {"odd-sized unknown chunk without its pad byte",
       Riff({{"fmt ", mono.Body()}, {"junk", "abc", std::nullopt, false}, {"data", Samples(200)}})},
      {"unknown chunk claiming more than the file", Riff({{"fmt ", mono.Body()}, {"junk", "ab", 0xFFFFFFF0u}})},
  };
  // This sound is held for the whole test; the refusals below must leave it alone.
  StartBlocked();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write("bad.wav", c.file);
    // An asynchronous call must refuse as well, so the file has to be judged before the call
    // returns.
    for (DWORD mode : {SND_SYNC, SND_ASYNC}) {
      EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_NODEFAULT | mode));
      EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | mode)) << "there is no default sound";
    }
  }
  // Not files at all; a FIFO must not block the caller.
  ASSERT_EQ(::mkfifo((m_dir / "fifo.wav").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A plain
  // blocking open would hang the test instead of failing it.
  for (const std::filesystem::path& p : {m_dir / "missing.wav", m_dir, m_dir / "fifo.wav"}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(PlaySoundW(platform::Utf8ToWide(p.string()).c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  }
  // The single record is the held sound, which must be neither cancelled nor closed.
  const std::deque<Recorded> outputs = m_capture.Outputs();
  ASSERT_EQ(outputs.size(), 1u) << "no device is opened for a file that cannot play";
  EXPECT_FALSE(outputs[0].cancelled || outputs[0].closed);
}

TEST_F(PlaySoundTest, OtherSourcesThanFilesAreRefused) {
  const std::u16string path = Write("a.wav", Wave(Fmt{}, 100));
  // The path names a playable file, so only the source flag can be the reason for the refusal.
  for (DWORD source : {SND_MEMORY, SND_ALIAS, SND_ALIAS_ID, SND_RESOURCE}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, source | SND_SYNC | SND_NODEFAULT));
  }
  EXPECT_TRUE(m_capture.Outputs().empty());
  EXPECT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_SYNC)) << "a bare name is a file name";
}

TEST_F(PlaySoundTest, AsyncReturnsAtOnceAndANewSoundReplacesTheOld) {
  StartBlocked("first.wav");
  std::deque<Recorded> outputs = m_capture.Outputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].frames, 0u) << "returned while the device had taken nothing";

  const Fmt second{1, 2, 44100, 16};
  const std::u16string path = Write("second.wav", Wave(second, 300));
  ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
  outputs = m_capture.Outputs();
  // The budget is still 0, so the second sound is open but blocked, while the first must already
  // be closed when the call returns.
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_TRUE(outputs[0].cancelled && outputs[0].flushed && outputs[0].closed) << "the first is gone before";
  EXPECT_FALSE(outputs[0].drained);
  EXPECT_EQ(outputs[1].format, (WaveFormat{SampleFormat::S16, 2, 44100}));

  m_capture.SetBudget(kUnlimited);
  // Index 1 is valid because the size was asserted above and the list does not shrink.
  outputs = m_capture.WaitFor([](const std::deque<Recorded>& o) { return o[1].closed; });
  EXPECT_TRUE(outputs[1].closed);
  EXPECT_EQ(outputs[1].frames, 300u);
  EXPECT_TRUE(outputs[1].drained);
}

TEST_F(PlaySoundTest, NoStopRefusesWhileASoundPlays) {
  StartBlocked();
  const std::u16string other = Write("other.wav", Wave(Fmt{}, 50));
  // The refusal must happen before a device is opened, so the list keeps its single record.
  EXPECT_FALSE(PlaySoundW(other.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
  ASSERT_EQ(m_capture.Outputs().size(), 1u);
  EXPECT_FALSE(m_capture.Outputs()[0].cancelled);

  m_capture.SetBudget(kUnlimited);
  m_capture.WaitFor([](const std::deque<Recorded>& o) { return o[0].closed; });
  // The device closes a moment before the player counts the sound as over, so the
  // refusal may still hold right after the close; it must lift within a bounded time.
  bool played = false;
  // Refused attempts add no record, so however often this repeats, the list ends with two: the
  // held sound and the one that played.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !played && std::chrono::steady_clock::now() < end; std::this_thread::yield())
    played = PlaySoundW(other.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NOSTOP);
  EXPECT_TRUE(played) << "nothing plays any more";
  EXPECT_EQ(m_capture.Outputs().size(), 2u);
}

TEST_F(PlaySoundTest, StopRequestsCloseTheDeviceBeforeReturning) {
  struct Case {
    const char* name;
    std::function<BOOL(const std::u16string& playing)> call;
    // Whether the call ends the playing sound. The call returns true either way.
    bool stops;
  };
  // A purge with a name stops only the sound that was started from that file. The last case names
  // an empty file that could not be played, and the call still succeeds.
  const Case cases[] = {
      {"null sound", [](const std::u16string&) { return PlaySoundW(nullptr, nullptr, 0); }, true},
      {"null sound with purge", [](const std::u16string&) { return PlaySoundW(nullptr, nullptr, SND_PURGE); }, true},
      {"purge of the playing file",
       [](const std::u16string& playing) { return PlaySoundW(playing.c_str(), nullptr, SND_PURGE); }, true},
      {"purge of another file",
       [this](const std::u16string&) { return PlaySoundW(Write("x.wav", "").c_str(), nullptr, SND_PURGE); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string playing = StartBlocked();
    EXPECT_TRUE(c.call(playing));
    const Recorded r = m_capture.Outputs().back();
    // Read with no wait in between: a stop must have closed the device by the time it returns.
    EXPECT_EQ(r.closed, c.stops);
    EXPECT_EQ(r.flushed, c.stops);
    EXPECT_FALSE(r.drained);
    // Ends the sound that the purge of another file leaves playing, so no case hands a running
    // sound to the next.
    PlaySoundW(nullptr, nullptr, 0);
  }
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0)) << "stopping when nothing plays";
}

TEST_F(PlaySoundTest, LoopRepeatsUntilStopped) {
  const Fmt fmt{1, 1, 8000, 16};
  const std::size_t frames = 250;
  const std::u16string path = Write("loop.wav", Wave(fmt, frames));
  EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_LOOP)) << "a loop that could never return";
  EXPECT_TRUE(m_capture.Outputs().empty());

  // 250 * 3 + 125 = 875 frames: three full rounds and half of a fourth, after which the writer
  // blocks in the middle of the sound.
  const std::uint64_t budget = frames * 3 + frames / 2;
  m_capture.SetBudget(budget);
  ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NODEFAULT));
  std::deque<Recorded> outputs =
      m_capture.WaitFor([&](const std::deque<Recorded>& o) { return o.size() == 1 && o[0].frames == budget; });
  ASSERT_EQ(outputs.size(), 1u);
  // Checked again because WaitFor also returns when its time runs out.
  ASSERT_EQ(outputs[0].frames, budget);
  const std::string once = Samples(frames * 2);
  // One round is 500 bytes, so 3 * 500 + 250 = 1750 bytes, the same as 875 frames of 2. Equal
  // bytes show that the rounds join with nothing added or lost between them.
  EXPECT_EQ(outputs[0].bytes, once + once + once + once.substr(0, once.size() / 2));
  EXPECT_FALSE(outputs[0].closed) << "still playing";

  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  outputs = m_capture.Outputs();
  EXPECT_TRUE(outputs[0].closed && outputs[0].flushed);
  EXPECT_FALSE(outputs[0].drained);
}

TEST_F(PlaySoundTest, SyncSoundStoppedFromAnotherThreadReturns) {
  // With no frames allowed, the synchronous call cannot finish by itself; only the stop below can
  // end it.
  m_capture.SetBudget(0);
  const std::u16string path = Write("sync.wav", Wave(Fmt{}, 8000));
  BOOL result = FALSE;
  std::thread caller([&] { result = PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC); });
  // Waits for the output to open. A stop sent earlier could find nothing playing, and the join
  // would then wait for a sound that nobody stops.
  m_capture.WaitFor([](const std::deque<Recorded>& o) { return !o.empty(); });
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  caller.join();
  // Read only after the join, as the other thread writes it. A sound that was stopped still counts
  // as played.
  EXPECT_TRUE(result);
  EXPECT_TRUE(m_capture.Outputs().at(0).closed);
}

TEST_F(PlaySoundTest, DeviceFailuresAreReported) {
  const std::u16string path = Write("a.wav", Wave(Fmt{}, 100));
  m_capture.SetOpenFails(true);
  // An asynchronous call reports this too, so the device must be opened before the call returns.
  for (DWORD mode : {SND_SYNC, SND_ASYNC}) EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | mode));
  m_capture.SetOpenFails(false);
  m_capture.SetDeviceFails(true);
  // The budget is unlimited here, so Write passes its wait at once and returns false.
  EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC)) << "the device failed mid-way";
  EXPECT_TRUE(m_capture.Outputs().back().closed);
}

}  // namespace
