/*
 * Opens the engine library at run time and fills a table of function pointers, so tests can call
 * it without linking to it. Load must run first, and its caller should check HasFatalFailure
 * before using a pointer, since a failed lookup leaves it null. The library is not unloaded here.
 */
#pragma once
// Loads the voice engine as a host does: by name, through its exported flat functions.

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>

#include "voice/Audio.h"

struct SonvexHost {
  void* module = nullptr;
  int (*Init)(int) = nullptr;
  int (*UnInit)(int) = nullptr;
  int (*Terminate)() = nullptr;
  int (*GetMicNumDevs)() = nullptr;
  int (*GetMicDevDesc)(int, char*) = nullptr;
  int (*GetMicDevDesc2)(int, char*, int) = nullptr;
  int (*GetSpeakerNumDevs)() = nullptr;
  int (*GetNumCodecs)() = nullptr;
  int (*GetCodecByIndex)(int, AUDIO_CodecInst*) = nullptr;
  int (*GetCodecByID)(int, AUDIO_CodecInst*) = nullptr;
  AUDIO_Engine& (*GetEngine)() = nullptr;
  AUDIO_Mixer* (*CreateMixer)() = nullptr;
  void (*SetDefaultMixing)(int) = nullptr;
  AUDIO_PCMFilePlayer* (*CreatePcmPlayer)() = nullptr;
  void (*SetTickSource)(uint32_t (*)()) = nullptr;
  int (*InitCount)() = nullptr;

  // T comes from the member's declared type, and dlsym checks only the name, so a declaration that
  // differs from the exported function goes unnoticed until the call.
  template <typename T>
  void Bind(T& fn, const char* name) {
    fn = reinterpret_cast<T>(dlsym(module, name));
    ASSERT_NE(fn, nullptr) << name;
  }

  // Beside the test program, as the install root keeps it beside the host.
  static std::string LibraryPath() {
    char self[4096] = {};
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    const size_t slash = dir.find_last_of('/');
    // /opt/t/run gives /opt/t/libSonvex.so; with no slash the bare name is left to dlopen's search
    // path.
    return (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + "libSonvex.so";
  }

  void Load() {
    module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    // Leaves Load before any Bind; a failed Bind leaves only itself, so every missing name gets
    // reported.
    ASSERT_NE(module, nullptr) << dlerror();
    Bind(Init, "AUDIO_Init");
    Bind(UnInit, "AUDIO_UnInit");
    Bind(Terminate, "AUDIO_Terminate");
    Bind(GetMicNumDevs, "AUDIO_GetMicNumDevs");
    Bind(GetMicDevDesc, "AUDIO_GetMicDevDesc");
    Bind(GetMicDevDesc2, "AUDIO_GetMicDevDesc2");
    Bind(GetSpeakerNumDevs, "AUDIO_GetSpeakerNumDevs");
    Bind(GetNumCodecs, "AUDIO_GetNumCodecs");
    Bind(GetCodecByIndex, "AUDIO_GetCodecByIndex");
    Bind(GetCodecByID, "AUDIO_GetCodecByID");
    Bind(GetEngine, "AUDIO_GetEngine");
    // Static C++ members export mangled names: 11 is the length of AUDIO_Mixer, and a final i
    // means an int parameter.
    Bind(CreateMixer, "_ZN11AUDIO_Mixer6CreateEv");
    Bind(SetDefaultMixing, "_ZN11AUDIO_Mixer24SetDefaultMixingPlayChanEi");
    Bind(CreatePcmPlayer, "_ZN19AUDIO_PCMFilePlayer6CreateEv");
    Bind(SetTickSource, "Sonvex_SetTickSourceForTesting");
    Bind(InitCount, "Sonvex_InitCountForTesting");
  }
};
