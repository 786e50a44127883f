/*
 * Lets the user choose a head for their own account, a group or a faction: a built-in icon, a
 * recent head, or a square cut from a local picture. User actions set m_mode along with m_iconId,
 * m_headUrl or the crop rectangles. SetPreviewHeadIcon draws both previews from that state, and
 * Apply reads the same state to send a change request or upload the crop. A non-empty m_headUrl
 * outranks m_iconId. The headcrop functions do the geometry and touch no dialog state.
 * LoadControls has to run before InitData, which loads an owner's current head.
 */
#include "dialogs/ChooseUserHeadDlg.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/OptionUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinCursor.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"
#include "uikit/XImage.h"
#include "utilon/KeyUidDB.h"

#include "BitmapCopy.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMFileDlg.h"

using namespace DuiLib;

namespace {

constexpr unsigned int kSysCfgRecentHeads = 264;
constexpr int kRowHeight = 77;
constexpr int kCellWidth = 77;
constexpr int kIconSize = 74;
constexpr int kGridHeadSize = 60;
constexpr int kBigPreview = 100;
constexpr int kSmallPreview = 60;
constexpr int kRecentUrlSize = 60;
constexpr int kRecentIconSize = 40;
constexpr int kCropSide = 100;
constexpr int kMinFitted = 16;
// Icon ids of a class start at class * 256, so class 1 begins at 256 and class 2 at 512.
constexpr int kClassLength = 256;
// The decimal form of an icon id: at most five digits, at most 65535.
constexpr std::uint32_t kMaxIconId = 0xFFFF;
// Upload kinds by owner.
constexpr unsigned int kUploadSelf = 2;
constexpr unsigned int kUploadGroup = 3;
constexpr unsigned int kUploadFaction = 4;
// Descriptions and patterns alternate, separated by NULs; the literal's own terminator after the
// last \0 supplies the double NUL that ends the list. Passing this through a NUL-terminated copy
// would cut it after the first part.
constexpr char16_t kOpenFilter[] = u"图片文件 (*.jpg;*.bmp;*.png)\0*.jpg;*.bmp;*.png\0";
constexpr DWORD kOpenFlags = 6;

// The right and bottom edges are excluded, so adjoining rectangles never both claim a point and an
// empty rectangle contains none.
bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Shared edges count as within, unlike in Inside: a square that touches the picture's border is
// still valid.
bool Within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// An image string's file part, quoted with whichever quote the path lacks.
std::u16string FilePart(const std::u16string& path) {
  const char16_t q = path.find(u'\'') == std::u16string::npos ? u'\'' : u'"';
  return u"file=" + std::u16string(1, q) + path + std::u16string(1, q);
}

void Bubble(HWND hWnd, LPCTSTR text) { CBubbleTip::Instance().ShowTips(hWnd, text); }

std::u16string Decimal(unsigned value) { return platform::FormatW(u"%u", value); }

bool WriteBytes(const std::u16string& path, const std::vector<BYTE>& bytes) {
  // A failed open leaves the stream in a failed state and the write then does nothing, so the
  // single test at the end covers both steps. An existing file of that name is overwritten.
  std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// The crop square

namespace headcrop {

// Scales the picture down to fit the area, never up, centres it, and starts the square at its top
// left with the longest side that fits. A 600x300 picture in a 300x200 area becomes 300x150 with
// 25 pixels above it and a square of 150. On false, pic and sel are left untouched.
bool FitPicture(const RECT& area, int w, int h, RECT& pic, RECT& sel) {
  if (w <= 0 || h <= 0) return false;
  const long long aw = area.right - area.left, ah = area.bottom - area.top;
  long long g = 0, fh = 0;
  // The width is fitted first. The products are taken in long long so that large pictures cannot
  // overflow an int.
  if (aw < w) {
    g = aw;
    fh = aw * h / w;
  } else {
    g = w;
    fh = h;
  }
  // Still too tall after fitting the width, so the height decides, starting again from the
  // original size to keep the proportions: 300x600 in a 300x200 area becomes 100x200.
  if (ah < fh) {
    g = static_cast<long long>(w) * ah / h;
    fh = ah;
  }
  g = std::min(g, aw);
  fh = std::min(fh, ah);
  // Under 16 pixels the handles could push the square off the picture.
  if (g < kMinFitted || fh < kMinFitted) return false;
  pic.left = area.left + static_cast<int>((aw - g) / 2);
  pic.top = area.top + static_cast<int>((ah - fh) / 2);
  pic.right = pic.left + static_cast<int>(g);
  pic.bottom = pic.top + static_cast<int>(fh);
  const int side = static_cast<int>(std::min(g, fh));
  sel = RECT{pic.left, pic.top, pic.left + side, pic.top + side};
  return true;
}

// Returns -1 outside the square, 1 to 8 for a corner or edge zone, and kMove for the interior.
int HitHandle(const RECT& sel, POINT pt) {
  if (!Inside(sel, pt)) return -1;
  const int L = sel.left, T = sel.top, R = sel.right, B = sel.bottom, k = kHandleWidth;
  // The position in this table plus one is the handle number DragSquare switches on, so the rows
  // must keep their order. Corners come first and therefore win should zones overlap on a very
  // small square.
  const RECT zones[] = {
      {L, T, L + k, T + k},         {R - k, T, R, T + k},         {L, B - k, L + k, B},
      {R - k, B - k, R, B},         {L, T + k, L + k, B - k},     {L + k, T, R - k, T + k},
      {R - k, T + k, R, B - k},     {L + k, B - k, R - k, B},
  };
  for (int i = 0; i < 8; ++i)
    if (Inside(zones[i], pt)) return i + 1;
  return kMove;
}

namespace {

// A horizontal edge drag: the square keeps the drag centre's y.
void FollowVertically(int cy, const RECT& P, LONG& L, LONG& T, LONG& R, LONG& B) {
  // L and R already hold the dragged width; T and B are recomputed from it and their old values
  // ignored. With cy 50 and a width of 40 the result is 30 to 70.
  T = std::max<LONG>(cy - (R - L) / 2, P.top);
  // Clamping one side pulls in the other, which keeps the square centred on cy: with P.top at 35
  // the example becomes 35 to 65. The height may now be less than the width, so the caller sets
  // the dragged edge again from the height.
  B = std::min<LONG>(2 * cy - T, P.bottom);
  T = 2 * cy - B;
}

void FollowHorizontally(int cx, const RECT& P, LONG& L, LONG& T, LONG& R, LONG& B) {
  // Same steps as FollowVertically with the axes swapped: the height is given, the width follows
  // around cx, and the caller then corrects the dragged edge from the width.
  L = std::max<LONG>(cx - (B - T) / 2, P.left);
  R = std::min<LONG>(2 * cx - L, P.right);
  L = 2 * cx - R;
}

// A corner drag: the opposite corner stays.
void DragCorner(bool left, bool top, int sx, int sy, const RECT& P, LONG& L, LONG& T, LONG& R, LONG& B) {
  // Only the two edges meeting at the dragged corner move, each stopped at the picture's border.
  if (left) L = std::max<LONG>(L + sx, P.left);
  else R = std::min<LONG>(R + sx, P.right);
  if (top) T = std::max<LONG>(T + sy, P.top);
  else B = std::min<LONG>(B + sy, P.bottom);
  // If either side gets too short, both are set to the minimum measured from the fixed corner, so
  // dragging past that corner cannot turn the square inside out.
  if (R - L < kMinSide + 1 || B - T < kMinSide + 1) {
    if (left) L = R - kMinSide;
    else R = L + kMinSide;
    if (top) T = B - kMinSide;
    else B = T + kMinSide;
  }
  // The shorter side decides, because shrinking the longer one cannot leave the picture. Dragging
  // the bottom right of a 10,10,60,60 square by 20,5 gives sides of 70 and 55, and so 10,10,65,65.
  const LONG s = std::min(R - L, B - T);
  if (left) L = R - s;
  else R = L + s;
  if (top) T = B - s;
  else B = T + s;
}

}  // namespace

// Returns the square after one mouse step of sx, sy, or sel unchanged when the step is refused.
// sel is expected to lie within P. centre is the square's centre when the drag began; the edge
// handles grow and shrink around it, and using a fixed point keeps rounding from making the square
// drift.
RECT DragSquare(const RECT& sel, const RECT& P, int handle, int sx, int sy, POINT centre) {
  LONG L = sel.left, T = sel.top, R = sel.right, B = sel.bottom;
  const int cx = centre.x, cy = centre.y, m = kMinSide;
  switch (handle) {
    case kMove:
      // The step is shortened before it is applied, so both edges of an axis shift by the same
      // amount and the square slides along the border without changing size.
      if (L + sx < P.left) sx = P.left - L;
      if (R + sx > P.right) sx = P.right - R;
      if (T + sy < P.top) sy = P.top - T;
      if (B + sy > P.bottom) sy = P.bottom - B;
      L += sx, R += sx, T += sy, B += sy;
      break;
    case kTopLeft: DragCorner(true, true, sx, sy, P, L, T, R, B); break;
    case kTopRight: DragCorner(false, true, sx, sy, P, L, T, R, B); break;
    case kBottomLeft: DragCorner(true, false, sx, sy, P, L, T, R, B); break;
    case kBottomRight: DragCorner(false, false, sx, sy, P, L, T, R, B); break;
    case kLeft:
      // Too narrow: the right edge stays, the width is set to the minimum and the height is placed
      // around the centre. T is taken from B again at the end so that a clamp at the picture's
      // bottom moves the square up and does not flatten it.
      if (R - (L + sx) < m) {
        L = R - m;
        T = std::max<LONG>(cy - 7, P.top), B = std::min<LONG>(T + m, P.bottom), T = B - m;
      } else {
        L = std::max<LONG>(L + sx, P.left);
        FollowVertically(cy, P, L, T, R, B);
        // The height may have been cut at the picture's top or bottom, and the width must match
        // it. For a square of 100,100,200,200 in a picture ending at y 200, dragging left by 50
        // first gives a width of 150, then a height of 100, and L returns to 100: the square
        // cannot grow.
        L = R - (B - T);
      }
      break;
    case kRight:
      if ((R + sx) - L < m) {
        R = L + m;
        T = std::max<LONG>(cy - 7, P.top), B = std::min<LONG>(T + m, P.bottom), T = B - m;
      } else {
        R = std::min<LONG>(R + sx, P.right);
        FollowVertically(cy, P, L, T, R, B);
        R = L + (B - T);
      }
      break;
    case kTop:
      // The top and bottom edges mirror the left and right cases: the opposite edge stays and the
      // width follows around the centre's x.
      if (B - (T + sy) < m) {
        T = B - m;
        L = std::max<LONG>(cx - 7, P.left), R = std::min<LONG>(L + m, P.right), L = R - m;
      } else {
        T = std::max<LONG>(T + sy, P.top);
        FollowHorizontally(cx, P, L, T, R, B);
        T = B - (R - L);
      }
      break;
    case kBottom:
      if ((B + sy) - T < m) {
        B = T + m;
        L = std::max<LONG>(cx - 7, P.left), R = std::min<LONG>(L + m, P.right), L = R - m;
      } else {
        B = std::min<LONG>(B + sy, P.bottom);
        FollowHorizontally(cx, P, L, T, R, B);
        B = T + (R - L);
      }
      break;
    default: return sel;
  }
  const RECT out{L, T, R, B};
  // Near a corner of the picture the rules above can shave the square under
  // its minimum or push it out; such a step is refused.
  if (R - L < m || B - T < m || !Within(out, P)) return sel;
  return out;
}

// Converts the square from window coordinates to pixels of the full-size picture, rounding down.
// If a 600 pixel wide image is shown 300 wide, a square from 50 to 200 within it covers source
// columns 100 to 400. Each axis has its own scale, so the sides can differ slightly after
// rounding. An unplaced picture yields an empty rectangle.
RECT SourceSquare(const RECT& sel, const RECT& pic, int w, int h) {
  const long long pw = pic.right - pic.left, ph = pic.bottom - pic.top;
  if (pw <= 0 || ph <= 0) return RECT{0, 0, 0, 0};
  return RECT{static_cast<LONG>((sel.left - pic.left) * static_cast<long long>(w) / pw),
              static_cast<LONG>((sel.top - pic.top) * static_cast<long long>(h) / ph),
              static_cast<LONG>((sel.right - pic.left) * static_cast<long long>(w) / pw),
              static_cast<LONG>((sel.bottom - pic.top) * static_cast<long long>(h) / ph)};
}

}  // namespace headcrop

// ---------------------------------------------------------------------------
// CPicContainerUI

void CPicContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // The base class paints the picture first; shade and frame have to go on top of it.
  CContainerUI::DoPaint(hDC, rcPaint);
  PaintSelectRect(hDC);
}

void CPicContainerUI::PaintSelectRect(HDC hDC) {
  const RECT& p = m_rcPic;
  const RECT& s = m_rcSelect;
  // Nothing is drawn until a picture has been placed.
  if (p.right <= p.left || s.right <= s.left) return;
  // Top and bottom bands span the full width, while the side bands cover just the square's height,
  // so no pixel is shaded twice. A new square sits in the picture's top left corner, which makes
  // its top and left bands empty; the loop skips those.
  const RECT bands[] = {{p.left, p.top, p.right, s.top},
                        {p.left, s.bottom, p.right, p.bottom},
                        {p.left, s.top, s.left, s.bottom},
                        {s.right, s.top, p.right, s.bottom}};
  for (const RECT& band : bands)
    if (band.right > band.left && band.bottom > band.top) CRenderEngine::DrawColor(hDC, band, kShade);
  CRenderEngine::DrawRect(hDC, s, 1, kFrame);
}

// ---------------------------------------------------------------------------
// CChooseUserHeadDlg

CChooseUserHeadDlg::CChooseUserHeadDlg(int kind, std::uint32_t id) : m_kind(kind), m_id(id) {}

CChooseUserHeadDlg::~CChooseUserHeadDlg() = default;

CDuiString CChooseUserHeadDlg::GetSkinFile() { return u"xml\\ChooseUserHeadDlg.xml"; }

void CChooseUserHeadDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [] { CCommonDlgMgr::Instance().RemoveChooseUserHeadDlg(); });
}

