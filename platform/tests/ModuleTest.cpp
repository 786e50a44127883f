/*
 * Checks the Windows module calls on Linux against a real plugin and the running test binary.
 * Names ending in .dll are loaded from the program's folder as lib*.so files, functions are
 * fetched by name and called, and failures are read back through GetLastError right after the call
 * that failed. Paths reported by the platform are compared with what /proc/self/exe says.
 */
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

TEST(ModuleTest, LoadsByWindowsNameFromTheProgramFolder) {
  // The upper-case spelling must fail: platform_test_plugin.dll maps to
  // libplatform_test_plugin.so, and no file matches the other case.
  for (const char16_t* name : {u"platform_test_plugin.dll", u"PLATFORM_TEST_PLUGIN.DLL"}) {
    HMODULE m = LoadLibraryW(name);
    if (std::u16string(name) == u"PLATFORM_TEST_PLUGIN.DLL") {
      EXPECT_EQ(m, nullptr);  // file names keep their case here
      continue;
    }
    ASSERT_NE(m, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "PluginAnswerForTesting"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    WCHAR path[1024];
    DWORD n = GetModuleFileNameW(m, path, 1024);
    // n counts characters without the terminator, so the view covers just the path.
    EXPECT_EQ(fs::path(platform::WideToUtf8(std::u16string_view(path, n))).filename(), "libplatform_test_plugin.so");
    EXPECT_TRUE(FreeLibrary(m));
  }
  // By full path with Windows separators.
  std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  std::u16string full = platform::Utf8ToWide(dir) + u"\\platform_test_plugin.dll";
  HMODULE m = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(m, nullptr);
  FreeLibrary(m);
  EXPECT_EQ(LoadLibraryW(u"no_such_library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleTest, PsapiIsAnsweredByThePlatform) {
  HMODULE psapi = LoadLibraryW(u"Psapi.dll");
  ASSERT_NE(psapi, nullptr);
  using GetNameFn = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);
  auto getName = reinterpret_cast<GetNameFn>(GetProcAddress(psapi, "GetModuleFileNameExW"));
  ASSERT_NE(getName, nullptr);
  WCHAR path[1024];
  DWORD n = getName(GetCurrentProcess(), nullptr, path, 1024);
  EXPECT_EQ(platform::WideToUtf8(std::u16string_view(path, n)), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(FreeLibrary(psapi));
}

TEST(ModuleTest, OwnFileNameIsCutToTheBuffer) {
  WCHAR path[1024];
  DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(platform::WideToUtf8(std::u16string_view(path, n)), self);
  WCHAR small[5];
  // Five units hold four characters and the terminator. A cut path returns the buffer size itself,
  // 5, so the last error is what tells it from a fit.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[4], 0);
}

}  // namespace
