/*
 * Lets tests work on real files apart from the user's own data. The constructor must run before a
 * test asks for paths, and the destructor undoes both redirections before it deletes the folder.
 * Environment and path manager belong to the whole process, so two of these alive at once would
 * overwrite each other's settings.
 */
#pragma once
// A temporary home for one test: XDG_DATA_HOME points into it and the path
// manager takes its "app" folder as the program folder. Removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Text.h"
#include "setvara/TVPathMgr.h"

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/setvara-test-XXXXXX";
    // mkdtemp fills in the X's and creates the folder, so every test gets a new one.
    m_root = ::mkdtemp(pattern);
    const char* old = std::getenv("XDG_DATA_HOME");
    m_hadOld = old != nullptr;
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (old) m_old = old;
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    std::filesystem::create_directories(m_root / "app");
    CTVPathMgr::Instance().SetAppPathForTesting(Wide(m_root / "app"));
    CTVPathMgr::Instance().SetSelfUid(0);
  }
  ~TempHome() {
    CTVPathMgr::Instance().SetAppPathForTesting(u"");
    if (m_hadOld) {
      ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& Root() const { return m_root; }
  static std::u16string Wide(const std::filesystem::path& p) { return platform::Utf8ToWide(p.string()); }
  static std::string Narrow(const std::u16string& s) { return platform::WideToUtf8(s); }

 private:
  std::filesystem::path m_root;
  bool m_hadOld = false;
  std::string m_old;
};
