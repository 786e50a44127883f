/*
 * Carries the Windows calls for loading libraries and finding functions over to dlopen, dlsym and
 * dlclose. A module handle is either a dlopen handle or the address of an entry in Builtins(), so
 * functions given a handle test it with AsBuiltin before passing it to the loader. Names are
 * turned into Linux file names by Candidates, for loading as well as for finding a library already
 * loaded. Most failures are reported through SetLastError along with a null or zero result.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "SvcText.h"

namespace {

struct BuiltinExport {
  const char* name;
  FARPROC proc;
};

// Libraries answered here: their handle is the address of their entry.
struct BuiltinModule {
  const char16_t* name;
  std::vector<BuiltinExport> exports;
};

const std::vector<BuiltinModule>& Builtins() {
  // Built once and never changed, so the entry addresses given out as handles stay valid.
  static const std::vector<BuiltinModule> modules = {
      {u"psapi.dll",
       {{"GetModuleFileNameExW", reinterpret_cast<FARPROC>(&GetModuleFileNameExW)},
        {"EnumProcesses", reinterpret_cast<FARPROC>(&EnumProcesses)}}},
  };
  return modules;
}

// Compares addresses only and never reads through h, so a dlopen handle may be passed too.
const BuiltinModule* AsBuiltin(HMODULE h) {
  for (const auto& m : Builtins())
    if (reinterpret_cast<const void*>(&m) == static_cast<const void*>(h)) return &m;
  return nullptr;
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// File names a Windows library name may have here, in the order tried.
std::vector<std::string> Candidates(const std::string& file) {
  std::vector<std::string> names;
  size_t len = file.size();
  // foo.dll is tried as libfoo.so, foo.so and then foo.dll, while a name without the ending is
  // tried only as it stands.
  if (len > 4 && strcasecmp(file.c_str() + len - 4, ".dll") == 0) {
    std::string stem = file.substr(0, len - 4);
    names.push_back("lib" + stem + ".so");
    names.push_back(stem + ".so");
  }
  names.push_back(file);
  return names;
}

// RTLD_NOW makes a library with missing symbols fail here and not at a later call. RTLD_LOCAL
// keeps its symbols from resolving those of libraries loaded afterwards.
void* Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE, DWORD) {
  std::u16string_view name = platform::svc::View(lpLibFileName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t sep = name.find_last_of(u"\\/");
  std::u16string_view file = sep == std::u16string_view::npos ? name : name.substr(sep + 1);
  if (sep == std::u16string_view::npos) {
    for (const auto& m : Builtins())
      if (platform::svc::EqualsNoCase(file, m.name))
        return reinterpret_cast<HMODULE>(const_cast<BuiltinModule*>(&m));
  }
  std::string native = platform::NativePath(name);
  // A bare name is looked for beside the program first; a name with a path only in the folder it
  // gives.
  std::string folder = sep == std::u16string_view::npos ? ProgramFolder() : native.substr(0, native.find_last_of('/'));
  std::string fileName = platform::WideToUtf8(file);
  for (const auto& candidate : Candidates(fileName)) {
    if (void* h = Open(folder + "/" + candidate)) return static_cast<HMODULE>(h);
  }
  if (sep == std::u16string_view::npos) {
    // Without a slash in the name, dlopen uses the system's own library search.
    for (const auto& candidate : Candidates(fileName))
      if (void* h = Open(candidate)) return static_cast<HMODULE>(h);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Lookups by ordinal (a number in place of the name) do not exist here.
  if (!hModule || reinterpret_cast<ULONG_PTR>(lpProcName) <= 0xFFFF) {
    // A null name also lands here, as its value is below the ordinal limit.
    SetLastError(hModule ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (const BuiltinModule* builtin = AsBuiltin(hModule)) {
    for (const auto& e : builtin->exports)
      if (std::strcmp(e.name, lpProcName) == 0) return e.proc;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = dlsym(hModule, lpProcName);
  if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Built-in entries are static and carry no reference count, and dlclose must not see their
  // address.
  if (AsBuiltin(hLibModule)) return TRUE;
  return dlclose(hLibModule) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) {
    // Opened once and kept, so each call returns the same handle without taking further
    // references. GetModuleFileNameW relies on that when it compares.
    static void* self = dlopen(nullptr, RTLD_NOW);
    return static_cast<HMODULE>(self);
  }
  std::string file = platform::WideToUtf8(platform::svc::View(lpModuleName));
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
  // name.
  file = file.substr(file.find_last_of("\\/") + 1);
  for (const auto& candidate : Candidates(file))
    if (void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(h);  // RTLD_NOLOAD took a reference; GetModuleHandleW takes none
      return static_cast<HMODULE>(h);
    }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path;
  if (hModule && hModule != GetModuleHandleW(nullptr) && !AsBuiltin(hModule)) {
    link_map* map = nullptr;
    if (dlinfo(hModule, RTLD_DI_LINKMAP, &map) != 0 || !map) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = map->l_name;
  }
  // Null, the program's own handle and built-in modules arrive with an empty path and get the
  // program's file name.
  if (path.empty()) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, static_cast<size_t>(n));
  }
  std::u16string wide = platform::Utf8ToWide(path);
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD n = platform::svc::CopyOut(wide, lpFilename, nSize);
  // The terminator needs a place too: a path of 10 characters fits nSize 11, while nSize 10
  // returns 10 with the error set.
  if (wide.size() >= nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return n;
}
