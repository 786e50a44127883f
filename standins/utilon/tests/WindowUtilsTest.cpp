/*
 * Checks that an alert sound starts in the background, that a new alert stops the one before it,
 * and that an empty path or a missing file is refused. A recorder replaces the real sound output:
 * its opener notes each sound's format, and its outputs block in Write until they are cancelled.
 * The test can therefore look at a sound that is certainly still playing.
 */
#include "utilon/WindowUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Text.h"
#include "winmm/MMSystem.h"
#include "winmm/SoundOutput.h"

namespace {

// Records the sounds that were started; a held sound keeps playing until it is stopped.
class Recorder {
 public:
  struct Sound {
    winmm::WaveFormat format;
    bool stopped = false;
  };
  // The returned opener captures this recorder, so the recorder must outlive its use. The test
  // takes the opener out again by installing an empty one.
  winmm::SoundOutputOpener Opener() {
    return [this](const winmm::WaveFormat& format) -> std::unique_ptr<winmm::SoundOutput> {
      std::lock_guard<std::mutex> g(m_lock);
      m_sounds.push_back({format, false});
      // The output gets an index instead of a reference, because a later push_back may move the
      // elements of m_sounds.
      return std::make_unique<Output>(*this, m_sounds.size() - 1);
    };
  }
  std::vector<Sound> Sounds() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sounds;
  }

 private:
  class Output final : public winmm::SoundOutput {
   public:
    Output(Recorder& r, std::size_t index) : m_recorder(r), m_index(index) {}
    // Waiting releases m_lock, so Cancel and Sounds can take it meanwhile. The predicate also
    // covers a Cancel that came before the wait.
    bool Write(const void*, std::size_t) override {
      std::unique_lock<std::mutex> g(m_recorder.m_lock);
      m_recorder.m_cancelled.wait(g, [&] { return m_recorder.m_sounds[m_index].stopped; });
      return true;
    }
    bool Drain() override { return true; }
    void Flush() override {}
    void Cancel() override {
      std::lock_guard<std::mutex> g(m_recorder.m_lock);
      m_recorder.m_sounds[m_index].stopped = true;
      m_recorder.m_cancelled.notify_all();
    }

   private:
    Recorder& m_recorder;
    std::size_t m_index;
  };

  std::mutex m_lock;
  std::condition_variable m_cancelled;
  std::vector<Sound> m_sounds;  // guarded by m_lock
};

TEST(WindowUtilsTest, PlayWaveSoundStartsTheFileInTheBackground) {
  Recorder recorder;
  winmm::SetSoundOutputForTesting(recorder.Opener());
  // The process id keeps test runs at the same time from sharing one file.
  const auto file = std::filesystem::temp_directory_path() / ("alert-" + std::to_string(::getpid()) + ".wav");
  {
    // 100 ms of 16-bit mono silence at 8 kHz.
    std::ofstream out(file, std::ios::binary);
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 0x64, 0x06, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16,  0,   0,   0,   1,    0,    1, 0, 0x40, 0x1F, 0,  0,   0x80, 0x3E, 0, 0,
                                      2,   0,   16,  0,   'd',  'a',  't', 'a', 0x40, 0x06, 0, 0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    // 1600 bytes are 800 samples of two bytes, which at 8000 a second last 100 ms.
    out.write(std::string(1600, '\0').data(), 1600);
  }
  const std::u16string path = platform::Utf8ToWide(file.string());

  // Returns while the sound still plays (the held output never finishes by itself).
  ASSERT_TRUE(WindowUtils::PlayWaveSound(path));
  ASSERT_EQ(recorder.Sounds().size(), 1u);
  EXPECT_EQ(recorder.Sounds()[0].format, (winmm::WaveFormat{winmm::SampleFormat::S16, 1, 8000}));

  EXPECT_FALSE(WindowUtils::PlayWaveSound(u""));
  EXPECT_EQ(recorder.Sounds().size(), 1u);
  EXPECT_FALSE(recorder.Sounds()[0].stopped) << "an empty path leaves the playing alert alone";

  EXPECT_TRUE(WindowUtils::PlayWaveSound(path));
  ASSERT_EQ(recorder.Sounds().size(), 2u);
  EXPECT_TRUE(recorder.Sounds()[0].stopped) << "a new alert replaces the old";

  EXPECT_FALSE(WindowUtils::PlayWaveSound(path + u".missing"));
  winmm::SetSoundOutputForTesting({});
  std::filesystem::remove(file);
}

}  // namespace