void CChooseUserHeadDlg::InitIMWindow() {
  // InitData works through the control pointers set here, so the order matters.
  LoadControls();
  InitData(m_kind, m_id);
}

void CChooseUserHeadDlg::LoadControls() {
  // Names absent from the skin are expected to leave a null pointer, which is why the other
  // methods test a control before using it.
  auto find = [this](const char16_t* name) { return m_PaintManager.FindControl(name); };
  m_pBigPreview = find(u"lb_preview_big_head");
  m_pSmallPreview = find(u"lb_preview_small_head");
  m_pSelectTip = find(u"lb_select_pic_tip");
  m_pOptSystem = find(u"opt_system_head");
  m_pOptGame = find(u"opt_game_head");
  m_pOptUserDefine = find(u"opt_user_define_head");
  m_pSystemPage = find(u"hlt_system_head");
  m_pPicTable = find(u"hlt_pic_table");
  m_pSystemHeads = find(u"vlt_system_head");
  m_pGamePage = find(u"vlt_game_head");
  m_pUserDefinePage = find(u"vlt_user_define_head");
  m_pPastHeads = find(u"vlt_past_heads");
  m_pHeadClass = find(u"vlt_head_class");
  m_pLocalPic = find(u"btn_local_pic");
  m_pOk = find(u"btn_ok");
  m_pApply = find(u"btn_apply");
  m_pCancel = find(u"btn_cancel");
  m_pPast[0] = find(u"btn_1st_past_head");
  m_pPast[1] = find(u"btn_2nd_past_head");
  m_pPast[2] = find(u"btn_3th_past_head");
  auto* table = dynamic_cast<CContainerUI*>(m_pPicTable);
  if (!table) return;
  // The containers take ownership of the controls added to them, as is usual in DuiLib, so the
  // dialog does not delete these.
  m_pCrop = new CPicContainerUI;
  m_pInner = new CControlUI;
  m_pCrop->Add(m_pInner);
  // Placed over the picture once one is open.
  m_pCrop->SetFloat(true);
  m_pCrop->SetVisible(false);
  table->Add(m_pCrop);
  // The dialog and the crop control each hold both rectangles: the dialog's serve hit tests and
  // cropping, the control's serve painting. Whoever changes one must update the other.
  m_rcSelect = m_pCrop->m_rcSelect;
  m_rcPic = m_pCrop->m_rcPic;
}

