#pragma once
// CPaneloraLibAgent: how the dialogs ask for chat windows. Chats belong to
// the outside chat library; the agent turns each wish into an event of the
// in-process library bus. The library registers the agent on the bus from
// load to unload.
//
// User-interface thread: the bus delivers synchronously on the caller's thread.

#include <cstdint>

#include "fundra/LibShareAgent.h"
#include "runtime/Singleton.h"

struct CNotificationData;

// Bus event codes and the one member of each request.
enum LibShareEvent : int {
  LIBSHARE_OPEN_USER_CHAT = 0,       // {"ui32Uid"}
  LIBSHARE_OPEN_GROUP_CHAT = 1,      // {"ui32GrpId"}
  LIBSHARE_OPEN_TMP_GROUP_CHAT = 2,  // {"ui32TmpGrpId"}
  LIBSHARE_OPEN_FAC_GROUP_CHAT = 3,  // {"ui32FacGrpId"}
  // {"pData"}: the address of an alert-queue entry as an unsigned 64-bit
  // number. The receiver may use it only while it is an entry of
  // CNotificationAlert::GetMsgList, and only during the call.
  LIBSHARE_POP_MSG_DLG = 4,
};

class CPaneloraLibAgent : public ILibShareListener, public CSingleton<CPaneloraLibAgent> {
 public:
  CPaneloraLibAgent(const CPaneloraLibAgent&) = delete;
  CPaneloraLibAgent& operator=(const CPaneloraLibAgent&) = delete;

  void OpenUserChatDlg(std::uint32_t uid);
  void OpenGroupChatDlg(std::uint32_t groupId);
  void OpenTmpGroupChatDlg(std::uint32_t tmpGroupId);
  void OpenFacGroupChatDlg(std::uint32_t facGroupId);
  void PopMsgDlg(CNotificationData* pData);

  // The library handles no bus event.
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue& reply) override;

 private:
  friend class CSingleton<CPaneloraLibAgent>;
  CPaneloraLibAgent() = default;
  ~CPaneloraLibAgent() = default;

  void Raise(int code, const char16_t* key, const ProtoValue& value);
};

extern template class CSingleton<CPaneloraLibAgent>;
