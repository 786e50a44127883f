/*
 * Finds run-time libraries beside this one and turns their symbols into callable pointers. The
 * wave library is loaded first, then resolved into the table behind Wave(), and freeing it clears
 * that table. The user player is bound as a whole: UserPlayerInit keeps it if its five functions
 * are found, and the other player calls do nothing without it. Module handles and tables are
 * process-wide state.
 */
#include "DllLoader.h"

#include <dlfcn.h>

#include <string>

namespace {

// "winmm.dll" -> "<folder of this library>/libwinmm.so".
std::string ModulePath(const char* moduleName) {
  std::string name = moduleName ? moduleName : "";
  // Drops a folder given in either slash style, so the file is looked for beside this library
  // whatever path came in.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".dll") == 0 || name.compare(name.size() - 4, 4, ".DLL") == 0))
    name = "lib" + name.substr(0, name.size() - 4) + ".so";
  // The address of this very function tells dladdr which library it lives in. If that fails, the
  // bare name is returned and dlopen applies its own search.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) {
    std::string self = info.dli_fname;
    const size_t dir = self.find_last_of('/');
    if (dir != std::string::npos) return self.substr(0, dir + 1) + name;
  }
  return name;
}

void* g_waveModule = nullptr;
int g_waveLoads = 0;
WaveLibrary g_wave;

// A missing symbol or unloaded module stores null, which callers test before use.
template <typename T>
void Resolve(T& slot, const char* name) {
  slot = g_waveModule ? reinterpret_cast<T>(dlsym(g_waveModule, name)) : nullptr;
}

using PFN_Void = int (*)();
using PFN_Three = int (*)(int, int, int);
using PFN_One = int (*)(int);

struct UserPlayer {
  XDllLoadLibrary* library = nullptr;
  PFN_Void init = nullptr;
  PFN_Void terminate = nullptr;
  PFN_Three open = nullptr;
  PFN_Three inputData = nullptr;
  PFN_One close = nullptr;
};
UserPlayer* g_userPlayer = nullptr;
std::string g_userPlayerModule = "Sonplay.dll";

}  // namespace

XDllLoadLibrary::XDllLoadLibrary(const char* moduleName) {
  m_module = dlopen(ModulePath(moduleName).c_str(), RTLD_NOW | RTLD_LOCAL);
  m_ok = m_module != nullptr;
}

XDllLoadLibrary::~XDllLoadLibrary() {
  if (m_module) dlclose(m_module);
}

// One failed lookup clears m_ok for good, so a caller can request several functions and check IsOk
// once at the end.
bool XDllLoadLibrary::GetProc(void** out, const char* name) {
  if (!m_module) {
    if (out) *out = nullptr;
    m_ok = false;
    return false;
  }
  void* p = dlsym(m_module, name);
  if (out) *out = p;
  if (!p) m_ok = false;
  return p != nullptr;
}

WaveLibrary& Wave() { return g_wave; }