void CChooseUserHeadDlg::InitData(int kind, std::uint32_t id) {
  // An open chooser asked for another owner must apply to that one.
  m_kind = kind;
  m_id = id;
  // Cleared first, so an owner whose data is not found shows icon 0 and no URL instead of the
  // previous owner's head.
  m_iconId = 0;
  m_headUrl.clear();
  CIMDataMgr& data = CIMDataMgr::Instance();
  const bool self = kind == kSelf;
  if (self) {
    if (const user_info* me = data.GetSelfInfo()) {
      m_iconId = me->ui16IconId;
      m_headUrl = me->strIconFile;
    }
  } else if (kind == kGroup) {
    if (const group_info* group = data.GetGroupInfo(id)) {
      m_iconId = group->ui16IconId;
      m_headUrl = group->strIconFile;
    }
  } else if (kind == kFaction) {
    if (const fac_group_info* faction = data.GetFacGroupInfo(id)) {
      m_iconId = faction->ui16IconId;
      m_headUrl = faction->strIconFile;
    }
  }
  if (m_pHeadClass) m_pHeadClass->SetVisible(self);
  // Set before the preview is drawn; in crop mode SetPreviewHeadIcon would draw from the opened
  // picture and not from the head just loaded.
  m_mode = kModeShown;
  SetPreviewHeadIcon();
  // Has to follow SetPreviewHeadIcon, which enables the button as its last step. Nothing has been
  // changed yet, so there is nothing to apply.
  if (m_pApply) m_pApply->SetEnabled(false);
  if (auto* option = dynamic_cast<COptionUI*>(m_pOptSystem)) option->Selected(true, false);
  ShowPage(m_pSystemPage);
  // Depends on the kind, id and head loaded above, since it marks the owner's current icon as
  // selected.
  AddSystemHead(1);
  PreviewPastHead();
}

