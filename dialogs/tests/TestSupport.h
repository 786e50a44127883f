#pragma once
// Shared by the dialogs tests: one Qt application for the run, the IM skin
// staged beside the test program, a scratch data folder for the
// configuration library, and waiting on the Qt loop.

#include <functional>
#include <string>

namespace dialogstest {

// Runs the Qt loop (and so the window message queue) until cond holds or
// timeoutMs passes; returns cond().
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000);

// Bound of a wait on the private IM server: met at once when all goes well, and
// generous because a loaded machine slows the server and the client alike.
inline constexpr int kServerWaitMs = 60000;

// Absolute path of a test layout under the test tree's skin folder.
std::u16string TestLayout(const char* name);

// Where the tests leave the windows' pictures.
std::string ShotPath(const char* name);

// The picture at ShotPath(name) exists and holds more than one colour.
bool ShotWrittenAndNotBlank(const char* name);

}  // namespace dialogstest
