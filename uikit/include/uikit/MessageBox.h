#pragma once
// MessageBoxW: a kit window in the suite's look (title bar, icon, text and
// a right-aligned row of buttons sized so every button shows whole), modal
// to its owner, which takes no input until the box is answered. Enter
// answers the default button; Escape and the close box answer Cancel, or OK
// for a lone OK button, and are refused when the box has neither. The Help
// button sends WM_HELP to the owner and leaves the box open.
//
// A backend installed for tests answers instead of the window.
// User-interface thread.

#include <deque>
#include <vector>

#include "uikit/UIDefine.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11


// Returns the ID of the button chosen; 0 for a type it does not know (a
// button set above 6) or an answer that is not one of the box's buttons.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

namespace DuiLib {

// The buttons of a type in order (Help last when asked for); empty for an
// unknown set.
std::vector<int> MessageBoxButtons(UINT uType);

class IMessageBoxBackend {
 public:
  virtual ~IMessageBoxBackend() = default;
  virtual int Answer(HWND hOwner, const CDuiString& text, const CDuiString& caption, UINT uType) = 0;
};
// Installs a backend (borrowed; null restores the window); returns the previous.
IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend);

// For tests: installed while it lives, answers with the IDs queued in
// order, then with the box's default button; remembers every question.
class CScriptedMessageBox : public IMessageBoxBackend {
 public:
  struct Question {
    HWND hOwner;
    CDuiString text;
    CDuiString caption;
    UINT uType;
  };
  CScriptedMessageBox();
  ~CScriptedMessageBox() override;
  CScriptedMessageBox(const CScriptedMessageBox&) = delete;
  CScriptedMessageBox& operator=(const CScriptedMessageBox&) = delete;

  void Queue(int id) { m_answers.push_back(id); }
  const std::vector<Question>& Questions() const { return m_questions; }
  int Answer(HWND hOwner, const CDuiString& text, const CDuiString& caption, UINT uType) override;

 private:
  std::deque<int> m_answers;
  std::vector<Question> m_questions;
  IMessageBoxBackend* m_previous;
};

}  // namespace DuiLib
