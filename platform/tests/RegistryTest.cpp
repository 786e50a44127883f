/*
 * Checks the registry calls against a store kept under XDG_CONFIG_HOME. SetUp points that variable
 * at a scratch folder, so the tests work apart from the user's own settings. Sz builds the bytes
 * of a string value and QuerySz reads one back. Values of the Run key are checked twice, through
 * the registry calls and as the desktop files that appear in the autostart folder.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("registry_test_" + std::to_string(getpid()));
    fs::create_directories(m_root);
    // Must come before a test's first registry call; the 1 replaces a value already set.
    setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Low byte first, then a two-byte zero that counts towards the stored size: "x" becomes 78 00 00
  // 00.
  static std::vector<BYTE> Sz(const std::u16string& s) {
    std::vector<BYTE> b;
    for (char16_t c : s) b.insert(b.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
    b.insert(b.end(), {0, 0});
    return b;
  }
  // Gives "?" when the query fails and "!" when the value is not a string, so a failed comparison
  // shows which it was. The size passed in is in bytes, not characters.
  static std::u16string QuerySz(HKEY key, const char16_t* name) {
    WCHAR buf[256] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size) != ERROR_SUCCESS) return u"?";
    return type == REG_SZ ? std::u16string(buf) : u"!";
  }

  fs::path m_root;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarvello\\Ludorix", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  auto path = Sz(u"C:\\游戏\\bin");
  DWORD number = 0x12345678;
  ULONGLONG big = 0x1122334455667788ULL;
  // The zero, '=', '[' and line break, like the value name odd=name[1] below, would upset a
  // line-based text store that did not escape them.
  BYTE blob[] = {0, 1, 0xFF, '=', '[', '\n'};
  ASSERT_EQ(RegSetValueExW(key, u"InstallPath", 0, REG_SZ, path.data(), static_cast<DWORD>(path.size())), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"Big", 0, REG_QWORD, reinterpret_cast<BYTE*>(&big), 8), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"odd=name[1]", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  RegCloseKey(key);

  // Opened afresh and in another case, so the values must come from the key and not from the
  // closed handle.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\TARVELLO\\ludorix", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(QuerySz(key, u"installpath"), u"C:\\游戏\\bin");
  DWORD type = 0, got = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, number);
  ULONGLONG gotBig = 0;
  size = 8;
  ASSERT_EQ(RegQueryValueExW(key, u"Big", nullptr, &type, reinterpret_cast<BYTE*>(&gotBig), &size), ERROR_SUCCESS);
  EXPECT_EQ(gotBig, big);
  BYTE back[16];
  // Two bytes cannot hold the six of blob: the call fails but sets size to 6, and the next call
  // passes that size on and succeeds.
  size = 2;
  EXPECT_EQ(RegQueryValueExW(key, u"odd=name[1]", nullptr, &type, back, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof blob);
  ASSERT_EQ(RegQueryValueExW(key, u"odd=name[1]", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(back, back + size), std::vector<BYTE>(blob, blob + sizeof blob));
  EXPECT_EQ(RegQueryValueExW(key, u"none", nullptr, &type, back, &size), ERROR_FILE_NOT_FOUND);

  std::vector<std::u16string> names;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    // The call replaces the room passed in with the name's length, so it has to be set again on
    // each pass.
    DWORD chars = 64;
    if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  // Values are listed in the order they were set, with the spelling they were set with.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"InstallPath", u"Count", u"Big", u"odd=name[1]"}));
  // InstallPath needs 11 characters and a zero.
  DWORD chars = 3;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegDeleteValueW(key, u"COUNT"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"Count"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // key still holds the old handle value; a closed handle must be refused, not reused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, u"Big", nullptr, &type, back, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, KeysOpenEnumerateAndDelete) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // Creating A\deep creates A on the way.
  for (const char16_t* sub : {u"Software\\T\\b", u"Software\\T\\A\\deep", u"Software\\T\\c"}) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A forward slash also separates keys.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software/T", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::u16string> subs;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD chars = 64;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subs.emplace_back(name);
  }
  // Sub-keys come back sorted, not in the order b, A, c in which they were made.
  EXPECT_EQ(subs, (std::vector<std::u16string>{u"A", u"b", u"c"}));
  EXPECT_EQ(RegDeleteKeyW(key, u"A"), ERROR_ACCESS_DENIED);  // has a sub-key
  EXPECT_EQ(RegDeleteKeyW(key, u"b"), ERROR_SUCCESS);
  // Unlike RegDeleteKeyW, this takes the sub-keys along, and "a" finds A.
  EXPECT_EQ(RegDeleteTreeW(key, u"a"), ERROR_SUCCESS);
  DWORD chars = 64;
  // With A and b gone, c has moved up to index 0.
  ASSERT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"c");
  chars = 64;
  EXPECT_EQ(RegEnumKeyExW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  // The classes root is the user's Software\Classes; the machine keys are apart.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Local Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes\\Local Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Software\T exists under the current user, so finding it here would mean the two roots share a
  // store.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, RunKeyValuesAreAutostartEntries) {
  HKEY run = nullptr;
  // Opened without being created first: the Run key is there even in an empty folder.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_ALL_ACCESS,
                          &run),
            ERROR_SUCCESS);
  // The quotes keep the path with its space one argument, and the Exec line must carry them over
  // unchanged.
  std::u16string command = u"\"/opt/my games/Kindral.exe\" --auto";
  auto data = Sz(command);
  ASSERT_EQ(RegSetValueExW(run, u"Ludorix-Launcher", 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  fs::path entry = m_root / "autostart/Ludorix-Launcher.desktop";
  ASSERT_TRUE(fs::exists(entry));
  std::stringstream text;
  text << std::ifstream(entry).rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/my games/Kindral.exe\" --auto\n"), std::string::npos) << text.str();
  EXPECT_EQ(QuerySz(run, u"Ludorix-Launcher"), command);
  WCHAR name[64];
  DWORD chars = 64;
  ASSERT_EQ(RegEnumValueW(run, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Ludorix-Launcher");
  // The value name becomes a file name, so one that leads out of the autostart folder is refused.
  EXPECT_EQ(RegSetValueExW(run, u"../escape", 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(run, u"Ludorix-Launcher"), ERROR_SUCCESS);
  // Deleting the value must take the desktop file with it, or the program would still start at
  // login.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(QuerySz(run, u"Ludorix-Launcher"), u"?");
  RegCloseKey(run);
}

}  // namespace
