/*
 * Splits the process's command line into UTF-16 words and hands them to Run together with the wait
 * time.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "ShellHelper.h"
#include "platform/Process.h"

int main() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> argv;
  // A null result from the split leaves argv empty.
  for (int i = 0; words && i < count; ++i) argv.emplace_back(words[i]);
  LocalFree(words);
  // Tests shorten the wait; nothing else sets this.
  DWORD waitMs = shellhelper::kWaitForProgramMs;
  if (const char* v = std::getenv("TENDRIX_WAIT_MS_FOR_TESTING")) waitMs = static_cast<DWORD>(std::strtoul(v, nullptr, 10));
  return shellhelper::Run(argv, waitMs);
}
