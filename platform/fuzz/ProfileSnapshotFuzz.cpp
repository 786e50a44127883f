// Fuzz target: an ini file read once into a snapshot. Whatever the file
// holds, the snapshot answers every question as the profile calls that read
// the file each time, and keeps inside the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzIniFile.h"
#include "platform/Profile.h"

namespace {

using fuzzini::Split;

constexpr char16_t kUnused = u'\xFFFF';

// The two answers to one question, with `capacity` characters of room: the
// same length and the same characters, and nothing written past the room.
template <class Snapshot, class Call>
std::vector<char16_t> Same(DWORD capacity, Snapshot snapshot, Call call) {
  std::vector<char16_t> a(capacity + 1, kUnused), b(capacity + 1, kUnused);
  const DWORD n = snapshot(a.data());
  const DWORD m = call(b.data());
  if (n != m || a != b || a[capacity] != kUnused) std::abort();
  a.resize(n);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string file = fuzzini::WriteInput("profile-snapshot-fuzz", data, size);
  const LPCWSTR name = file.c_str();
  const platform::ProfileSnapshot snapshot(name);
  if (!snapshot.IsLoaded()) std::abort();

  for (DWORD capacity : {DWORD{2}, DWORD{7}}) {
    Same(
        capacity, [&](LPWSTR out) { return snapshot.GetSectionNames(out, capacity); },
        [&](LPWSTR out) { return GetPrivateProfileSectionNamesW(out, capacity, name); });
  }
  constexpr DWORD kRoom = 4096;
  std::vector<char16_t> sections = Same(
      kRoom, [&](LPWSTR out) { return snapshot.GetSectionNames(out, kRoom); },
      [&](LPWSTR out) { return GetPrivateProfileSectionNamesW(out, kRoom, name); });
  sections.push_back(0);
  std::vector<std::u16string> names = Split(sections, static_cast<DWORD>(sections.size()));
  names.push_back(u"absent section");
  for (const std::u16string& section : names) {
    const LPCWSTR app = section.c_str();
    // The snapshot lists no keys: the questions are the file's own keys.
    std::vector<char16_t> keys(kRoom, 0);
    const DWORD listed = GetPrivateProfileStringW(app, nullptr, u"", keys.data(), kRoom, name);
    std::vector<std::u16string> keyNames = Split(keys, listed);
    keyNames.push_back(u"absent key");
    for (const std::u16string& key : keyNames) {
      const LPCWSTR k = key.c_str();
      for (DWORD capacity : {DWORD{1}, DWORD{7}, kRoom}) {
        Same(
            capacity, [&](LPWSTR out) { return snapshot.GetString(app, k, u"default", out, capacity); },
            [&](LPWSTR out) { return GetPrivateProfileStringW(app, k, u"default", out, capacity, name); });
      }
      if (snapshot.GetInt(app, k, -7) != GetPrivateProfileIntW(app, k, -7, name)) std::abort();
    }
  }
  return 0;
}
