#pragma once
// Shared by the kit's tests: a Qt application for the whole run and the
// test skin, over what every module's tests share (KitTestSupport.h).

#include <QByteArray>
#include <QImage>
#include <string>

#include "KitTestSupport.h"

namespace kittest {

// Folder of the test skin (layouts and images).
std::u16string SkinFolder();

DuiLib::CDuiString W(const char* utf8);

// The picture as a file of `format` ("PNG", "JPG"...) would hold it.
QByteArray Encoded(const QImage& image, const char* format);

}  // namespace kittest
