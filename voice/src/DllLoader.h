#pragma once
// Libraries the engine binds at run time by name: the platform's wave and mixer library ("winmm.dll")
// and the optional user player Sonplay. A Windows module name "X.dll" maps to "libX.so" beside this
// library. Loading, resolving and freeing are not locked: hosts do them while no engine call runs.

#include "winmm/MMSystem.h"

class XDllLoadLibrary {
 public:
  explicit XDllLoadLibrary(const char* moduleName);
  XDllLoadLibrary(const XDllLoadLibrary&) = delete;
  XDllLoadLibrary& operator=(const XDllLoadLibrary&) = delete;
  virtual ~XDllLoadLibrary();
  bool IsOk() const { return m_ok; }
  bool GetProc(void** out, const char* name);

 private:
  bool m_ok = false;
  void* m_module = nullptr;
};

struct WaveLibrary {
  PFN_waveInGetDevCapsA waveInGetDevCapsA = nullptr;
  PFN_waveOutGetDevCapsA waveOutGetDevCapsA = nullptr;
  PFN_waveInGetNumDevs waveInGetNumDevs = nullptr;
  PFN_waveOutGetNumDevs waveOutGetNumDevs = nullptr;
  PFN_waveOutReset waveOutReset = nullptr;
  PFN_mixerGetID mixerGetID = nullptr;
  PFN_mixerOpen mixerOpen = nullptr;
  PFN_waveInOpen waveInOpen = nullptr;
  PFN_waveOutOpen waveOutOpen = nullptr;
  PFN_waveInClose waveInClose = nullptr;
  PFN_waveOutClose waveOutClose = nullptr;
  PFN_waveOutRestart waveOutRestart = nullptr;
  PFN_mixerSetControlDetails mixerSetControlDetails = nullptr;
  PFN_mixerClose mixerClose = nullptr;
  PFN_mixerGetLineInfoA mixerGetLineInfoA = nullptr;
  PFN_mixerGetLineControlsA mixerGetLineControlsA = nullptr;
  PFN_mixerGetControlDetailsA mixerGetControlDetailsA = nullptr;
};

// The process-wide entry points; each is null until resolved, and callers check before use.
WaveLibrary& Wave();
bool LoadWaveLibrary();
void ResolveDeviceEntryPoints();
void ResolveStreamEntryPoints();
bool IsWaveLibraryLoaded();
void FreeWaveLibrary();
// Loads the first of several calls only; for tests that count loads.
int WaveLibraryLoadCountForTesting();

int UserPlayerInit();
int UserPlayerTerminate();
int UserPlayerOpen(int a, int b, int c);
int UserPlayerInputData(int a, int b, int c);
int UserPlayerClose(int a);
bool IsUserPlayerPresent();
// The module UserPlayerInit loads ("Sonplay.dll" unless a test names another).
void SetUserPlayerModuleForTesting(const char* moduleName);
