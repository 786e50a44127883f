// Stands in for the updater in the client's tests: writes the arguments it
// was given, one per line, to "<its own path>.args", then stays running for
// PARLIX_RECORDER_STAY_MS milliseconds (at most 60 s) when that is set.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  {
    std::ofstream out(std::string(self, static_cast<size_t>(n)) + ".args.tmp");
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  const std::string path(self, static_cast<size_t>(n));
  std::rename((path + ".args.tmp").c_str(), (path + ".args").c_str());
  if (const char* stay = std::getenv("PARLIX_RECORDER_STAY_MS")) {
    const long ms = std::min(std::atol(stay), 60000L);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return 0;
}
