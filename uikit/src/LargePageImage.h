#pragma once
// Pixel memory for large decoded pictures. A skin's background is a
// 1280x716 picture: some 900 fresh 4 KiB pages, and on our virtual machines
// the first touch of each costs tens of microseconds, more than decoding
// the picture. Memory advised for transparent huge pages faults once per
// 2 MiB instead.
// Any thread.

#include <QImage>
#include <QSize>

namespace DuiLib {

// A blank picture of `size` and `format` on huge-page memory, freed with its
// last copy; a null image when it would fill less than one huge page, when
// Qt's reader would refuse that size, or when no memory is to be had.
QImage LargePageImage(QSize size, QImage::Format format);

// Decodes an encoded picture (whatever Qt reads) as QImage::fromData does,
// into huge-page memory when the picture is large. Null when unreadable.
QImage DecodeImageBytes(const uchar* data, qsizetype size);

}  // namespace DuiLib
