#pragma once
// The IM library's file download (IMMain::DownloadFile: url, path, 0, kind,
// request), which the stand-in does not offer yet. Until it does, a request
// is logged and refused; tests install a recorder in its place.
// TODO(#27): forward to IMMain::DownloadFile once it lands.
//
// User-interface thread.

#include <functional>
#include <string>

#include "runtime/ProtoValue.h"

namespace panelora {

// Kind 6 is a skin archive; the request travels back with its progress and
// completion events.
constexpr int kDownloadSkin = 6;

using DownloadFileFn = std::function<bool(const std::u16string& url, const std::u16string& path, int flag,
                                          int kind, const ProtoValue& request)>;

bool DownloadFile(const std::u16string& url, const std::u16string& path, int flag, int kind,
                  const ProtoValue& request);

// Replaces the download (an empty function restores it); returns the previous.
DownloadFileFn SetDownloadFileForTesting(DownloadFileFn fn);

}  // namespace panelora
