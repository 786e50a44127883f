/*
 * Checks how the agent turns its calls into events on the share bus. The fixture puts a recording
 * listener on the bus for each test, the agent is called, and the recorded code and request are
 * compared. An alert entry crosses the bus as a number holding its address, so it must still be in
 * the queue when the receiver looks it up. The last test uses no fixture, so it adds no listener.
 */
#include "dialogs/PaneloraLibAgent.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/NotificationAlert.h"
#include "fundra/LibShareAgent.h"

namespace {

// Stands where the chat library listens on the bus.
class RecordingListener : public ILibShareListener {
 public:
  // Returning true marks the event as handled; the reply is left untouched.
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue&) override {
    events.push_back({code, request});
    return true;
  }
  struct Event {
    int code;
    ProtoValue request;
  };
  std::vector<Event> events;
};

class LibAgentTest : public ::testing::Test {
 protected:
  void SetUp() override { CLibShareAgent::Instance().AddListener(&chat); }
  // The bus is shared by the process and `chat` dies with the fixture, so it has to come off here.
  void TearDown() override { CLibShareAgent::Instance().RemoveListener(&chat); }

  RecordingListener chat;
  CPaneloraLibAgent& agent = CPaneloraLibAgent::Instance();
};

TEST_F(LibAgentTest, EachOpenRaisesItsCodeWithItsOneKey) {
  struct Row {
    std::function<void()> call;
    int code;
    const char16_t* key;
    std::uint64_t value;
  };
  const Row rows[] = {
      {[&] { agent.OpenUserChatDlg(10001); }, 0, u"ui32Uid", 10001},
      {[&] { agent.OpenGroupChatDlg(20002); }, 1, u"ui32GrpId", 20002},
      {[&] { agent.OpenTmpGroupChatDlg(30003); }, 2, u"ui32TmpGrpId", 30003},
      {[&] { agent.OpenFacGroupChatDlg(0xFFFFFFFFu); }, 3, u"ui32FacGrpId", 0xFFFFFFFFu},
      {[&] { agent.OpenUserChatDlg(0); }, 0, u"ui32Uid", 0},  // sent unchanged
  };
  for (const Row& row : rows) {
    // Emptied for each row, so a size of 1 proves that one call raises one event.
    chat.events.clear();
    row.call();
    ASSERT_EQ(chat.events.size(), 1u) << "code " << row.code;
    const ProtoValue& req = chat.events[0].request;
    EXPECT_EQ(chat.events[0].code, row.code);
    EXPECT_EQ(req.size(), 1u);
    // Fatal, so the value is not read from a request that lacks the key.
    ASSERT_TRUE(req.has_member(row.key)) << "code " << row.code;
    EXPECT_EQ(req[row.key].integer(), row.value);
  }
}

TEST_F(LibAgentTest, AnAlertTravelsAsItsWholeAddress) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  alerts.AddFriendMsgAlert(4242, ProtoValue(u"hi"));
  // With false the entry stays in the queue, which goes on owning it.
  CNotificationData* entry = alerts.GetMsg(ALERT_FRIEND_MSG, 4242, false);
  ASSERT_NE(entry, nullptr);
  agent.PopMsgDlg(entry);
  ASSERT_EQ(chat.events.size(), 1u);
  EXPECT_EQ(chat.events[0].code, 4);
  const std::uint64_t address = chat.events[0].request[u"pData"].integer();
  EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(entry));
  // The receiver finds it among the queue's entries before it uses it.
  bool listed = false;
  for (CNotificationData* d : alerts.GetMsgList()) listed |= reinterpret_cast<std::uintptr_t>(d) == address;
  EXPECT_TRUE(listed);
  // Comes last because it ends the entry that the address points to.
  alerts.Clear();
}

TEST(LibAgentAlone, WithNoReceiverTheOpensReturnQuietly) {
  CPaneloraLibAgent& agent = CPaneloraLibAgent::Instance();
  agent.OpenUserChatDlg(1);
  agent.OpenGroupChatDlg(1);
  agent.OpenTmpGroupChatDlg(1);
  agent.OpenFacGroupChatDlg(1);
  // A null alert is accepted as well.
  agent.PopMsgDlg(nullptr);
  ProtoValue reply;
  EXPECT_FALSE(agent.OnLibShareEvent(0, ProtoValue(ProtoValue::ObjectType), reply)) << "handles no bus event";
}

}  // namespace
