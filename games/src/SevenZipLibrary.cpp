/*
 * Loads the 7-Zip shared library at run time and wraps the few C functions needed to create
 * archive objects and handle its strings and variants. Load resolves the functions once per path
 * and keeps the result for the life of the process, so the returned pointer stays valid. The
 * helpers in the sevenzip namespace read one item property each, copy it into the program's own
 * types and clear the variant on every path. Item names can also be turned back into their raw zip
 * bytes and decoded again as GBK.
 */
#include "games/SevenZipLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <iconv.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Text.h"

namespace {

// The library exports Windows-named C functions (SysAllocString,
// GetLastError, ...) and calls them through its symbol table; deep binding
// keeps it on its own copies. Sanitizer runtimes do not support it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDeepBind = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif

std::mutex g_libsLock;
// Guarded by g_libsLock; entries are never removed.
std::map<std::u16string, std::unique_ptr<SevenZipLibrary>>& Libraries() {
  // Allocated and not deleted, so the libraries outlast the destructors of other static objects at
  // exit.
  static auto* libs = new std::map<std::u16string, std::unique_ptr<SevenZipLibrary>>;
  return *libs;
}

// Empty when the bytes are not valid GBK.
std::u16string DecodeGbk(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  // The first call only measures. Empty input also yields 0 here and so ends in an empty result.
  int needed = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data(), needed) != needed) return {};
  return out;
}

// The library turns the bytes of a zip name stored without the UTF-8 flag
// into text through the DOS code page 437 (or byte for byte). Undoes that;
// false when the name holds no byte above 0x7F or was real Unicode.
bool BackToNameBytes(const std::u16string& name, std::string* bytes) {
  // Built once, on first use. If iconv has no CP437 the table stays empty, and only the
  // byte-for-byte reading below can succeed.
  static const std::map<char16_t, unsigned char> cp437 = [] {
    std::map<char16_t, unsigned char> table;
    iconv_t cd = iconv_open("UTF-16LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;
    for (int b = 0x80; b <= 0xFF; ++b) {
      char in = static_cast<char>(b);
      char16_t out = 0;
      char* inPtr = &in;
      size_t inLeft = 1;
      char* outPtr = reinterpret_cast<char*>(&out);
      size_t outLeft = sizeof out;
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
        table[out] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
    return table;
  }();
  bool high = false, viaTable = false, latin = false;
  bytes->clear();
  for (char16_t c : name) {
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      continue;
    }
    high = true;
    // The table is asked first because some characters up to 0xFF are in CP437 too: U+00E9 is byte
    // 0x82 there, not 0xE9. Box characters work the same way: U+2559 U+256C U+2567 U+2556 give
    // back D3 CE CF B7.
    auto found = cp437.find(c);
    if (found != cp437.end()) {
      viaTable = true;
      bytes->push_back(static_cast<char>(found->second));
    } else if (c <= 0xFF) {
      latin = true;
      bytes->push_back(static_cast<char>(c));
    } else {
      return false;
    }
  }
  // One name comes from one reading. A mix such as U+2559 (CP437 only) with U+00D3 (not in CP437)
  // fits neither, so it counts as real text.
  return high && !(viaTable && latin);
}

}  // namespace

// The lock is held through dlopen, so two threads asking for the same path cannot load it twice.
// Failures are not remembered; the next call tries again. The key is the path as spelled.
const SevenZipLibrary* SevenZipLibrary::Load(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(g_libsLock);
  auto& libs = Libraries();
  auto found = libs.find(path);
  if (found != libs.end()) return found->second.get();

  std::string native = std::filesystem::path(path).string();
  void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL | kDeepBind);
  if (!handle) return nullptr;
  std::unique_ptr<SevenZipLibrary> lib(new SevenZipLibrary);
  lib->m_createObject = reinterpret_cast<sevenzip::CreateObjectFunc>(dlsym(handle, "CreateObject"));
  lib->m_allocString = reinterpret_cast<sevenzip::SysAllocStringFunc>(dlsym(handle, "SysAllocString"));
  lib->m_freeString = reinterpret_cast<sevenzip::SysFreeStringFunc>(dlsym(handle, "SysFreeString"));
  lib->m_variantClear = reinterpret_cast<sevenzip::VariantClearFunc>(dlsym(handle, "VariantClear"));
  // The member functions call these pointers without checking them, so a library lacking one of
  // the four is refused as a whole.
  if (!lib->m_createObject || !lib->m_allocString || !lib->m_freeString || !lib->m_variantClear) {
    dlclose(handle);
    return nullptr;
  }
  // Never unloaded: see the class comment.
  SevenZipLibrary* raw = lib.get();
  libs.emplace(path, std::move(lib));
  return raw;
}

