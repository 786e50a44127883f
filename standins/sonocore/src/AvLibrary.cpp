#include "sonocore/AvLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>
#include <string>

namespace sonocore {
namespace {

#define SONOCORE_AV_STRING(x) #x
#define SONOCORE_AV_SONAME(lib, major) "lib" lib ".so." SONOCORE_AV_STRING(major)

AvLibrary* Load() {
  // The major versions are those of the headers the structures were compiled against.
  void* avutil = dlopen(SONOCORE_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  void* avcodec = dlopen(SONOCORE_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
  if (!avutil || !avcodec) {
    std::fprintf(stderr, "sonocore: cannot open the codec libraries: %s\n", dlerror());
    return nullptr;
  }
  static AvLibrary av;
  std::string missing;
  auto find = [&](auto& slot, const char* name) {
    void* fn = dlsym(avcodec, name);
    if (!fn) fn = dlsym(avutil, name);
    if (!fn) missing += std::string(" ") + name;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(fn);
  };
#define SONOCORE_AV_FIND(name) find(av.name, #name);
  SONOCORE_AV_FUNCTIONS(SONOCORE_AV_FIND)
#undef SONOCORE_AV_FIND
  if (!missing.empty()) {
    std::fprintf(stderr, "sonocore: the codec libraries lack:%s\n", missing.c_str());
    return nullptr;
  }
  return &av;
}

}  // namespace

const AvLibrary* Av() {
  static const AvLibrary* const av = Load();
  return av;
}

}  // namespace sonocore
