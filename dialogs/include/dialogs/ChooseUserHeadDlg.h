#pragma once
// CChooseUserHeadDlg: changes a head picture, the own one (kind 10), a
// group's (2) or a faction group's (4, by its local id). The user picks a
// built-in icon from a grid, one of the three most recent own heads, or a
// picture file cropped to a square; applying sends the change through the
// IM library. A crop is scaled to 100 by 100, stored as PNG under a name
// made from its digest, and applied by its known address or uploaded.
//
// The dialog manager keeps one per process and re-initialises the open one
// for another owner. User-interface thread only; the window deletes itself
// on its final message.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"
#include "uikit/ContainerUI.h"

#include "dialogs/IMWindowBase.h"

namespace DuiLib {
class CButtonUI;
class CxImage;
}  // namespace DuiLib

// The crop area: the picture as background, the part outside the square
// dimmed and the square framed.
class CPicContainerUI : public DuiLib::CContainerUI {
 public:
  static constexpr DWORD kShade = 0x55000000;
  static constexpr DWORD kFrame = 0xFF00A8EE;

  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void PaintSelectRect(HDC hDC);

  RECT m_rcSelect{0, 0, 0, 0};  // window coordinates
  RECT m_rcPic{0, 0, 0, 0};
};

// The crop square's arithmetic, apart from the window.
namespace headcrop {

// Smallest side the square keeps while a handle drags it.
constexpr int kMinSide = 15;
// Handle zones are this wide along the square's edges.
constexpr int kHandleWidth = 4;

enum Handle { kMove = 0, kTopLeft, kTopRight, kBottomLeft, kBottomRight, kLeft, kTop, kRight, kBottom };

// The picture (w by h) fitted into the area and centred, and the first
// square at its top-left corner; false when the fitted picture is under 16
// pixels on a side (the handles could not keep a square inside it).
bool FitPicture(const RECT& area, int w, int h, RECT& pic, RECT& sel);
// The handle under the point, 0 inside the square away from the edges, -1
// outside it.
int HitHandle(const RECT& sel, POINT pt);
// The square after a drag step of (sx, sy) on a handle; centre is the
// square's centre when the drag began. A step that would leave the picture
// or shrink the square under kMinSide keeps the square as it was.
RECT DragSquare(const RECT& sel, const RECT& pic, int handle, int sx, int sy, POINT centre);
// The square in picture pixels (w by h) for a square shown over pic.
RECT SourceSquare(const RECT& sel, const RECT& pic, int w, int h);

}  // namespace headcrop

class CChooseUserHeadDlg : public CIMWindowBase {
 public:
  enum Kind { kGroup = 2, kFaction = 4, kSelf = 10 };
  enum Mode { kModeIcon = 1, kModeShown = 2, kModeCrop = 3 };
  // The kind mark of a built-in icon's option.
  static constexpr int kIconOptionKind = 17;

  CChooseUserHeadDlg(int kind, std::uint32_t id);
  ~CChooseUserHeadDlg() override;

  void OnFinalMessage(HWND hWnd) override;
  DuiLib::CDuiString GetSkinFile() override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  virtual void LoadControls();
  // Shows the head of this owner; an open chooser takes the new owner.
  virtual void InitData(int kind, std::uint32_t id);

  // The icons of a class (1 or 2) in the grid.
  void AddSystemHead(int headClass);
  void PreviewPastHead();
  void SetPreviewHeadIcon();
  // Asks for a picture and fits it for cropping; false when cancelled or
  // refused.
  bool ShowUserEditScene();
  // Applies the choice; the IM request's result (0 when none was sent).
  int Apply();
  // Stores the crop and applies it by its known address (the request's
  // result) or uploads it (0); 0 when there is nothing to store.
  int SaveSelectImage();

  // The icon ids of a kind's class, in grid order, and the row length.
  static std::vector<int> GridIconIds(int kind, int headClass);
  static int GridRowLength(int kind);
  // A recent-head entry as the server keeps it: an address, a 16-bit icon id
  // in decimal, or empty for anything else.
  static std::u16string CleanHeadEntry(const std::u16string& entry);
  static bool IsUrlEntry(const std::u16string& entry);
  // The digest file name of encoded PNG bytes.
  static std::u16string CropFileName(const std::string& png);

