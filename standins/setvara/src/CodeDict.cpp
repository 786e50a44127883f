/*
 * Turns the client codes 101 to 104 into Chinese message texts and other codes into empty text.
 */
#include "setvara/CodeDict.h"

template class CSingleton<CodeDict>;

std::u16string CodeDict::GetClientString(int code) {
  switch (code) {
    case 101: return u"请输入帐号和密码！";
    case 102: return u"你的好友数量已达上限，无法再添加好友。";
    case 103: return u"对方拒绝了你的好友申请。";
    case 104: return u"对方的好友数量已达上限，无法添加为好友。";
    default: return std::u16string();
  }
}
