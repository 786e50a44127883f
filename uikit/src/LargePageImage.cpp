#include "LargePageImage.h"

#include <sys/mman.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstdint>

namespace DuiLib {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct Mapping {
  void* start;
  std::size_t length;
};

void Unmap(void* info) {
  auto* mapping = static_cast<Mapping*>(info);
  ::munmap(mapping->start, mapping->length);
  delete mapping;
}

void* MapAnonymous(std::size_t length) {
  void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

bool OnHugePageBoundary(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & (kHugePage - 1)) == 0; }

// `length` bytes (a whole number of huge pages) starting on a huge-page
// boundary, so the kernel can back all of it with huge pages. Recent kernels
// place such mappings there themselves; elsewhere a larger one is trimmed
// (each unmapping costs the other threads a TLB flush, hence not always).
void* MapAligned(std::size_t length) {
  void* start = MapAnonymous(length);
  if (start && !OnHugePageBoundary(start)) {
    ::munmap(start, length);
    const std::size_t padded = length + kHugePage;
    void* raw = MapAnonymous(padded);
    if (!raw) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t tail = aligned + length;
    if (begin + padded > tail) ::munmap(reinterpret_cast<void*>(tail), begin + padded - tail);
    start = reinterpret_cast<void*>(aligned);
  }
  // Only advice: without huge pages the memory still works, page by page.
  if (start) ::madvise(start, length, MADV_HUGEPAGE);
  return start;
}

}  // namespace

QImage LargePageImage(QSize size, QImage::Format format) {
  if (size.isEmpty() || format <= QImage::Format_Invalid || format >= QImage::NImageFormats) return {};
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  // QImage's own row length: whole 32-bit words.
  const qint64 bytesPerLine = ((static_cast<qint64>(size.width()) * depth + 31) >> 5) << 2;
  const qint64 bytes = bytesPerLine * size.height();
  const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) << 20;
  if (bytes < static_cast<qint64>(kHugePage) || (limit > 0 && bytes > limit)) return {};
  const std::size_t length = (static_cast<std::size_t>(bytes) + kHugePage - 1) & ~(kHugePage - 1);
  void* start = MapAligned(length);
  if (!start) return {};
  auto* mapping = new Mapping{start, length};
  QImage image(static_cast<uchar*>(start), size.width(), size.height(), bytesPerLine, format, &Unmap, mapping);
  if (image.isNull()) Unmap(mapping);  // a null image never calls it
  return image;
}

QImage DecodeImageBytes(const uchar* data, qsizetype size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The readers decode into a given picture of their size and format
  // instead of allocating one; the header tells both.
  QImage image = LargePageImage(reader.size(), reader.imageFormat());
  if (!reader.read(&image)) return {};
  return image;
}

}  // namespace DuiLib
