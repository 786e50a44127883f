#pragma once
// The process's clipboard writer and reader. A copy from a chat window puts
// its selection on the clipboard in up to five formats at once: Unicode and
// GBK text, the content list as JSON ("TV_CF_BINARY"), "HTML Format" and a
// bitmap. The setters collect the pending formats and Copy writes them in
// one transaction, emptying the clipboard first.
//
// User-interface thread, after the kit's application exists: the first use
// (Copy, a getter, a format id) makes the hidden window that owns the
// clipboard and registers the private formats.

#include <string>

#include "platform/WinTypes.h"
#include "runtime/Singleton.h"

class IMCliboardManager : public CSingleton<IMCliboardManager> {
 public:
  IMCliboardManager(const IMCliboardManager&) = delete;
  IMCliboardManager& operator=(const IMCliboardManager&) = delete;

  // Makes the hidden window and registers the formats still unregistered.
  void Initialize();

  void SetText(const std::u16string& text);
  void SetBinaryData(const std::string& json);
  void SetHtmlString(const std::string& html);
  void SetGbkText(const std::string& text);
  // The manager owns the bitmap until Copy puts it on the clipboard; a bitmap
  // it still owns is deleted by the next SetBitMap or at exit.
  void SetBitMap(HBITMAP bitmap);
  // Writes the pending formats and clears them, also when the clipboard
  // cannot be opened.
  void Copy();

  // The format as a NUL-terminated string; false when it is absent or cannot
  // be read, leaving out unchanged.
  bool GetText(std::u16string& out);
  bool GetGbkText(std::string& out);
  bool GetBinaryData(std::string& out);
  bool GetHtmlString(std::string& out);
  // The clipboard's bitmap; it belongs to the clipboard and stays valid until
  // the clipboard is next opened.
  bool GetBitMap(HBITMAP& out);
  void CLEAR();

  // Registered ids of "TV_CF_PROCESS", "TV_CF_BINARY" and "HTML Format".
  UINT ProcessFormat();
  UINT BinaryFormat();
  UINT HtmlFormat();

 private:
  friend class CSingleton<IMCliboardManager>;
  IMCliboardManager() = default;
  ~IMCliboardManager();

  void Free();
  bool Open();
  bool GetString(UINT format, std::string& out, size_t unit);

  std::u16string m_text;
  std::string m_binary;
  std::string m_html;
  std::string m_gbkText;
  HBITMAP m_bitmap = nullptr;       // next CF_BITMAP
  HBITMAP m_ownedBitmap = nullptr;  // deleted by the manager unless placed
  UINT m_processFormat = 0;
  UINT m_binaryFormat = 0;
  UINT m_htmlFormat = 0;
};

extern template class CSingleton<IMCliboardManager>;
