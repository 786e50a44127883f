#pragma once
// Shared by the kit's tests: a Qt application for the whole run and the
// test skin, over what every module's tests share (KitTestSupport.h).

#include <string>

#include "KitTestSupport.h"

namespace kittest {

// Folder of the test skin (layouts and images).
std::u16string SkinFolder();

DuiLib::CDuiString W(const char* utf8);

}  // namespace kittest
