#pragma once
// What the client's list tests share: one Qt application, the IM skin beside
// the test program, a scratch data folder, the pinyin and game tables, a
// paint manager holding one tree list with the main window's fonts, and IM
// library records filled the way the library's session fills them.

#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>

#include "messra/IMDataMgr.h"
#include "uikit/ExpandListUI.h"
#include "uikit/PaintManagerUI.h"

class MainDlg;

namespace clienttest {

// Fresh global and user configuration stores in a scratch folder, loaded for
// the object's lifetime.
class ScratchStores {
 public:
  ScratchStores();
  ~ScratchStores();
  ScratchStores(const ScratchStores&) = delete;
  ScratchStores& operator=(const ScratchStores&) = delete;
  std::u16string GlobalPath() const { return m_dir.filePath("global.db").toStdU16String(); }

 private:
  QTemporaryDir m_dir;
};

// Shuts a created main window down and destroys it, then takes its quit
// message off the queue.
void CloseMainWindow(MainDlg& dlg);

// A 280-pixel-wide panel with the list control, laid out and painted offscreen.
class ListPanel {
 public:
  explicit ListPanel(int width = 280, int height = 600);
  ~ListPanel();
  ListPanel(const ListPanel&) = delete;
  ListPanel& operator=(const ListPanel&) = delete;

  DuiLib::CPaintManagerUI& pm() { return m_pm; }
  DuiLib::CExpandListUI* list() const { return m_list; }
  void Layout();
  // Paints the panel and saves it under the shots folder.
  QImage Shot(const char* file);

 private:
  DuiLib::CPaintManagerUI m_pm;
  DuiLib::CExpandListUI* m_list = nullptr;  // owned by the manager's tree
  int m_width;
  int m_height;
};

struct UserSeed {
  std::uint32_t uid;
  const char16_t* nick;
  std::uint8_t state = 1;  // IMUserState: 0 offline
  std::uint16_t flag = 0;
  std::uint32_t category = 1;
  std::u16string sign;
  std::uint16_t gameId = 0;
  std::uint8_t device = 0;
};

// Writes a friend's record and its category into the IM library's data.
user_info& SeedFriend(const UserSeed& seed);
void SeedCategory(std::uint32_t id, const char16_t* name);
// Forgets every record (between tests).
void ResetData(std::uint32_t selfUid = 1);

// Runs the Qt loop and the thread's message queue (where the IM library's
// events and main-thread tasks arrive) until cond holds or timeoutMs passes.
bool Pump(const std::function<bool()>& cond, int timeoutMs = 5000);

// The picture at path exists and holds more than one colour.
bool PictureWrittenAndNotBlank(const std::string& path);

}  // namespace clienttest