// Repeated calls reuse the loaded module and are not counted, so a single FreeWaveLibrary undoes
// them.
bool LoadWaveLibrary() {
  if (!g_waveModule) {
    g_waveModule = dlopen(ModulePath("winmm.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_waveModule) ++g_waveLoads;
  }
  return g_waveModule != nullptr;
}

void ResolveDeviceEntryPoints() {
  if (!g_waveModule) return;
  Resolve(g_wave.waveInGetDevCapsA, "waveInGetDevCapsA");
  Resolve(g_wave.waveOutGetDevCapsA, "waveOutGetDevCapsA");
  Resolve(g_wave.waveInGetNumDevs, "waveInGetNumDevs");
  Resolve(g_wave.waveOutGetNumDevs, "waveOutGetNumDevs");
  Resolve(g_wave.waveOutReset, "waveOutReset");
  Resolve(g_wave.mixerGetID, "mixerGetID");
  Resolve(g_wave.mixerOpen, "mixerOpen");
}

// mixerGetID and mixerOpen are resolved here as well as with the device entry points, so their
// order does not matter.
void ResolveStreamEntryPoints() {
  if (!g_waveModule) return;
  Resolve(g_wave.waveInOpen, "waveInOpen");
  Resolve(g_wave.waveOutOpen, "waveOutOpen");
  Resolve(g_wave.waveInClose, "waveInClose");
  Resolve(g_wave.waveOutClose, "waveOutClose");
  Resolve(g_wave.waveOutRestart, "waveOutRestart");
  Resolve(g_wave.mixerGetID, "mixerGetID");
  Resolve(g_wave.mixerSetControlDetails, "mixerSetControlDetails");
  Resolve(g_wave.mixerOpen, "mixerOpen");
  Resolve(g_wave.mixerClose, "mixerClose");
  Resolve(g_wave.mixerGetLineInfoA, "mixerGetLineInfoA");
  Resolve(g_wave.mixerGetLineControlsA, "mixerGetLineControlsA");
  Resolve(g_wave.mixerGetControlDetailsA, "mixerGetControlDetailsA");
}

bool IsWaveLibraryLoaded() { return g_waveModule != nullptr; }

void FreeWaveLibrary() {
  if (g_waveModule) dlclose(g_waveModule);
  g_waveModule = nullptr;
  // The old pointers led into the module just closed; null makes callers treat the functions as
  // absent.
  g_wave = WaveLibrary{};
}

int WaveLibraryLoadCountForTesting() { return g_waveLoads; }

// Returns 0 whether or not the player was found; IsUserPlayerPresent tells the difference. An
// incomplete library is unloaded again, so the forwarding calls need not check single pointers.
int UserPlayerInit() {
  if (g_userPlayer) return 0;
  try {
    auto* p = new UserPlayer;
    p->library = new XDllLoadLibrary(g_userPlayerModule.c_str());
    p->library->GetProc(reinterpret_cast<void**>(&p->init), "AUDIO_UserPlayerInit");
    p->library->GetProc(reinterpret_cast<void**>(&p->terminate), "AUDIO_UserPlayerTerminate");
    p->library->GetProc(reinterpret_cast<void**>(&p->open), "AUDIO_UserPlayerOpen");
    p->library->GetProc(reinterpret_cast<void**>(&p->inputData), "AUDIO_UserPlayerInputData");
    p->library->GetProc(reinterpret_cast<void**>(&p->close), "AUDIO_UserPlayerClose");
    if (!p->library->IsOk()) {
      delete p->library;
      delete p;
      return 0;
    }
    g_userPlayer = p;
    g_userPlayer->init();
  } catch (...) {
  }
  return 0;
}

int UserPlayerTerminate() {
  if (!g_userPlayer) return 0;
  try {
    g_userPlayer->terminate();
  } catch (...) {
  }
  // Deleting the library unloads its code, so terminate has to run before this.
  delete g_userPlayer->library;
  delete g_userPlayer;
  g_userPlayer = nullptr;
  return 0;
}

// 0 comes back when no player is loaded or the call throws, as well as when the player itself
// returns it.
int UserPlayerOpen(int a, int b, int c) {
  try {
    return g_userPlayer ? g_userPlayer->open(a, b, c) : 0;
  } catch (...) {
    return 0;
  }
}

int UserPlayerInputData(int a, int b, int c) {
  try {
    return g_userPlayer ? g_userPlayer->inputData(a, b, c) : 0;
  } catch (...) {
    return 0;
  }
}

// The player's own result is discarded.
int UserPlayerClose(int a) {
  try {
    if (g_userPlayer) g_userPlayer->close(a);
  } catch (...) {
  }
  return 0;
}

bool IsUserPlayerPresent() { return g_userPlayer != nullptr; }

// Takes effect at the next UserPlayerInit that loads; a player already present keeps its module.
void SetUserPlayerModuleForTesting(const char* moduleName) { g_userPlayerModule = moduleName ? moduleName : "Sonplay.dll"; }