void CChooseUserHeadDlg::ShowPage(CControlUI* page) {
  // At most one page is visible afterwards; a null page hides them all.
  for (CControlUI* p : {m_pSystemPage, m_pGamePage, m_pUserDefinePage})
    if (p) p->SetVisible(p == page);
}

// Lists the built-in icon ids in display order. The own head has 256 to 285 in class 1 and 512 to
// 579 in class 2; a group has 256 to 272. An unknown combination gives an empty list, and with it
// an empty grid.
std::vector<int> CChooseUserHeadDlg::GridIconIds(int kind, int headClass) {
  int count = 0;
  if (kind == kSelf) count = headClass == 1 ? 30 : headClass == 2 ? 68 : 0;
  else if (kind == kGroup) count = headClass == 1 ? 17 : 0;
  else if (kind == kFaction) count = headClass == 1 ? 18 : 0;
  std::vector<int> ids;
  for (int n = 0; n < count; ++n) ids.push_back(headClass * kClassLength + n);
  // The faction set runs from its own first picture (0) to the class start.
  if (kind == kFaction && !ids.empty()) {
    // Of the 18 ids 256 to 273, the first becomes 0 and the last 256, so the order shown is 0, 257
    // to 272, 256.
    ids.front() = 0;
    ids.back() = kClassLength;
  }
  return ids;
}

int CChooseUserHeadDlg::GridRowLength(int kind) { return kind == kSelf ? 4 : 5; }

void CChooseUserHeadDlg::AddSystemHead(int headClass) {
  auto* grid = dynamic_cast<CContainerUI*>(m_pSystemHeads);
  if (!grid) return;
  // The grid is rebuilt from scratch on each class change, so pointers to earlier options must not
  // be kept.
  grid->RemoveAll();
  const std::vector<int> ids = GridIconIds(m_kind, headClass);
  const int perRow = GridRowLength(m_kind);
  CTVPathMgr& paths = CTVPathMgr::Instance();
  CHorizontalLayoutUI* row = nullptr;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int id = ids[i];
    // True for the first icon as well, so row is set before any cell is added. Thirty icons at
    // four per row make eight rows, the last holding two.
    if (i % static_cast<size_t>(perRow) == 0) {
      row = new CHorizontalLayoutUI;
      row->SetFixedHeight(kRowHeight);
      grid->Add(row);
    }
    auto* cell = new CHorizontalLayoutUI;
    cell->SetFixedWidth(kCellWidth);
    row->Add(cell);
    auto* option = new COptionUI;
    option->SetFixedWidth(kIconSize);
    option->SetFixedHeight(kIconSize);
    // These options get no name; Notify recognises them by this kind code and reads the icon id
    // back from the tag.
    option->SetKindCode(kIconOptionKind);
    option->SetTag(static_cast<UINT_PTR>(id));
    option->SetGroup(u"group_head_icon");
    const std::u16string path = m_kind == kSelf    ? paths.GetCommonUserHeadPath(id, kGridHeadSize)
                                : m_kind == kGroup ? paths.GetCommonGroupHeadPath(id, kGridHeadSize)
                                                   : paths.GetCommonFacHeadPath(m_id, id, kGridHeadSize);
    auto image = [&](const char16_t* frame) {
      // The head is drawn from 7 to 67, which is kGridHeadSize wide and leaves 7 pixels on every
      // side of the 74 pixel option.
      return platform::FormatW(u"file='chooseuserhead/%s' %s dest='7,7,67,67' roundcorner='2,2'", frame,
                               FilePart(path).c_str());
    };
    option->SetNormalImage(image(u"head_icon_bk0.png").c_str());
    option->SetHotImage(image(u"head_icon_bk1.png").c_str());
    option->SetSelectedImage(image(u"head_icon_bk2.png").c_str());
    option->SetSelectedHotImage(image(u"head_icon_bk2.png").c_str());
    cell->Add(option);
    // An owner with a URL head does not show a built-in icon, even if an icon id is stored next to
    // the URL, so nothing is marked then.
    if (m_headUrl.empty() && id == m_iconId) option->Selected(true, false);
  }
  grid->SetScrollPos(SIZE{0, 0});
}

