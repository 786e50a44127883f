#pragma once
// What the launcher and shell-helper tests share: where the build puts the programs, the log the
// stand-in program writes, and running a program to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/KernelObject.h"
#include "platform/Process.h"

namespace standin {

inline std::filesystem::path BuildBin() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits, within a bound, for a started program to have logged `count` starts.
inline std::vector<std::string> WaitForStarts(const std::filesystem::path& log, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines = Lines(log);
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = Lines(log);
  }
  return lines;
}

// `exe` followed by each argument, each quoted as the program will split it.
inline std::u16string CommandLine(const std::u16string& exe, const std::vector<std::u16string>& args) {
  std::u16string line = platform::QuoteArgument(exe);
  for (const auto& a : args) line += u" " + platform::QuoteArgument(a);
  return line;
}

// Waits, within `waitMs`, for a started program to end; returns its exit code (99 when it cannot be
// read) and closes its handles.
inline DWORD ExitCode(PROCESS_INFORMATION& pi, DWORD waitMs) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, waitMs), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace standin
