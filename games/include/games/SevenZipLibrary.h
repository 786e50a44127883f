#pragma once
// Loads 7-Zip's archive library by full path and hands out its entry points.
// Loaded libraries stay loaded for the life of the process (objects they
// created may still be released late by worker threads), so a loaded library
// is shared by every caller that asks for the same path. Any thread.

#include <string>

#include "games/SevenZip.h"

class SevenZipLibrary {
 public:
  // File name of the library beside the programs.
  static constexpr const char16_t* kFileName = u"7z.so";

  // The library at this path, loaded on first use; null when it cannot be
  // loaded or lacks an entry point we call.
  static const SevenZipLibrary* Load(const std::u16string& path);

  // The folder of the module that holds this code (a shared library, or the
  // program it is built into), with the library's file name appended.
  static std::u16string PathBesideThisModule();

  // CreateObject of the library; a failed call leaves *out null.
  sevenzip::HRESULT CreateObject(const sevenzip::GUID& classId, const sevenzip::GUID& interfaceId,
                                 void** out) const;
  // Texts and values that the library allocated are freed by the library.
  void FreeString(sevenzip::BSTR text) const;
  void ClearVariant(sevenzip::PROPVARIANT* value) const;
  // Texts handed to the library are allocated by it, because it frees them.
  sevenzip::BSTR AllocString(const wchar_t* text) const;

  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

 private:
  SevenZipLibrary() = default;

  sevenzip::CreateObjectFunc m_createObject = nullptr;
  sevenzip::SysAllocStringFunc m_allocString = nullptr;
  sevenzip::SysFreeStringFunc m_freeString = nullptr;
  sevenzip::VariantClearFunc m_variantClear = nullptr;
};

// Holds one reference to a library object and releases it.
template <class T>
class SevenZipRef {
 public:
  SevenZipRef() = default;
  explicit SevenZipRef(T* adopted) : m_ptr(adopted) {}
  SevenZipRef(const SevenZipRef&) = delete;
  SevenZipRef& operator=(const SevenZipRef&) = delete;
  ~SevenZipRef() { Reset(); }

  void Reset() {
    if (m_ptr) m_ptr->Release();
    m_ptr = nullptr;
  }
  T* Get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  // For out-parameters: releases what is held first.
  void** OutVoid() {
    Reset();
    return reinterpret_cast<void**>(&m_ptr);
  }

 private:
  T* m_ptr = nullptr;
};

// Item property readers for an opened archive. Index must be below the
// archive's item count (the library does not check it).
namespace sevenzip {
// The item's path as UTF-16. Zip names stored without the UTF-8 flag arrive as
// one code unit per byte; with redecodeNarrow they are decoded as GBK.
bool GetItemPath(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, std::u16string* path,
                 bool redecodeNarrow);
bool GetItemBool(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, PROPID id, bool* value);
bool GetItemUInt64(const SevenZipLibrary& lib, IInArchive* archive, UInt32 index, PROPID id,
                   std::uint64_t* value);
// Library text (32-bit units, surrogate pairs possibly split across units) to UTF-16.
std::u16string FromLibraryText(const wchar_t* text);
}  // namespace sevenzip