bool CChooseUserHeadDlg::IsUrlEntry(const std::u16string& entry) { return CodeConversion::matchstr(entry, u"http"); }

// Returns the entry unchanged if it is a URL or a decimal icon id, and an empty string for
// anything else: "258" passes, "65536" and "12a" do not. The calls to std::stoi on recent entries
// rely on this, as it rules out both an exception and a value too large for 16 bits.
std::u16string CChooseUserHeadDlg::CleanHeadEntry(const std::u16string& entry) {
  if (IsUrlEntry(entry)) return entry;
  // Five digits at most also keep the sum below 100000, so value cannot overflow.
  if (entry.empty() || entry.size() > 5) return {};
  std::uint32_t value = 0;
  for (char16_t c : entry) {
    if (c < u'0' || c > u'9') return {};
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
  }
  return value <= kMaxIconId ? entry : std::u16string();
}

void CChooseUserHeadDlg::PreviewPastHead() {
  // Recent heads exist for the own head alone. Clearing the entries matters because the same
  // dialog may have shown the own head before.
  if (m_kind != kSelf) {
    m_recentSetting.clear();
    m_recent1.clear();
    m_recent2.clear();
    m_recent3.clear();
    if (m_pPastHeads) m_pPastHeads->SetVisible(false);
    return;
  }
  // Third, second, first: the most recent is last.
  m_recentSetting = CIMSysCfgMgr::Instance().GetStringValue(kSysCfgRecentHeads, u";;");
  std::vector<std::u16string> parts;
  size_t from = 0;
  // Splits at each semicolon and keeps empty parts, so the list has at least one element and
  // parts[n - 1] is valid even for an empty setting. The default ";;" gives three empty entries.
  for (;;) {
    const size_t at = m_recentSetting.find(u';', from);
    parts.push_back(m_recentSetting.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
    if (at == std::u16string::npos) break;
    from = at + 1;
  }
  const size_t n = parts.size();
  // For "300;301;302" the first recent head is 302, the second 301 and the third 300.
  m_recent1 = CleanHeadEntry(parts[n - 1]);
  m_recent2 = n >= 2 ? CleanHeadEntry(parts[n - 2]) : std::u16string();
  m_recent3 = n >= 3 ? CleanHeadEntry(parts[0]) : std::u16string();
  const std::u16string* entries[] = {&m_recent1, &m_recent2, &m_recent3};
  bool any = false;
  CTVPathMgr& paths = CTVPathMgr::Instance();
  for (int i = 0; i < 3; ++i) {
    const std::u16string& entry = *entries[i];
    // Counted before the button is checked, so the panel's visibility depends on the entries and
    // not on which buttons the skin has.
    any = any || !entry.empty();
    if (!m_pPast[i]) continue;
    m_pPast[i]->SetVisible(!entry.empty());
    if (entry.empty()) continue;
    const std::u16string path = IsUrlEntry(entry)
                                    ? paths.GetUserHeadPath(0, entry, kRecentUrlSize)
                                    : paths.GetUserHeadPath(std::stoi(std::string(entry.begin(), entry.end())),
                                                            u"", kRecentIconSize);
    m_pPast[i]->SetBkImage((FilePart(path) + u" roundcorner='4,4'").c_str());
  }
  if (m_pPastHeads) m_pPastHeads->SetVisible(any);
}

// Passes both the icon id and the URL, leaving the path manager to pick the file. Factions also
// need their own id for the lookup.
std::u16string CChooseUserHeadDlg::HeadPathOf(int size) const {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  if (m_kind == kGroup) return paths.GetGroupHeadPath(m_iconId, m_headUrl, size);
  if (m_kind == kFaction) return paths.GetFactionHeadPath(m_iconId, m_headUrl, size, m_id);
  return paths.GetUserHeadPath(m_iconId, m_headUrl, size);
}

// Redraws both previews from the current mode, so callers set m_mode and the head or rectangles
// first. Success enables Apply, as a call normally follows a choice by the user.
void CChooseUserHeadDlg::SetPreviewHeadIcon() {
  if (m_mode == kModeCrop) {
    const TImageInfo* image = m_picPath.empty() ? nullptr : m_PaintManager.AddImage(m_picPath.c_str());
    // Without a loaded picture and a placed rectangle there is nothing to cut, so the previews and
    // the Apply button stay as they are.
    if (!image || m_rcPic.right <= m_rcPic.left || m_rcPic.bottom <= m_rcPic.top) return;
    const RECT src = headcrop::SourceSquare(m_rcSelect, m_rcPic, image->nX, image->nY);
    // The previews show part of the full-size file through its source rectangle; no cropped bitmap
    // is made until Apply.
    const std::u16string source = platform::FormatW(u"%s source='%d,%d,%d,%d'", FilePart(m_picPath).c_str(),
                                                    src.left, src.top, src.right, src.bottom);
    if (m_pSmallPreview) m_pSmallPreview->SetBkImage((source + u" roundcorner='6,6'").c_str());
    if (m_pBigPreview) m_pBigPreview->SetBkImage((source + u" roundcorner='10,10'").c_str());
    m_cropPreview = 1;
  } else {
    if (m_pBigPreview) m_pBigPreview->SetBkImage((FilePart(HeadPathOf(kBigPreview)) + u" roundcorner='10,10'").c_str());
    if (m_pSmallPreview)
      m_pSmallPreview->SetBkImage((FilePart(HeadPathOf(kSmallPreview)) + u" roundcorner='6,6'").c_str());
    m_cropPreview = 0;
  }
  if (m_pApply) m_pApply->SetEnabled(true);
}

// Opens a local picture for cropping and returns true once it is shown. On cancel or failure the
// earlier path, rectangles and mode remain, because they are assigned after the last check.
bool CChooseUserHeadDlg::ShowUserEditScene() {
  if (m_pPicTable && !m_pPicTable->IsVisible()) {
    if (m_pSelectTip) m_pSelectTip->SetVisible(false);
    m_pPicTable->SetVisible(true);
  }
  // The dialog keeps the filter's address: a static text.
  CIMFileDlg dialog(TRUE, nullptr, nullptr, kOpenFlags, kOpenFilter, m_hWnd);
  if (!dialog.DoModal()) return false;
  const std::u16string path = dialog.GetPathName();
  // A fresh load: the file may have changed since it was last chosen.
  m_PaintManager.RemoveImage(path.c_str());
  const TImageInfo* image = m_PaintManager.AddImage(path.c_str());
  if (!image) {
    Bubble(m_hWnd, u"打开图片文件失败");
    return false;
  }
  // The table may have become visible just above, so it needs a layout pass before GetPos returns
  // a usable area.
  m_PaintManager.UpdateLayout();
  const RECT area = m_pPicTable ? m_pPicTable->GetPos() : RECT{0, 0, 0, 0};
  RECT pic{}, sel{};
  // The image itself must exceed the smallest square in both directions, and so must its fitted
  // form be large enough; a long thin strip can pass the first test and fail the second.
  if (image->nX <= headcrop::kMinSide || image->nY <= headcrop::kMinSide ||
      !headcrop::FitPicture(area, image->nX, image->nY, pic, sel)) {
    Bubble(m_hWnd, u"打开的图片尺寸太小，请重新选择一张图片");
    return false;
  }
  m_picPath = path;
  m_rcPic = pic;
  m_rcSelect = sel;
  if (m_pCrop) {
    // The floating control is placed relative to the table, while m_rcPic stays in window
    // coordinates: an area starting at 20 and a picture at 70 give an offset of 50.
    m_pCrop->SetFixedXY(SIZE{pic.left - area.left, pic.top - area.top});
    m_pCrop->SetFixedWidth(pic.right - pic.left);
    m_pCrop->SetFixedHeight(pic.bottom - pic.top);
    m_pCrop->SetBkImage(FilePart(path).c_str());
    m_pCrop->m_rcPic = pic;
    m_pCrop->m_rcSelect = sel;
    m_pCrop->SetVisible(true);
    m_pCrop->Invalidate();
  }
  m_mode = kModeCrop;
  SetPreviewHeadIcon();
  return true;
}

// which runs from 1 for the most recent head to 3 and also indexes m_pPast after subtracting one.
void CChooseUserHeadDlg::ChooseRecent(int which) {
  const std::u16string entry = GetRecent(which);
  if (entry.empty()) {
    if (m_pPast[which - 1]) m_pPast[which - 1]->SetVisible(false);
    return;
  }
  if (IsUrlEntry(entry)) {
    // m_iconId keeps its old value here; the URL takes precedence wherever both are present.
    m_headUrl = entry;
  } else {
    m_iconId = static_cast<std::uint16_t>(std::stoi(std::string(entry.begin(), entry.end())));
    m_headUrl.clear();
  }
  // Makes Apply go through ApplyShown, which sends the URL if there is one and the icon otherwise.
  m_mode = kModeShown;
  SetPreviewHeadIcon();
}

void CChooseUserHeadDlg::Notify(TNotifyUI& msg) {
  if (msg.sType == u"click" && msg.pSender) {
    const CDuiString name = msg.pSender->GetName();
    if (name == u"btn_close" || name == u"btn_cancel") {
      Close();
    } else if (name == u"btn_min") {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == u"opt_system_head") {
      ShowPage(m_pSystemPage);
    } else if (name == u"opt_game_head") {
      ShowPage(m_pGamePage);
    } else if (name == u"opt_user_define_head") {
      ShowPage(m_pUserDefinePage);
    } else if (name == u"opt_head_class_1" || name == u"opt_head_class_2") {
      // Changing the class refills the grid without touching the chosen head or the mode.
      AddSystemHead(name == u"opt_head_class_1" ? 1 : 2);
    } else if (msg.pSender->GetKindCode() == kIconOptionKind) {
      m_iconId = static_cast<std::uint16_t>(msg.pSender->GetTag());
      // A leftover URL would outrank the icon in the preview.
      m_headUrl.clear();
      m_mode = kModeIcon;
      SetPreviewHeadIcon();
    } else if (msg.pSender == m_pPast[0] || msg.pSender == m_pPast[1] || msg.pSender == m_pPast[2]) {
      ChooseRecent(msg.pSender == m_pPast[0] ? 1 : msg.pSender == m_pPast[1] ? 2 : 3);
    } else if (name == u"btn_local_pic") {
      if (ShowUserEditScene() && m_pApply) m_pApply->SetEnabled(true);
    } else if (name == u"btn_apply") {
      Apply();
    } else if (name == u"btn_ok") {
      // The window closes whatever Apply returns.
      Apply();
      Close();
    }
  }
  CIMWindowBase::Notify(msg);
}

// Adds the owner's ids to the request and sends it. Returns 1 if the send call reports success,
// and 0 if it fails, the owner is unknown or the head would not change. unchanged is a plain
// function pointer, so the lambdas passed in cannot capture; the values they compare against
// travel in choice.
int CChooseUserHeadDlg::SendHeadChange(ProtoValue request, bool (*unchanged)(const std::u16string&, std::uint16_t,
                                                                              const ChooseHead&),
                                         const ChooseHead& choice) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  IMMain& im = IMMain::Instance();
  if (m_kind == kSelf) {
    const user_info* me = data.GetSelfInfo();
    if (!me || unchanged(me->strIconFile, me->ui16IconId, choice)) return 0;
    return im.ModifySelfInfo(request) ? 1 : 0;
  }
  if (m_kind == kGroup) {
    const group_info* group = data.GetGroupInfo(m_id);
    if (!group || unchanged(group->strIconFile, group->ui16IconId, choice)) return 0;
    request[u"ui32GrpId"] = static_cast<unsigned int>(m_id);
    return im.ModifyGroup(request) ? 1 : 0;
  }
  if (m_kind == kFaction) {
    const fac_group_info* faction = data.GetFacGroupInfo(m_id);
    if (!faction || unchanged(faction->strIconFile, faction->ui16IconId, choice)) return 0;
    // Faction requests carry three ids looked up from the local one; without that record nothing
    // is sent.
    const auto key = CKeyUidDB::Instance().GetDataByLocalId(m_id);
    if (!key) return 0;
    request[u"ui32GameId"] = static_cast<unsigned int>(key->ui32GameId);
    request[u"ui32ServId"] = static_cast<unsigned int>(key->ui32ServId);
    request[u"ui32FacId"] = static_cast<unsigned int>(key->ui32FacId);
    return im.ModifyFactionHead(request) ? 1 : 0;
  }
  return 0;
}

