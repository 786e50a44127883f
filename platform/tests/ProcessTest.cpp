/*
 * Drives the Windows process calls on Linux with real child processes: splitting and quoting
 * command lines, starting, waiting, terminating, reaping, and finding running programs by path.
 * Most tests start the helper program beside the test binary with a command word such as "args" or
 * "wait", wait on its process handle, then read either its exit code or the lines it wrote to a
 * file in the fixture's folder. The wait has to come before the file or code is read, since the
 * child runs concurrently. What the platform reports is compared with the kernel's own view
 * through /proc, getpid and gettid.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/KernelObject.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;
using platform::Utf8ToWide;

// Resolved through /proc/self/exe, so the helper is found whatever the working folder is.
std::string ChildPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "platform_test_child").string(); }

// A missing file gives an empty list, the same as an empty one. A blank line is kept as "", which
// matters where an empty program name is expected.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at the same time apart. Tests within one process
    // reuse the name, which works because TearDown removes the folder.
    m_dir = fs::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The line is taken by value because CreateProcessW wants a writable buffer. The program is
  // passed separately, so the first word of the line is just what the child sees as its own name.
  // A failed start is reported but still returns, with zeroed handles.
  PROCESS_INFORMATION Start(std::u16string commandLine, const char16_t* cwd = nullptr) {
    std::u16string app = Utf8ToWide(ChildPath());
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd, &si, &pi))
        << GetLastError();
    return pi;
  }
  // Closes the handles without waiting for the child or ending it; a test that needs the child
  // gone has to see to that first.
  void Finish(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }

  fs::path m_dir;
};

TEST(CommandLineTest, SplitsByWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> words;
  } cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" -p", {u"C:\\Program Files\\x.exe", u"-p"}},
      {u" \"a\" \"b c\" \"--auto\"", {u"", u"a", u"b c", u"--auto"}},  // the launcher's form
      {u"p \"a\\\"b\"", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p   a\t\tb   ", {u"p", u"a", u"b"}},
      {u"C:\\a\\b.exe\\\"x", {u"C:\\a\\b.exe\\\"x"}},  // no escapes in the program name
      {u"p \"unterminated tail", {u"p", u"unterminated tail"}},
  };
  // Backslashes are special only before a quote: a\\"b c" halves the pair and opens a quoted part,
  // giving a\b c, while a\\b keeps both. Within quotes a doubled quote stands for one, so "a""b"
  // gives a"b. A line starting with a blank has an empty program name.
  for (const auto& c : cases) {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line.c_str(), &n);
    ASSERT_NE(argv, nullptr);
    // Copied out before LocalFree, which releases the array and its strings together.
    std::vector<std::u16string> got(argv, argv + n);
    EXPECT_EQ(got, c.words) << platform::WideToUtf8(c.line);
    LocalFree(argv);
  }
}

TEST(CommandLineTest, QuotingGivesTheWordsBack) {
  const std::u16string words[] = {u"plain", u"", u"a b", u"a\"b", u"tail\\", u"tail\\ x\\", u"\\\\\"", u"中文 路径"};
  std::u16string line = u"prog";
  // Each word goes in twice, quoted by default and with the flag set, and both forms must split
  // back to the same word. Hence the pairs in the expected list. Trailing backslashes are the hard
  // case, as they would otherwise escape the closing quote.
  for (const auto& w : words) line += u" " + platform::QuoteArgument(w) + u" " + platform::QuoteArgument(w, true);
  std::vector<std::u16string> expected{u"prog"};
  for (const auto& w : words) expected.insert(expected.end(), {w, w});
  EXPECT_EQ(platform::SplitCommandLine(line), expected);
}

TEST(CommandLineTest, EmptyLineGivesOwnProgram) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(u"", &n);
  ASSERT_EQ(n, 1);
  // With nothing to split, the result is one word, the full path of the running program, instead
  // of an empty array.
  EXPECT_EQ(platform::WideToUtf8(argv[0]), fs::read_symlink("/proc/self/exe").string());
  LocalFree(argv);
}

TEST_F(ProcessTest, StartedProgramSeesTheWordsItWasGiven) {
  std::string out = (m_dir / "args.txt").string();
  // Leading blank as the launcher writes it: the program name is then empty.
  PROCESS_INFORMATION pi = Start(u" \"args\" \"" + Utf8ToWide(out) + u"\" \"b c\" \"q\\\"x\" 中文");
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // One word per line. The first is blank for the empty program name, and the escaped quote in
  // "q\"x" arrives as q"x.
  EXPECT_EQ(ReadLines(out), (std::vector<std::string>{"", "args", out, "b c", "q\"x", "中文"}));
  Finish(pi);
}

TEST_F(ProcessTest, ProgramNamedTheWindowsWaySeesItsNameWithSlashes) {
  std::string out = (m_dir / "args.txt").string();
  // With no application name given below, the program is taken from the first word of the line.
  // The drive and backslashes must be gone from the name the child sees, while the later argument
  // arrives unchanged.
  std::u16string windows = u"C:" + Utf8ToWide(ChildPath());
  std::replace(windows.begin(), windows.end(), u'/', u'\\');
  std::u16string line = u"\"" + windows + u"\" args \"" + Utf8ToWide(out) + u"\"";
  PROCESS_INFORMATION pi{};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ReadLines(out), (std::vector<std::string>{ChildPath(), "args", out}));
  Finish(pi);
}

TEST_F(ProcessTest, WorkingFolderIsHonouredAndMissingOneFails) {
  std::string out = (m_dir / "cwd.txt").string();
  std::u16string dir = Utf8ToWide(m_dir.string());
  PROCESS_INFORMATION pi = Start(u"child cwd " + Utf8ToWide(out), dir.c_str());
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ReadLines(out), std::vector<std::string>{m_dir.string()});
  Finish(pi);

  std::u16string app = Utf8ToWide(ChildPath());
  std::u16string cmd = u"child exit 0";
  PROCESS_INFORMATION none{};
  // The program itself exists here, so the error has to name the folder and not a missing file.
  EXPECT_FALSE(CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, u"/no/such/dir", nullptr,
                              &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessTest, AStartedProgramGetsNoDescriptorOfOursBeyondTheStandardThree) {
  // A descriptor opened without close-on-exec, as libraries and older code do.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // F_DUPFD takes the lowest free number from 200 up and leaves close-on-exec clear, so a plain
  // exec would hand it on. The high number is unlikely to match a descriptor the child opens
  // itself.
  const int leaked = fcntl(ends[0], F_DUPFD, 200);
  ASSERT_GE(leaked, 200);
  std::string out = (m_dir / "fds.txt").string();
  PROCESS_INFORMATION pi = Start(u"child fds " + Utf8ToWide(out));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  const std::vector<std::string> fds = ReadLines(out);
  // An empty list would let the loop below pass without checking anything.
  EXPECT_FALSE(fds.empty());
  for (const std::string& fd : fds) EXPECT_NE(std::atoi(fd.c_str()), leaked);
  Finish(pi);
  close(leaked);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(ProcessTest, MissingProgramFailsAndExeSuffixFallsBack) {
  std::u16string cmd = u"x exit 3";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessW(u"/no/such/program.exe", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // No file has this name; the start succeeds by dropping the .exe. Exit code 3 then shows that
  // the helper really ran.
  std::u16string withExe = Utf8ToWide(ChildPath() + ".exe");
  ASSERT_TRUE(CreateProcessW(withExe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  Finish(pi);
}

TEST_F(ProcessTest, WaitTerminateAndExitCodes) {
  PROCESS_INFORMATION pi = Start(u"child wait");
  DWORD code = 0;
  // The short wait must time out while the child runs, which is also why the code read next is
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  // The code is read after the wait, as termination may still be under way when TerminateProcess
  // returns.
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // already ended
  Finish(pi);
}

// The state letter of a process ('Z' a zombie), 0 once it is gone, also
// while it goes: a read of its file then fails, and the stream throws.
char ProcessState(DWORD pid) {
  std::string text;
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return 0;
  }
  // The program name stands in parentheses and may itself hold blanks or a ")", so the search runs
  // from the end: in "12 (a) b) S 1" the last ")" is followed by a blank and then S. A file that
  // could not be opened leaves the text empty and gives 0.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// Whatever ends a child whose handles were all closed (it exits, or is killed
// from outside), it is reaped: no zombie stays behind to pass for a live
// program. Children are reaped by a thread, so the test waits for it.
TEST_F(ProcessTest, AChildWithoutHandlesIsReapedWhenItEnds) {
  struct Case {
    const char16_t* line;
    bool killFromOutside;
  } cases[] = {{u"child exit 3", false}, {u"child wait", true}};
  for (const Case& c : cases) {
    PROCESS_INFORMATION pi = Start(c.line);
    const DWORD pid = pi.dwProcessId;
    // Closed while the child may still be running, so no handle is left through which it could be
    // waited for.
    Finish(pi);
    if (c.killFromOutside) kill(static_cast<pid_t>(pid), SIGKILL);
    bool gone = false;
    // Up to 2000 rounds of 10 ms, about 20 seconds. A zombie still has a state, 'Z', and so does
    // not count as gone.
    for (int i = 0; i < 2000 && !gone; ++i) {
      gone = ProcessState(pid) == 0;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << platform::WideToUtf8(c.line) << ": state " << ProcessState(pid);
  }
}

// Where pidfd_open is refused the child has started all the same: the call
// succeeds, and the handle waits, reads the exit code and terminates.
TEST_F(ProcessTest, StartWithoutAPidfdStillSucceedsAndWaits) {
  PROCESS_INFORMATION pi = Start(u"child nopidfd");
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  // Starts at a value other than 0, so a code that was never written cannot pass for success.
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u) << "the step that failed";
  Finish(pi);
}

TEST_F(ProcessTest, RunningProgramIsFoundByPathAndEndedOneIsNot) {
  PROCESS_INFORMATION pi = Start(u"child wait");
  auto findChild = [&]() -> DWORD {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snap, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    DWORD found = 0;
    for (BOOL ok = Process32FirstW(snap, &e); ok && !found; ok = Process32NextW(snap, &e)) {
      // The full 19-character name is expected, though the kernel's short process name holds just
      // 15.
      if (platform::WideToUtf8(e.szExeFile) != "platform_test_child") continue;
      HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, e.th32ProcessID);
      // A process may end between the snapshot and this call, so a null handle means skip, not
      // fail.
      if (!h) continue;
      WCHAR path[1024];
      DWORD n = GetModuleFileNameExW(h, nullptr, path, 1024);
      // The id is compared as well, because another run of the tests may have the same helper
      // running.
      if (platform::WideToUtf8(std::u16string_view(path, n)) == ChildPath() && e.th32ProcessID == pi.dwProcessId)
        found = e.th32ProcessID;
      CloseHandle(h);
    }
    CloseHandle(snap);
    return found;
  };
  EXPECT_EQ(findChild(), pi.dwProcessId);

  // A second handle from OpenProcess waits and reads the code too.
  HANDLE other = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pi.dwProcessId);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(TerminateProcess(other, 0));
  ASSERT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  // Both handles are still open here; an ended program must not be listed even so.
  EXPECT_EQ(findChild(), 0u);
  CloseHandle(other);
  Finish(pi);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId), nullptr);
}

TEST_F(ProcessTest, ProgramIsFoundByItsPathInTheSuitesFormsWhileItRuns) {
  // A copy of its own, so no other test's child answers for it.
  const fs::path program = m_dir / "Found_Child";
  fs::copy_file(ChildPath(), program);
  // The copy finds the libraries beside the original (its own folder has none).
  const char* before = std::getenv("LD_LIBRARY_PATH");
  // Copied because setenv may invalidate the pointer getenv gave. Afterwards the pointer serves
  // just to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  setenv("LD_LIBRARY_PATH", fs::path(ChildPath()).parent_path().c_str(), 1);
  // Restores in a destructor, so the variable is put back even when a failed ASSERT leaves the
  // test early.
  struct Restore {
    const char* had;
    std::string value;
    ~Restore() { had ? setenv("LD_LIBRARY_PATH", value.c_str(), 1) : unsetenv("LD_LIBRARY_PATH"); }
  } restore{before, saved};
  std::u16string line = u"child wait";
  PROCESS_INFORMATION pi{};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  ASSERT_TRUE(CreateProcessW(Utf8ToWide(program.string()).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi));
  const std::u16string windowsForm = Utf8ToWide(program.string());
  // Both spellings name one file: /tmp/d/Found_Child is also asked for as \tmp\d\Found_Child.EXE.
  std::u16string suiteForm = windowsForm + u".EXE";
  std::replace(suiteForm.begin(), suiteForm.end(), u'/', u'\\');
  for (const std::u16string& path : {windowsForm, suiteForm})
    EXPECT_EQ(platform::FindProcessByProgram(path), pi.dwProcessId) << platform::WideToUtf8(path);
  // A name beside the running one and an empty path both give 0, the answer for no match.
  EXPECT_EQ(platform::FindProcessByProgram(Utf8ToWide((m_dir / "Other_Child").string())), 0u);
  EXPECT_EQ(platform::FindProcessByProgram(u""), 0u);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 0));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  Finish(pi);
  EXPECT_EQ(platform::FindProcessByProgram(windowsForm), 0u);
  // Started again: the new process is found, not the one remembered from before.
  PROCESS_INFORMATION again{};
  ASSERT_TRUE(CreateProcessW(windowsForm.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                             &again));
  EXPECT_EQ(platform::FindProcessByProgram(suiteForm), again.dwProcessId);
  ASSERT_TRUE(TerminateProcess(again.hProcess, 0));
  ASSERT_EQ(WaitForSingleObject(again.hProcess, 10000), WAIT_OBJECT_0);
  Finish(again);
  EXPECT_EQ(platform::FindProcessByProgram(suiteForm), 0u);
}

// Processes end between listing and reading their /proc entries all the
// time; looking them up must then find nothing, never throw.
TEST_F(ProcessTest, ProcessesEndingWhileTheyAreLookedUpAreSkipped) {
  PROCESS_INFORMATION churn{};
  std::u16string line = u"sh -c \"while :; do /bin/true; done\"";
  ASSERT_TRUE(CreateProcessW(u"/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &churn));
  // The churning shell's children, straight from the kernel, so each round
  // looks up the processes most likely to end meanwhile.
  const std::string children =
      "/proc/" + std::to_string(churn.dwProcessId) + "/task/" + std::to_string(churn.dwProcessId) + "/children";
  // Counts lookups, so the test fails if the shell never had a child to look up.
  int seen = 0;
  for (int round = 0; round < 2000; ++round) {
    try {
      std::vector<DWORD> pids;
      {
        std::ifstream in(children);
        for (DWORD pid; in >> pid;) pids.push_back(pid);
      }
      // Every hundredth round, 20 in all, also walks a full snapshot, whose own reads can meet
      // ending processes.
      if (round % 100 == 0) {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
          if (e.th32ParentProcessID == churn.dwProcessId) pids.push_back(e.th32ProcessID);
        }
        CloseHandle(snap);
      }
      for (DWORD pid : pids) {
        ++seen;
        // Neither a null handle nor a failed path query is an error here; an exception is what
        // fails the test.
        if (HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid)) {
          WCHAR path[1024];
          GetModuleFileNameExW(h, nullptr, path, 1024);
          CloseHandle(h);
        }
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what();
      break;
    }
  }
  EXPECT_GT(seen, 0);
  TerminateProcess(churn.hProcess, 0);
  WaitForSingleObject(churn.hProcess, 10000);
  Finish(churn);
}

// The ids are remembered after the first call; a forked child and another
// thread must still get their own.
TEST(CurrentIdsTest, EachThreadAndAForkedChildGetTheirOwn) {
  // These calls fill the remembered ids before the thread and the fork, so a stale value would
  // show up in either.
  ASSERT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  ASSERT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
  DWORD other = 0, otherReal = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherReal = static_cast<DWORD>(gettid());
  }).join();
  EXPECT_EQ(other, otherReal);
  EXPECT_NE(other, GetCurrentThreadId());

  const pid_t child = fork();
  if (child == 0) {
    // After a fork both ids differ from the parent's, so values remembered there would fail this
    // comparison.
    const bool own = GetCurrentProcessId() == static_cast<DWORD>(getpid()) &&
                     GetCurrentThreadId() == static_cast<DWORD>(gettid());
    // _exit skips the exit handlers and output buffers copied from the parent; the result travels
    // in the exit status.
    _exit(own ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemInfoTest, ReportsWindows7AndRootAsAdministrator) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  // Windows 7 carries the version number 6.1.
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  // Compared with the effective user id, so the check holds whether or not the tests run as root.
  EXPECT_EQ(IsUserAnAdmin() != FALSE, geteuid() == 0);
}

}  // namespace
