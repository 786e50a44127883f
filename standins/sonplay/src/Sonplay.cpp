// Stand-in of the optional user player. It keeps what it was asked to do, so a host or a test can see
// that the voice engine passed its values through unchanged.

#include "sonplay/Sonplay.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::vector<std::string> g_calls;
bool g_open = false;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> g(g_lock);
  g_calls.push_back(call);
}
}  // namespace

extern "C" {

int AUDIO_UserPlayerInit() {
  Record("Init");
  return 0;
}

int AUDIO_UserPlayerTerminate() {
  Record("Terminate");
  return 0;
}

int AUDIO_UserPlayerOpen(int a, int b, int c) {
  Record("Open " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  std::lock_guard<std::mutex> g(g_lock);
  if (g_open) return -1;
  g_open = true;
  return 0;
}

int AUDIO_UserPlayerInputData(int a, int b, int c) {
  Record("InputData " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  std::lock_guard<std::mutex> g(g_lock);
  return g_open ? b : -1;
}

int AUDIO_UserPlayerClose(int a) {
  Record("Close " + std::to_string(a));
  std::lock_guard<std::mutex> g(g_lock);
  g_open = false;
  return 0;
}

}  // extern "C"

std::vector<std::string> Sonplay_TakeCallsForTesting() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> calls;
  calls.swap(g_calls);
  return calls;
}
