// PlaySoundW: one alert sound at a time per process, each on a player thread of its own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "PulseOutput.h"
#include "WaveFile.h"
#include "winmm/MMSystem.h"
#include "winmm/SoundOutput.h"

namespace winmm {
namespace {

// One write to the device: a stop is noticed between writes.
constexpr int kBlockMs = 20;
// A stop waits this long for the player thread, then leaves it to finish alone.
constexpr auto kStopWait = std::chrono::seconds(2);
// A synchronous sound may take this much longer than its length before it counts as stuck.
constexpr auto kSyncSlack = std::chrono::seconds(5);
constexpr DWORD kUnsupportedSources = SND_MEMORY | SND_ALIAS | (SND_RESOURCE & ~SND_MEMORY);

// One sound from the open device to its close. Shared by the player (which starts and stops it) and
// its thread, which owns the output and drops it before it reports `done`.
struct Playback {
  Playback(std::unique_ptr<WaveFile> f, std::unique_ptr<SoundOutput> o, std::string p, bool l)
      : file(std::move(f)), output(std::move(o)), path(std::move(p)), loop(l) {}

  void Run();
  // Any thread.
  void Cancel() {
    stop = true;
    std::lock_guard<std::mutex> g(lock);
    if (output) output->Cancel();
  }
  bool IsDone() {
    std::lock_guard<std::mutex> g(lock);
    return done;
  }
  bool WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock);
    return finished.wait_for(g, timeout, [this] { return done; });
  }

  const std::unique_ptr<WaveFile> file;
  std::unique_ptr<SoundOutput> output;  // player thread; moved out under `lock` when closing
  const std::string path;
  const bool loop;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;   // guarded by lock
  bool heard = false;  // guarded by lock; the sound went to the device whole (or until stopped)
  std::thread thread;  // joined or detached by the player, under its lock
};

void Playback::Run() {
  bool ok = true;
  try {
    const WaveFormat& format = file->Format();
    const std::size_t block = static_cast<std::size_t>(std::max(1, format.rate * kBlockMs / 1000));
    std::vector<unsigned char> buffer(block * static_cast<std::size_t>(format.BytesPerFrame()));
    std::uint64_t next = 0;
    while (!stop) {
      if (next >= file->Frames()) {
        if (!loop) break;
        next = 0;
      }
      const std::size_t got = file->Read(next, block, buffer.data());
      if (got == 0) break;  // the file became shorter while it played
      if (!output->Write(buffer.data(), got)) {
        ok = false;
        break;
      }
      next += got;
    }
    if (stop) {
      output->Flush();
    } else if (ok) {
      ok = output->Drain();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PlaySound: playing %s failed: %s\n", path.c_str(), e.what());
    ok = false;
  }
  std::unique_ptr<SoundOutput> closing;
  {
    std::lock_guard<std::mutex> g(lock);
    closing = std::move(output);
  }
  closing.reset();  // the device is closed before anyone learns the sound is over
  {
    std::lock_guard<std::mutex> g(lock);
    done = true;
    heard = ok;
  }
  finished.notify_all();
}

// The process's one player. Calls from any thread are serialised by its lock; a synchronous sound
// waits for its end outside the lock, so another thread can stop it.
class AlertPlayer {
 public:
  static AlertPlayer& Instance() {
    static AlertPlayer player;
    return player;
  }
  ~AlertPlayer() {
    std::lock_guard<std::mutex> g(m_lock);
    StopLocked();
  }

  BOOL Play(LPCWSTR sound, DWORD flags);
  void SetOpener(SoundOutputOpener opener) {
    std::lock_guard<std::mutex> g(m_lock);
    StopLocked();
    m_opener = std::move(opener);
  }

 private:
  AlertPlayer() = default;
  std::shared_ptr<Playback> StartLocked(const std::string& path, DWORD flags);
  void StopLocked();
  bool IsPlayingLocked() const { return m_current && !m_current->IsDone(); }
  BOOL WaitForEnd(const std::shared_ptr<Playback>& playback);

  std::mutex m_lock;
  std::shared_ptr<Playback> m_current;  // guarded by m_lock; the last sound started, until stopped
  SoundOutputOpener m_opener;           // guarded by m_lock; empty: the sound server
};

BOOL AlertPlayer::Play(LPCWSTR sound, DWORD flags) {
  std::unique_lock<std::mutex> g(m_lock);
  if (!sound) {
    StopLocked();
    return TRUE;
  }
  const std::string path = platform::NativePath(sound);
  if (flags & SND_PURGE) {
    if (m_current && m_current->path == path) StopLocked();
    return TRUE;
  }
  if (flags & kUnsupportedSources) return FALSE;
  if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return FALSE;
  if ((flags & SND_NOSTOP) && IsPlayingLocked()) return FALSE;
  std::shared_ptr<Playback> playback = StartLocked(path, flags);
  if (!playback) return FALSE;
  if (flags & SND_ASYNC) return TRUE;
  g.unlock();
  return WaitForEnd(playback);
}

// Null when the sound cannot be played. An empty data chunk stops the current sound and plays nothing.
std::shared_ptr<Playback> AlertPlayer::StartLocked(const std::string& path, DWORD flags) {
  std::string why;
  std::unique_ptr<WaveFile> file = WaveFile::Open(path, &why);
  if (!file) {
    std::fprintf(stderr, "PlaySound: cannot play %s: %s\n", path.c_str(), why.c_str());
    return nullptr;
  }
  StopLocked();
  std::unique_ptr<SoundOutput> output = m_opener ? m_opener(file->Format()) : OpenPulseOutput(file->Format());
  if (!output) return nullptr;
  const bool empty = file->Frames() == 0;
  auto playback = std::make_shared<Playback>(std::move(file), std::move(output), path, (flags & SND_LOOP) != 0);
  if (empty) playback->stop = true;
  // The thread holds the playback too, so a detached player thread never outlives what it uses.
  playback->thread = std::thread([playback] { playback->Run(); });
  m_current = playback;
  return playback;
}

void AlertPlayer::StopLocked() {
  if (!m_current) return;
  std::shared_ptr<Playback> playback = std::move(m_current);
  playback->Cancel();
  if (playback->WaitDone(kStopWait)) {
    playback->thread.join();
  } else {
    std::fprintf(stderr, "PlaySound: the device did not stop within %lld s; left to close alone\n",
                 static_cast<long long>(kStopWait.count()));
    playback->thread.detach();
  }
}

BOOL AlertPlayer::WaitForEnd(const std::shared_ptr<Playback>& playback) {
  const WaveFormat& format = playback->file->Format();
  const auto length = std::chrono::milliseconds(playback->file->Frames() * 1000 / static_cast<unsigned>(format.rate));
  const bool ended = playback->WaitDone(length + kSyncSlack);
  if (!ended) std::fprintf(stderr, "PlaySound: %s did not end in time\n", playback->path.c_str());
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_current == playback) StopLocked();  // else another call has stopped it already
  }
  std::lock_guard<std::mutex> g(playback->lock);
  return ended && playback->heard ? TRUE : FALSE;
}

}  // namespace

void SetSoundOutputForTesting(SoundOutputOpener opener) { AlertPlayer::Instance().SetOpener(std::move(opener)); }

}  // namespace winmm

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound) {
  (void)hmod;
  try {
    return winmm::AlertPlayer::Instance().Play(pszSound, fdwSound);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PlaySound: %s\n", e.what());
    return FALSE;
  }
}
