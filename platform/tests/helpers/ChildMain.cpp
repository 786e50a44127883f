// Stand-in program for the platform tests. First word picks what it does:
//   args FILE       writes the words of its Windows command line to FILE, one a line
//   cwd FILE        writes its current folder to FILE
//   exit N          exits with N
//   wait            blocks until killed
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/Process.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "args" && argc > 2) {
    int n = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &n);
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < n; ++i) out << platform::WideToUtf8(words[i]) << '\n';
    LocalFree(words);
    return 0;
  }
  if (mode == "cwd" && argc > 2) {
    char buf[4096];
    std::ofstream(argv[2]) << (getcwd(buf, sizeof buf) ? buf : "");
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "wait") {
    for (;;) pause();
  }
  return 101;
}