int CChooseUserHeadDlg::ApplyIcon() {
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui16IconId"] = static_cast<int>(m_iconId);
  // The URL is emptied along with setting the icon, since a remaining URL would still take
  // precedence.
  request[u"strIconFile"] = u"";
  // Nothing to send when the owner already shows this built-in icon.
  auto unchanged = [](const std::u16string& url, std::uint16_t icon, const ChooseHead& c) {
    // An owner with icon 258 and a URL who picks 258 does count as changed: the URL has to go.
    return url.empty() && icon == c.iconId;
  };
  return SendHeadChange(request, unchanged, ChooseHead{m_iconId, {}});
}

int CChooseUserHeadDlg::ApplyShown() {
  // Only the own head applies a shown head; a group's or faction's stays.
  if (m_kind != kSelf) return 0;
  if (m_headUrl.empty()) return ApplyIcon();
  return ApplyUrl(m_headUrl);
}

int CChooseUserHeadDlg::ApplyUrl(const std::u16string& url) {
  ProtoValue request(ProtoValue::ObjectType);
  request[u"strIconFile"] = url;
  auto unchanged = [](const std::u16string& current, std::uint16_t, const ChooseHead& c) { return current == c.url; };
  // The icon id 0 is a filler; the comparison above looks at the URL alone.
  return SendHeadChange(request, unchanged, ChooseHead{0, url});
}

