#pragma once
// Pieces every contact list shares: the head-shake phase, the unread badge's
// text, the ignore button, the message time and the head image strings.

#include <cstdint>
#include <string>

#include "uikit/ButtonUI.h"
#include "uikit/ExpandListUI.h"
#include "uikit/UIDefine.h"

namespace listcommon {

// Shake states drawn on each tick: 0, 2, 0, 1, 0, 2, ...
class ShakePhase {
 public:
  int Current() const { return m_state; }
  void Advance() {
    const int next = m_state != 0 ? 0 : (m_previous == 1 ? 2 : 1);
    m_previous = m_state;
    m_state = next;
  }
  void Skip(unsigned steps) {
    for (steps %= 4; steps > 0; --steps) Advance();  // the states repeat every four
  }

 private:
  int m_state = 0;
  int m_previous = 1;
};

constexpr unsigned kShakeTimerId = 0;
constexpr unsigned kShakeMs = 250;

// The 250 ms shake timer of a list control and the phase it drives. While
// the list's window is hidden nobody sees a head shake, so the timer sleeps;
// shown again, the phase catches up with the steps it slept through and the
// timer wakes on the rhythm it had, so what shows is what would have shown.
class ShakeTimer {
 public:
  // Starts the timer unless it runs (asleep while the window is hidden).
  void Start(DuiLib::CControlUI* list);
  void Stop(DuiLib::CControlUI* list);
  // A tick of this timer on this list; keeps the rhythm.
  bool TakeTick(const DuiLib::TNotifyUI& msg, DuiLib::CControlUI* list);
  // The window was hidden or shown. True when steps passed while it was
  // hidden: the phase stands at the last of them, for the list to show.
  bool SetWindowShown(DuiLib::CControlUI* list, bool shown);
  bool IsAwake() const { return m_armed; }
  ShakePhase phase;

 private:
  bool Arm(DuiLib::CControlUI* list, unsigned ms);

  bool m_on = false;           // heads shake, whether or not the timer is armed
  bool m_armed = false;
  bool m_hidden = false;       // the window is hidden: the timer sleeps
  bool m_realign = false;      // armed off the rhythm after a sleep
  unsigned long long m_nextStep = 0;  // GetTickCount64 of the next step
};

// Head and mark destinations of one shake state, large and small layout.
struct HeadRects {
  const char16_t* largeHead;
  const char16_t* largeMark;
  const char16_t* smallHead;
  const char16_t* smallMark;
};

// A row of a long list whose parts are built only when it is first laid out
// in the list's view, painted or asked for them: thousands of contacts can be
// listed while a few rows show.
class LazyRow : public DuiLib::CListContainerElementUI {
 public:
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  bool HasParts() const { return m_built; }
  // Builds the parts once the row is in a managed list; true when this call
  // built them.
  bool BuildPartsNow();
  // For accessors: builds the parts and asks for the layout they need.
  void EnsureParts() {
    if (BuildPartsNow()) NeedUpdate();
  }
  template <typename T>
  T* Part(T* const& part) {
    EnsureParts();
    return part;
  }
  // Joins a part as Add would, without asking the window for a layout: the
  // callers lay the row out themselves or ask for it.
  void Join(DuiLib::CControlUI* part);
  virtual void BuildParts() = 0;

 private:
  bool m_built = false;
};

// A row just selected takes the focus when nothing in its window has it
// while the window itself has the keyboard focus.
void FocusIfWindowIdle(DuiLib::CControlUI* row);

// The record a tree-list row's node points to; null for other controls.
template <typename T>
T* NodeData(DuiLib::CControlUI* control) {
  auto* row = control ? static_cast<DuiLib::CListContainerElementUI*>(control->GetInterface(u"ListContainerElement"))
                      : nullptr;
  if (!row || !row->GetNode()) return nullptr;
  return static_cast<T*>(row->GetNode()->GetData());
}

// -1, 0 or 1.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The count in decimal, capped at 99.
std::u16string BadgeText(int count);
extern const char16_t kBadgeImage[];

// The ignore button of a row: hidden until hover, its tag the row.
DuiLib::CButtonUI* MakeIgnoreButton(int kindCode, DuiLib::CControlUI* row);

// "%H:%N" for a time of today's local date, "%Y-%M-%D" otherwise.
std::u16string FormatMessageTime(std::uint32_t seconds);

// A path goes into "file='...'" only when it cannot end the quoted value.
bool IsSafeImagePath(const std::u16string& path);

// The user's receive setting of a group, discussion group or faction, which
// picks its mute mark: 0 normal (or no record), 1 no alert, 2 not received.
int RecvMode(int kind, std::uint32_t id);

// The width of a text in a paint manager's font, measured like the kit does.
int TextWidth(DuiLib::CControlUI* control, int font, const std::u16string& text);

}  // namespace listcommon
