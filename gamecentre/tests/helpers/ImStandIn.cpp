// Stands in for the IM client program in the game centre's tests. Every start
// appends one line to "im_started.log" beside the program: its words after
// the program name, each followed by a tab. Then it stays until it is killed
// (the game centre's watchdog, or the test), at most two minutes.
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder(self, n > 0 ? static_cast<size_t>(n) : 0);
  folder = folder.substr(0, folder.find_last_of('/'));
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + "\t";
  {
    std::ofstream log(folder + "/im_started.log", std::ios::app);
    log << line << '\n';
  }
  alarm(120);
  for (;;) pause();
}
