// A program the launcher and shell-helper tests start in place of the game
// centre or the updater. Every start appends one line to "started.log" beside
// the program: its words after the program name, separated by "|". Then:
//   a word "wait"       blocks until killed;
//   a word "linger=N"   ends with code 7 after N milliseconds;
//   otherwise           ends with code 0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder(self, n > 0 ? static_cast<size_t>(n) : 0);
  folder = folder.substr(0, folder.find_last_of('/'));
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? "|" : "") + std::string(argv[i]);
  {
    std::ofstream log(folder + "/started.log", std::ios::app);
    log << line << '\n';
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "wait") == 0)
      for (;;) pause();
    if (std::strncmp(argv[i], "linger=", 7) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i] + 7)));
      return 7;
    }
  }
  return 0;
}
