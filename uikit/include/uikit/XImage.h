#pragma once
// The picture object the suite hands around as a CxImage: decode BMP, GIF
// (first frame), JPEG, PNG and TGA from a file or memory, resample, encode
// PNG/JPEG/BMP to a file or memory, and turn into or out of the kit's bitmap
// handles and icons. A failed call leaves an invalid (empty) image and
// returns false. Any thread; one object is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/WinTypes.h"

class QImage;

namespace DuiLib {

// Picture types, numbered as the suite stores them.
enum : DWORD {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
  CXIMAGE_FORMAT_TGA = 7,
};

class CxImage;
namespace kit {
// The decoded pixels, shared (the kit's own drawing objects take them as they are).
QImage PixelsOf(const CxImage& picture);
}  // namespace kit

class CxImage {
 public:
  CxImage();
  // Loads a file; type CXIMAGE_FORMAT_UNKNOWN detects it from the content.
  explicit CxImage(const WCHAR* path, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
  CxImage(const CxImage& other);
  CxImage& operator=(const CxImage& other);
  ~CxImage();

  bool Load(const WCHAR* path, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
  bool Decode(const BYTE* buffer, DWORD size, DWORD type = CXIMAGE_FORMAT_UNKNOWN);
  // Writes the picture as PNG, JPEG or BMP; other types are refused.
  bool Save(const WCHAR* path, DWORD type) const;
  // Encodes into a buffer the caller frees with FreeMemory.
  bool Encode(BYTE*& buffer, int32_t& size, DWORD type) const;
  bool Encode(std::vector<BYTE>& out, DWORD type) const;
  static void FreeMemory(void* buffer);

  // mode 0 nearest, 1 bilinear, 2 bicubic (done as bilinear).
  bool Resample(int32_t newx, int32_t newy, int mode = 1, CxImage* iDst = nullptr);

  bool IsValid() const;
  DWORD GetWidth() const;
  DWORD GetHeight() const;
  // The type it was decoded from, or CXIMAGE_FORMAT_UNKNOWN.
  DWORD GetType() const { return m_type; }
  bool AlphaIsValid() const;
  // ARGB of a pixel, 0 outside the picture.
  DWORD GetPixelColor(int32_t x, int32_t y) const;
  void Destroy();

  // A new bitmap handle (free with CRenderEngine::DeleteBitmap), null when
  // the image is empty.
  HBITMAP MakeBitmap(HDC hdc = nullptr, bool bTransparency = false) const;
  bool CreateFromHBITMAP(HBITMAP hbmp, void* hpal = nullptr, bool bTransparency = false);
  // A new icon (free with DestroyXIcon); transparency keeps the alpha.
  HICON MakeIcon(HDC hdc = nullptr, bool bTransparency = false) const;

 private:
  friend QImage kit::PixelsOf(const CxImage& picture);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  DWORD m_type = CXIMAGE_FORMAT_UNKNOWN;
};

// Icons made by MakeIcon: their size, pixels as a bitmap, and freeing.
SIZE GetXIconSize(HICON hIcon);
HBITMAP XIconToBitmap(HICON hIcon);
void DestroyXIcon(HICON hIcon);

}  // namespace DuiLib
