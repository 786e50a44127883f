#pragma once
// Tendrix, the helper the other programs start for work that would need
// administrator rights on Windows: waiting for a program, stopping it when it
// hangs and starting it again, and moving the shortcuts of the older product.
// Single-threaded; every run does its work and ends with exit code 0.

#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace shellhelper {

// How long a program is given to end on its own before it is stopped.
constexpr DWORD kWaitForProgramMs = 30000;

// The first running process (other than this one) whose executable is the
// given program, or lies inside the given folder; 0 when none.
DWORD FindProcessByPath(const std::u16string& path);
// Waits up to `timeoutMs` for that process to end, then terminates it (exit
// code 0) and waits for its end.
void WaitForProgram(const std::u16string& path, DWORD timeoutMs = kWaitForProgramMs);
// Percent-decodes into UTF-8 and reads it back as wide text.
std::u16string DecodeCmd(std::u16string_view text);
// What a caller passes with "--cmd": every byte of the UTF-8 text other than
// letters and digits percent-encoded, so the text never starts like an option
// and DecodeCmd gives it back exactly.
std::u16string EncodeCmd(std::u16string_view text);
void MoveShortcuts();

// The whole run over argv as CommandLineToArgvW gives it. Always 0.
int Run(const std::vector<std::u16string>& argv, DWORD waitMs = kWaitForProgramMs);

}  // namespace shellhelper