  int GetKind() const { return m_kind; }
  std::uint32_t GetOwnerId() const { return m_id; }
  int GetMode() const { return m_mode; }
  std::uint16_t GetIconId() const { return m_iconId; }
  const std::u16string& GetHeadUrl() const { return m_headUrl; }
  const std::u16string& GetPicturePath() const { return m_picPath; }
  const std::u16string& GetRecent(int i) const { return i == 1 ? m_recent1 : i == 2 ? m_recent2 : m_recent3; }
  const RECT& GetSelection() const { return m_rcSelect; }
  const RECT& GetPictureRect() const { return m_rcPic; }
  bool IsCropPreview() const { return m_cropPreview != 0; }
  CPicContainerUI* GetCropContainer() const { return m_pCrop; }

 private:
  // The own, group or faction head path of the chosen icon and address.
  std::u16string HeadPathOf(int size) const;
  void ShowPage(DuiLib::CControlUI* page);
  void ChooseRecent(int which);
  // The head a request would give the owner.
  struct ChooseHead {
    std::uint16_t iconId;
    std::u16string url;
  };
  // Sends the change for this owner unless its record is missing, its
  // faction key unknown or unchanged says it already has the head.
  int SendHeadChange(ProtoValue request,
                     bool (*unchanged)(const std::u16string& url, std::uint16_t iconId, const ChooseHead& choice),
                     const ChooseHead& choice);
  int ApplyIcon();
  int ApplyShown();
  void RememberPreviousHead(const std::u16string& previous);
  // The picture's crop copied 1:1; null when there is none.
  HBITMAP GetSelectBitMap();
  // The request that applies an address to this owner; 0 when it already has it.
  int ApplyUrl(const std::u16string& url);
  void SetCursorFor(int handle);
  bool OnCropMouse(UINT uMsg, POINT pt);

  int m_kind;
  std::uint32_t m_id;
  DuiLib::CControlUI* m_pBigPreview = nullptr;
  DuiLib::CControlUI* m_pSmallPreview = nullptr;
  DuiLib::CControlUI* m_pSelectTip = nullptr;
  DuiLib::CControlUI* m_pOptSystem = nullptr;
  DuiLib::CControlUI* m_pOptGame = nullptr;
  DuiLib::CControlUI* m_pOptUserDefine = nullptr;
  DuiLib::CControlUI* m_pSystemPage = nullptr;
  DuiLib::CControlUI* m_pPicTable = nullptr;
  DuiLib::CControlUI* m_pSystemHeads = nullptr;
  DuiLib::CControlUI* m_pGamePage = nullptr;
  DuiLib::CControlUI* m_pUserDefinePage = nullptr;
  DuiLib::CControlUI* m_pPastHeads = nullptr;
  DuiLib::CControlUI* m_pHeadClass = nullptr;
  DuiLib::CControlUI* m_pLocalPic = nullptr;
  DuiLib::CControlUI* m_pOk = nullptr;
  DuiLib::CControlUI* m_pApply = nullptr;
  DuiLib::CControlUI* m_pCancel = nullptr;
  DuiLib::CControlUI* m_pPast[3] = {nullptr, nullptr, nullptr};
  DuiLib::CControlUI* m_pInner = nullptr;  // owned by the crop container
  CPicContainerUI* m_pCrop = nullptr;      // owned by "hlt_pic_table"
  std::uint16_t m_iconId = 0;
  std::u16string m_headUrl;
  std::u16string m_picPath;
  std::u16string m_recent1, m_recent2, m_recent3;  // most recent first
  std::u16string m_previousHead;
  std::u16string m_recentSetting;
  int m_cropPreview = 0;
  bool m_bDragging = false;
  POINT m_lastPoint{0, 0};
  int m_handle = headcrop::kMove;
  RECT m_rcSelect{0, 0, 0, 0};
  RECT m_rcPic{0, 0, 0, 0};
  int m_mode = kModeIcon;
  POINT m_dragCentre{0, 0};
};
