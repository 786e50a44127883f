#pragma once
// A host of the library: loads it with dlopen, enters through GetWin7Tool, and
// scripts the sound system through the in-memory backend of the Core Audio
// layer, which the host and the library share.

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coreaudio/MemoryBackend.h"
#include "win7audio/Corvad.h"

class CorvadHost : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = std::make_shared<coreaudio::MemoryBackend>();
    coreaudio::SetBackendForTesting(m_backend);
    m_speakers = m_backend->AddEndpoint(coreaudio::eRender, u"speakers");
    m_mic = m_backend->AddEndpoint(coreaudio::eCapture, u"microphone");
    Load();
    m_logDir = std::filesystem::temp_directory_path() /
               ("corvad-logs-" + std::to_string(getpid()) + "-" + std::to_string(++s_counter));
    std::filesystem::remove_all(m_logDir);
  }

  void TearDown() override {
    Unload();
    coreaudio::SetBackendForTesting(nullptr);
    std::filesystem::remove_all(m_logDir);
  }

  void Load() {
    m_library = dlopen(CORVAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << dlerror();
    auto get = reinterpret_cast<GetWin7ToolFunc>(dlsym(m_library, "GetWin7Tool"));
    ASSERT_NE(get, nullptr);
    m_tool = get();
  }

  void Unload() {
    if (m_library) dlclose(m_library);
    m_library = nullptr;
    m_tool = nullptr;
  }

  static bool IsLoaded() {
    void* again = dlopen(CORVAD_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (again) dlclose(again);
    return again != nullptr;
  }

  // Turns logging on into this test's folder.
  void LogEverything() {
    m_tool->SetLogDir(m_logDir.c_str());
    m_tool->SetLogLevel(10);
  }

  // Everything written to the log files of a tag.
  std::string LogText(const std::string& tag) {
    std::string all;
    if (!std::filesystem::exists(m_logDir)) return all;
    for (auto& entry : std::filesystem::directory_iterator(m_logDir)) {
      if (entry.path().filename().string().rfind(tag + "(", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  std::shared_ptr<coreaudio::MemoryBackend> m_backend;
  std::shared_ptr<coreaudio::MemoryEndpoint> m_speakers, m_mic;
  void* m_library = nullptr;
  ICorvad* m_tool = nullptr;
  std::filesystem::path m_logDir;
  static inline int s_counter = 0;
};

// Releases a control or recorder at scope end.
template <class T>
struct Released {
  T* p;
  explicit Released(T* object) : p(object) {}
  ~Released() {
    if (p) p->Release();
  }
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A sink that keeps what it receives and lets a test wait for it.
class CollectingSink : public IBGRecorderSink {
 public:
  void OnData(const void* data, int bytes) override {
    std::lock_guard lock(m_mutex);
    auto* b = static_cast<const unsigned char*>(data);
    m_bytes.insert(m_bytes.end(), b, b + bytes);
    m_calls.push_back(bytes);
    m_arrived.notify_all();
  }

  // Waits at most `limit` for at least `bytes` bytes.
  bool WaitFor(std::size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, limit, [&] { return m_bytes.size() >= bytes; });
  }

  std::vector<unsigned char> Bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }
  std::vector<int> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<unsigned char> m_bytes;
  std::vector<int> m_calls;
};
