#include "dialogs/PaneloraLibAgent.h"

#include "dialogs/NotificationAlert.h"

template class CSingleton<CPaneloraLibAgent>;

void CPaneloraLibAgent::OpenUserChatDlg(std::uint32_t uid) {
  Raise(LIBSHARE_OPEN_USER_CHAT, u"ui32Uid", ProtoValue(uid));
}
void CPaneloraLibAgent::OpenGroupChatDlg(std::uint32_t groupId) {
  Raise(LIBSHARE_OPEN_GROUP_CHAT, u"ui32GrpId", ProtoValue(groupId));
}
void CPaneloraLibAgent::OpenTmpGroupChatDlg(std::uint32_t tmpGroupId) {
  Raise(LIBSHARE_OPEN_TMP_GROUP_CHAT, u"ui32TmpGrpId", ProtoValue(tmpGroupId));
}
void CPaneloraLibAgent::OpenFacGroupChatDlg(std::uint32_t facGroupId) {
  Raise(LIBSHARE_OPEN_FAC_GROUP_CHAT, u"ui32FacGrpId", ProtoValue(facGroupId));
}

void CPaneloraLibAgent::PopMsgDlg(CNotificationData* pData) {
  // A pointer does not fit 32 bits here: the whole address travels.
  Raise(LIBSHARE_POP_MSG_DLG, u"pData", ProtoValue(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pData))));
}

bool CPaneloraLibAgent::OnLibShareEvent(int, const ProtoValue&, ProtoValue&) { return false; }

void CPaneloraLibAgent::Raise(int code, const char16_t* key, const ProtoValue& value) {
  ProtoValue request(ProtoValue::ObjectType);
  request[key] = value;
  ProtoValue reply;
  CLibShareAgent::Instance().DoEvent(code, request, reply);
}