// Uses the address of this very function to ask the loader which module holds it. If that fails,
// the bare file name is returned and dlopen searches for it.
std::u16string SevenZipLibrary::PathBesideThisModule() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&SevenZipLibrary::PathBesideThisModule), &info, reinterpret_cast<void**>(&map),
               RTLD_DL_LINKMAP) ||
      !info.dli_fname)
    return kFileName;
  // Inside the program itself the loader names it as it was started (maybe a bare name, relative to a
  // folder we have since left): the kernel knows the real file.
  std::filesystem::path module = info.dli_fname;
  std::error_code ec;
  // The loader gives the main program an empty l_name; a shared library has its path there.
  if (map && (!map->l_name || !*map->l_name)) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) module = self;
  }
  module = std::filesystem::absolute(module, ec);
  return (module.parent_path() / std::filesystem::path(std::u16string(kFileName))).u16string();
}

// Success means S_OK and a non-null object. On failure *out is null, also when the library wrote
// something there.
sevenzip::HRESULT SevenZipLibrary::CreateObject(const sevenzip::GUID& classId,
                                                const sevenzip::GUID& interfaceId, void** out) const {
  *out = nullptr;
  sevenzip::HRESULT hr = m_createObject(&classId, &interfaceId, out);
  if (hr != S_OK) {
    *out = nullptr;
    return hr;
  }
  return *out ? S_OK : E_FAIL;
}

void SevenZipLibrary::FreeString(sevenzip::BSTR text) const {
  if (text) m_freeString(text);
}

void SevenZipLibrary::ClearVariant(sevenzip::PROPVARIANT* value) const { m_variantClear(value); }

// The text comes from the library's own allocator, so it has to go back through FreeString or
// ClearVariant.
sevenzip::BSTR SevenZipLibrary::AllocString(const wchar_t* text) const { return m_allocString(text); }

namespace sevenzip {

// Turns wchar_t text, which holds a whole code point per unit on Linux, into UTF-16. Null gives an
// empty string.
std::u16string FromLibraryText(const wchar_t* text) {
  std::u16string out;
  if (!text) return out;
  for (const wchar_t* p = text; *p; ++p) {
    auto unit = static_cast<std::uint32_t>(*p);
    if (unit >= 0x10000u && unit <= 0x10FFFFu) {
      // U+1F600 becomes 0xF600 here; its upper bits give 0xD83D and its lower ten bits 0xDE00.
      unit -= 0x10000u;
      out.push_back(static_cast<char16_t>(0xD800u + (unit >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00u + (unit & 0x3FFu)));
    } else if (unit > 0x10FFFFu) {
      out.push_back(u'\uFFFD');
    } else {
      // Surrogates already split into two units are kept as they come.
      out.push_back(static_cast<char16_t>(unit));
    }
  }
  return out;
}

// A missing path (VT_EMPTY) succeeds with an empty string, while other types fail and leave *path
// as it was.
bool GetItemPath(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, std::u16string* path,
                 bool redecodeNarrow) {
  PROPVARIANT value{};
  if (archive->GetProperty(index, kpidPath, &value) != S_OK) {
    lib.ClearVariant(&value);
    return false;
  }
  bool ok = false;
  if (value.vt == VT_BSTR) {
    *path = FromLibraryText(value.bstrVal);
    ok = true;
  } else if (value.vt == VT_EMPTY) {
    path->clear();
    ok = true;
  }
  lib.ClearVariant(&value);
  // The name is replaced only if it maps back to bytes and those bytes are valid GBK; otherwise
  // the library's text stands.
  if (ok && redecodeNarrow) {
    std::string bytes;
    if (BackToNameBytes(*path, &bytes)) {
      std::u16string decoded = DecodeGbk(bytes);
      if (!decoded.empty()) *path = decoded;
    }
  }
  return ok;
}

// A property that is not set reads as false and still succeeds. On failure *result is false as
// well.
bool GetItemBool(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, PROPID id, bool* result) {
  PROPVARIANT value{};
  HRESULT hr = archive->GetProperty(index, id, &value);
  bool ok = hr == S_OK && (value.vt == VT_BOOL || value.vt == VT_EMPTY);
  *result = ok && value.vt == VT_BOOL && value.boolVal != 0;
  lib.ClearVariant(&value);
  return ok;
}

bool GetItemUInt64(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, PROPID id,
                   std::uint64_t* result) {
  PROPVARIANT value{};
  HRESULT hr = archive->GetProperty(index, id, &value);
  bool ok = hr == S_OK;
  // Both integer widths are accepted. The zeroed variant stays VT_EMPTY if the call fails without
  // filling it, so *result may become 0 while the function returns false.
  switch (value.vt) {
    case VT_UI8: *result = value.uhVal; break;
    case VT_UI4: *result = value.ulVal; break;
    case VT_EMPTY: *result = 0; break;
    default: ok = false; break;
  }
  lib.ClearVariant(&value);
  return ok;
}

}  // namespace sevenzip