// Returns 1 if a change request was sent successfully. Starting an upload counts as 0, because the
// head has not changed at that point.
int CChooseUserHeadDlg::Apply() {
  std::u16string previous;
  if (m_kind == kSelf) {
    // Taken before anything is sent, so the history receives the head being replaced and not the
    // new one. It is stored as a URL or as a decimal icon id, the two forms CleanHeadEntry
    // accepts.
    if (const user_info* me = CIMDataMgr::Instance().GetSelfInfo())
      previous = !me->strIconFile.empty() ? me->strIconFile : Decimal(me->ui16IconId);
    m_previousHead = previous;
  }
  int result = 0;
  if (m_mode == kModeIcon)
    result = ApplyIcon();
  else if (m_mode == kModeShown)
    result = ApplyShown();
  else if (m_mode == kModeCrop)
    result = SaveSelectImage();
  // Disabled after success and failure alike; the next choice that refreshes the preview enables
  // it again.
  if (m_pApply) m_pApply->SetEnabled(false);
  if (m_kind == kSelf && result) RememberPreviousHead(m_previousHead);
  return result;
}

void CChooseUserHeadDlg::RememberPreviousHead(const std::u16string& previous) {
  // Shifted from the oldest end, as the reverse order would copy one entry into all three. With
  // 300, 301, 302 as first to third and 258 replaced, the stored text is "301;300;258". Duplicates
  // are not removed.
  m_recent3 = m_recent2;
  m_recent2 = m_recent1;
  m_recent1 = previous;
  CIMSysCfgMgr& settings = CIMSysCfgMgr::Instance();
  settings.SetValue(kSysCfgRecentHeads, ProtoValue(m_recent3 + u";" + m_recent2 + u";" + m_recent1), true);
  settings.UpdateServer();
  // Reads the setting back, so the buttons show what was stored, after the usual cleaning.
  PreviewPastHead();
}

// Copies the selected square out of the full-size picture into a new bitmap that the caller must
// delete. Returns null if no picture is loaded, the square is empty or the bitmap cannot be
// created.
HBITMAP CChooseUserHeadDlg::GetSelectBitMap() {
  const TImageInfo* image = m_picPath.empty() ? nullptr : m_PaintManager.AddImage(m_picPath.c_str());
  if (!image || !image->hBitmap) return nullptr;
  RECT src = headcrop::SourceSquare(m_rcSelect, m_rcPic, image->nX, image->nY);
  src.right = std::min<LONG>(src.right, image->nX);
  src.bottom = std::min<LONG>(src.bottom, image->nY);
  const int w = src.right - src.left, h = src.bottom - src.top;
  if (w <= 0 || h <= 0 || src.left < 0 || src.top < 0) return nullptr;
  HBITMAP out = CRenderEngine::CreateARGB32Bitmap(w, h);
  if (!out) return nullptr;
  panelora::CopyBitmapArea(image->hBitmap, src.left, src.top, w, h, out);
  return out;
}

