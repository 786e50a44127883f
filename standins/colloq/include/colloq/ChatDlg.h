#pragma once
// CChatDlg: one conversation's window. The history is a read-only message
// display (a bubble and head per message, own messages on the right); the
// input is an editable chat control whose content goes out as the sending
// JSON and its summary on Enter or the send button. The friend chat is this
// class; group, discussion and faction chats are CGroupChatDlg.
//
// Made and tracked by CChatDlgMap; deletes itself. User-interface thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialogs/IMWindowBase.h"
#include "messra/IMDefine.h"
#include "richedit/ContentBase.h"

namespace Json {
class Value;
}

class CRichEditExUI;
struct im_message;
namespace DuiLib {
class CLabelUI;
class CButtonUI;
}  // namespace DuiLib

class CChatDlg : public CIMWindowBase, public IMEventListener {
 public:
  CChatDlg(int kind, std::uint32_t id);
  ~CChatDlg() override;

  int GetKind() const { return m_kind; }
  std::uint32_t GetId() const { return m_id; }

  // Shows a message of this conversation (received, or own from elsewhere).
  void ShowMessage(const im_message& message);
  // Sends what the input holds; false when nothing went (empty, offline,
  // refused at once).
  bool SendInput();
  // Sends a failed message again (its resend button).
  bool Resend(int msgKey);
  // Shows the latest messages: the message store's, else the server
  // archive's.
  void LoadHistory();

  CRichEditExUI* GetHistory() const { return m_pHistory; }
  CRichEditExUI* GetInput() const { return m_pInput; }
  // Delivery state of a shown own message: 0 handed to the server, 1 its
  // pictures going up, 2 failed or refused (even after it was handed over);
  // -1 unknown.
  int GetSendState(int msgKey) const;
  int LastMsgKey() const { return m_nextKey - 1; }

  LPCTSTR GetWindowClassName() const override { return u"ColloqChatDlg"; }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitIMWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;
  void OnFinalMessage(HWND hWnd) override;
  // Enter in the input sends; Ctrl+Enter is left to the input as a new line.
  LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 protected:
  // The header: name, signature or notice, presence.
  virtual void UpdateHeader();
  // The sender's name line above a received message; empty for none.
  virtual std::u16string SenderName(const im_message& message);
  std::u16string HeadImageOf(std::uint32_t uid);
  // Sends the message of `msgKey` as it stands; false when refused at once.
  bool SendContent(int msgKey);
  // Where pictures sent and received are kept, under their digest names.
  static std::u16string ImageFolder();

  int m_kind;
  std::uint32_t m_id;
  DuiLib::CLabelUI* m_pName = nullptr;  // "lbl_name"
  DuiLib::CLabelUI* m_pSign = nullptr;  // "lbl_sign"
  DuiLib::CLabelUI* m_pState = nullptr;  // "lbl_state"
  DuiLib::CControlUI* m_pHead = nullptr;  // "btn_head"
  CRichEditExUI* m_pHistory = nullptr;  // "re_history"
  CRichEditExUI* m_pInput = nullptr;    // "re_input"

 private:
  struct Sent {
    std::u16string text;
    std::u16string json;                 // empty until the pictures are up
    std::shared_ptr<Json::Value> value;  // the content, for the pictures' addresses
    std::vector<std::u16string> pictures;  // stored copies, in content order; "" not stored yet
    std::vector<std::u16string> originals;  // where each came from, to store it again
    std::vector<std::u16string> urls;
    std::size_t waiting = 0;
    unsigned int round = 0;  // answers of an earlier attempt are ignored
    std::string sentId;      // what the IM library sent it as, for a late refusal
  };
  // Puts the message's pictures up; the message goes when all are.
  bool StartUploads(int msgKey);
  // Stores the pictures whose copy is missing again from where they came,
  // under their digest now.
  void StorePictures(Sent& out);
  // The history's pictures showing `file`: now showing `shown` when good,
  // else failed.
  void UpdatePictures(const std::u16string& file, const std::u16string& shown, bool good);
  void OnUploaded(const ProtoValue& data, unsigned int result);
  void OnDownloaded(const ProtoValue& data, unsigned int result);
  void MarkFailed(int msgKey);
  void OnRefused(const ProtoValue& data);
  // Fetches the received pictures that are not here yet.
  // The pictures whose address was refused, to be marked failed once shown.
  std::vector<std::u16string> FetchPictures(ContentList& items, const std::vector<std::u16string>& urls);
  // Writes a message into the history at `at`, -1 for its end; returns
  // the position after it.
  int WriteMessage(ContentList items, std::uint32_t sender, bool own, std::uint32_t time, int msgKey,
                   const std::u16string& nameLine, int at = -1);
  // Puts `items` into the history at `at`; returns the positions they took.
  int PutContent(int at, ContentList& items);
  void AppendNotice(const std::u16string& text);
  // Shows a message below everything shown, or one of the opening history
  // below the history shown and above what came live.
  void ShowNow(const im_message& message, bool history);
  // Records the message as shown; false when it was already.
  bool MarkShown(const im_message& message, bool own);
  // Gives the emotions shown in `edit` whose frames this window lacks their
  // frames, and redraws them.
  void ShowEmotions(CRichEditExUI* edit);

  int m_nextKey = 1;
  std::map<int, Sent> m_sent;  // own messages shown, by key
  std::map<int, int> m_state;  // delivery state of own messages, by key
  // Archive ids already shown. A tree, not a hash: growing a hash of
  // thousands of ids rehashes them all in one go, a stall in a burst.
  std::set<std::string> m_shownIds;
  std::set<std::string> m_sentIds;  // ids own messages shown went with
  std::set<std::u16string> m_fetching;  // pictures coming down
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // guards late history answers
  int m_historyEnd = 0;  // where the opening history ends: what came live stands below
};
