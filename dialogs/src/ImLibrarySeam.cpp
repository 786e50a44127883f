/*
 * Hands a download request to an installed function, or logs a warning and returns false when none
 * is set.
 */
#include "dialogs/ImLibrarySeam.h"

#include <utility>

#include "runtime/FileLogger.h"

namespace panelora {

namespace {

// Built on first use, so it is ready whatever the order of static initialisation.
DownloadFileFn& Hook() {
  static DownloadFileFn hook;
  return hook;
}

}  // namespace

bool DownloadFile(const std::u16string& url, const std::u16string& path, int flag, int kind,
                  const ProtoValue& request) {
  if (Hook()) return Hook()(url, path, flag, kind, request);
  FileLogger::Instance().Log(BaseLogger::kWarning, u"panelora: no download in the IM library for %s (kind %d)",
                             url.c_str(), kind);
  return false;
}

// Returns the previous function so that a test can restore it.
DownloadFileFn SetDownloadFileForTesting(DownloadFileFn fn) { return std::exchange(Hook(), std::move(fn)); }

}  // namespace panelora