std::u16string CChooseUserHeadDlg::CropFileName(const std::string& png) {
  // Named after the MD5 of the file's bytes: the same crop gets the same name again, which lets
  // SaveSelectImage find a URL already known for it.
  CMd5 md5(png);
  return CodeConversion::Base64EncodeEx(md5.raw_digest()) + u".png";
}

int CChooseUserHeadDlg::SaveSelectImage() {
  HBITMAP crop = GetSelectBitMap();
  if (!crop) return 0;
  CxImage image;
  const bool made = image.CreateFromHBITMAP(crop, nullptr, true);
  // Freed before the result is checked, so none of the early returns below leaks it.
  CRenderEngine::DeleteBitmap(crop);
  std::vector<BYTE> png;
  // Whatever the size of the square, the saved head is 100x100.
  if (!made || !image.Resample(kCropSide, kCropSide, 1) || !image.Encode(png, CXIMAGE_FORMAT_PNG)) return 0;
  const std::u16string name = CropFileName(std::string(png.begin(), png.end()));
  CTVPathMgr& paths = CTVPathMgr::Instance();
  const std::u16string folder = m_kind == kGroup     ? paths.GetGroupHeadPath()
                                : m_kind == kFaction ? paths.GetFactionHeadPath()
                                                     : paths.GetUserHeadPath();
  const std::u16string path = m_kind == kGroup     ? paths.GetGroupHeadPath(name)
                              : m_kind == kFaction ? paths.GetFactionHeadPath(name)
                                                   : paths.GetUserHeadPath(name);
  CommonUtils::CreateDir(folder);
  if (!WriteBytes(path, png)) return 0;
  // If this image already has a URL, the change can be requested right away and the upload is
  // skipped.
  const std::u16string url = CImageDB::Instance().GetUrlByName(name);
  if (!url.empty()) return ApplyUrl(url);
  const unsigned int uploadKind = m_kind == kGroup ? kUploadGroup : m_kind == kFaction ? kUploadFaction : kUploadSelf;
  IMMain::Instance().UploadImg(path, static_cast<std::uint8_t>(m_kind), m_kind == kSelf ? 0 : m_id, uploadKind,
                               ProtoValue());
  // The upload has merely been handed over, so Apply must not yet record the previous head as
  // replaced.
  return 0;
}

void CChooseUserHeadDlg::SetCursorFor(int handle) {
  // The four-way arrow remains for the interior, which moves the square as a whole.
  LPCWSTR shape = IDC_SIZEALL;
  switch (handle) {
    case headcrop::kTopLeft:
    case headcrop::kBottomRight: shape = IDC_SIZENWSE; break;
    case headcrop::kTopRight:
    case headcrop::kBottomLeft: shape = IDC_SIZENESW; break;
    case headcrop::kLeft:
    case headcrop::kRight: shape = IDC_SIZEWE; break;
    case headcrop::kTop:
    case headcrop::kBottom: shape = IDC_SIZENS; break;
    default: break;
  }
  ::SetCursor(LoadCursorW(nullptr, shape));
}

bool CChooseUserHeadDlg::OnCropMouse(UINT uMsg, POINT pt) {
  switch (uMsg) {
    case WM_LBUTTONDOWN: {
      const int handle = headcrop::HitHandle(m_rcSelect, pt);
      // A press outside the square starts no drag. Before a picture is opened the square is empty,
      // so no press can hit it.
      if (handle < 0) return false;
      m_handle = handle;
      SetCursorFor(handle);
      m_lastPoint = pt;
      // Fixed for the whole drag; see DragSquare.
      m_dragCentre = POINT{(m_rcSelect.left + m_rcSelect.right) / 2, (m_rcSelect.top + m_rcSelect.bottom) / 2};
      m_bDragging = true;
      return true;
    }
    case WM_LBUTTONUP: m_bDragging = false; return false;
    case WM_MOUSEMOVE: {
      // Without a button held, moving merely updates the cursor over the square.
      if (!m_bDragging) {
        const int handle = headcrop::HitHandle(m_rcSelect, pt);
        if (handle >= 0) SetCursorFor(handle);
        return false;
      }
      m_rcSelect = headcrop::DragSquare(m_rcSelect, m_rcPic, m_handle, pt.x - m_lastPoint.x,
                                        pt.y - m_lastPoint.y, m_dragCentre);
      // The control paints from its own copy, so it has to be updated before the Invalidate below.
      if (m_pCrop) m_pCrop->m_rcSelect = m_rcSelect;
      // Steps are differences between successive points; leaving the old point in place would
      // apply the same distance again on the next move.
      m_lastPoint = pt;
      // An icon or recent head may have been chosen since the picture was opened; dragging the
      // square makes the crop the current choice again.
      m_mode = kModeCrop;
      SetPreviewHeadIcon();
      if (m_pCrop) m_pCrop->Invalidate();
      return true;
    }
    default: return false;
  }
}

LRESULT CChooseUserHeadDlg::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // Mouse input reaches the crop code only while its page is visible. The result of OnCropMouse is
  // not used: the base class receives every message, including those that moved the square.
  if (m_pUserDefinePage && m_pUserDefinePage->IsVisible() &&
      (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONUP || uMsg == WM_MOUSEMOVE))
    OnCropMouse(uMsg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  return CIMWindowBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}
