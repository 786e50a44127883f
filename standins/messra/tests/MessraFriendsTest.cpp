/*
 * Exercises friends, presence, profiles, settings and searches end to end, with clients signed in
 * to a running test server. The usual path is to note a client's event position with Mark(), send
 * a request through main() or settings(), wait for the event recorded after that position, and
 * then compare the data held by the sender and by other sessions. Accounts are addressed by number
 * in requests and by name at login. Plain XMPP sessions stand beside the clients where a test must
 * send something the library itself would not. The last suite runs its own server with user search
 * turned off.
 */
#include "MessraSlowLink.h"
#include "MessraTestEnv.h"
#include "Xml.h"
#include "XmppSync.h"

namespace messratest {
namespace {

class MessraFriends : public ServerSuite {};

// Polls until the client knows the user and the test holds for it. A user not known yet counts as
// "not yet", so the test is never handed a null pointer, and the record is looked up afresh on
// each poll. Returns false when the time runs out.
bool UserIs(Client& c, std::uint32_t uid, const std::function<bool(const user_info&)>& test, int ms = kServerWaitMs) {
  return WaitUntil(
      [&] {
        const user_info* u = c.data().GetUserInfo(uid);
        return u && test(*u);
      },
      ms);
}

// Bob signs in first, so alice's arrival and each later change reach him as live presence.
TEST_F(MessraFriends, PresenceAndInvisibilityAsTheFriendSeesThem) {
  Client bob(server());
  ASSERT_TRUE(bob.LoginAndWait("bob", "bob-pw"));
  Client alice(server());
  ASSERT_TRUE(alice.LoginAndWait("alice", "alice-pw"));
  // Once this holds, bob has a record for alice, which the next line dereferences without a check.
  ASSERT_TRUE(UserIs(bob, 10001, [](const user_info& u) { return u.ui8State == IMSTATE_ONLINE; }));
  EXPECT_EQ(bob.data().GetUserInfo(10001)->strSign, u"hello");  // the signature rides on presence
  struct Case {
    std::uint8_t set;
    std::uint8_t seen;
  };
  // Only the invisible row differs between what alice sets and what bob sees. The last row brings
  // her back online, so the offline state checked after Logout is a real change and not left over
  // from an earlier row.
  for (const Case c : {Case{IMSTATE_BUSY, IMSTATE_BUSY}, Case{IMSTATE_AWAY, IMSTATE_AWAY},
                       Case{IMSTATE_GAMING, IMSTATE_GAMING}, Case{IMSTATE_INVISIBLE, IMSTATE_OFFLINE},
                       Case{IMSTATE_ONLINE, IMSTATE_ONLINE}}) {
    SCOPED_TRACE(static_cast<int>(c.set));
    // Taken before the request, so that the self-info event of the previous row cannot satisfy
    // this row's wait.
    const std::size_t mark = alice.Mark();
    ASSERT_TRUE(alice.main().ModifyState(c.set));
    ASSERT_NE(alice.WaitFor(IMEVT_SELF_INFO_CHANGED, kServerWaitMs, mark), nullptr);
    EXPECT_EQ(alice.data().GetSelfInfo()->ui8State, c.set);
    EXPECT_TRUE(UserIs(bob, 10001, [&](const user_info& u) { return u.ui8State == c.seen; }));
    EXPECT_EQ(bob.data().IsShownOffline(10001), user_info::IsShownOffline(c.seen));
  }
  EXPECT_FALSE(alice.main().ModifyState(4));  // no such state
  // Signing out shows alice offline to bob.
  alice.main().Logout(3);
  EXPECT_TRUE(UserIs(bob, 10001, [](const user_info& u) { return u.ui8State == IMSTATE_OFFLINE; }));
}

// Each row sends one request from carol (10003) and checks the result event she gets back. The
// first two are answered by a signed-in person, the last two without anyone acting.
TEST_F(MessraFriends, RequestsAreAcceptedRefusedAndRefusedAutomatically) {
  Client carol(server());
  ASSERT_TRUE(carol.LoginAndWait("carol smith", "carol-pw"));
  Client grace(server());
  ASSERT_TRUE(grace.LoginAndWait("grace", "grace-pw"));
  Client heidi(server());
  ASSERT_TRUE(heidi.LoginAndWait("heidi", "heidi-pw"));
  Client dave(server());
  ASSERT_TRUE(dave.LoginAndWait("dave", "dave-pw"));

  struct Case {
    const char* name;
    std::uint32_t to;
    Client* peer;  // answers when set
    int reply;     // 0 accept, 1 refuse
    // The result code carol must receive: 0 accepted, 1 refused by the person, 4 refused by the
    // setting, 5 no user with that number.
    unsigned int code;
  };
  // The reply of -1 is a filler: it is read only when a peer is set, so it is never cast to
  // unsigned and sent.
  const std::vector<Case> cases = {
      {"accepted", 10007, &grace, 0, 0},
      {"refused", 10008, &heidi, 1, 1},
      {"refused by setting 258", 10004, nullptr, -1, 4},
      {"no such user", 99999, nullptr, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share carol's event record; without a mark the result of the first row would be
    // found again by the second.
    const std::size_t mark = carol.Mark();
    ProtoValue apply(ProtoValue::ObjectType);
    apply[u"ui32Uid"] = c.to;
    apply[u"strApplyInfo"] = u"我是卡罗尔";
    apply[u"ui32GameId"] = 7u;
    ASSERT_TRUE(carol.main().AddFriendApply(apply));
    if (c.peer) {
      // Grace and heidi are each asked in one row only, so this wait needs no mark.
      const Event* got = c.peer->WaitFor(IMEVT_FRIEND_APPLY_RECEIVED);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->data[u"ui32Uid"].integer(), 10003u);
      EXPECT_EQ(got->data[u"strApplyInfo"].string(), u"我是卡罗尔");
      EXPECT_EQ(got->data[u"ui32GameId"].integer(), 7u);
      EXPECT_EQ(got->data[u"strNick"].string(), u"Carol");
      ProtoValue reply(ProtoValue::ObjectType);
      // Both the received request and the reply name the requester, carol. The result event below
      // names the other side, the user she asked.
      reply[u"ui32Uid"] = 10003u;
      reply[u"ui8Reply"] = static_cast<unsigned int>(c.reply);
      reply[u"ui32FgId"] = 105u;  // grace's "Guild"
      ASSERT_TRUE(c.peer->main().AddFriendReply(reply));
    }
    const Event* result = carol.WaitFor(IMEVT_FRIEND_APPLY_RESULT, kServerWaitMs, mark);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->data[u"ui8Code"].integer(), c.code);
    EXPECT_EQ(result->data[u"ui32Uid"].integer(), c.to);
  }
  // The accepted request made both friends, each in the category they chose.
  EXPECT_TRUE(WaitUntil([&] { return carol.data().IsFriend(10007) && grace.data().IsFriend(10003); }));
  // FriendTypeWithIn gives null for a user who is in no category, so this has to stop the test
  // before the name is read.
  ASSERT_NE(grace.data().FriendTypeWithIn(10003), nullptr);
  EXPECT_EQ(grace.data().FriendTypeWithIn(10003)->strName, u"Guild");
  EXPECT_NE(grace.data().GetUserInfo(10003)->ui32FriTime, 0u);
  EXPECT_FALSE(carol.data().IsFriend(10008));
  EXPECT_FALSE(carol.data().IsFriend(10004));
}

// The changes are made at one session of judy's and checked at the other, which sent none of them
// and can only know them from the server.
TEST_F(MessraFriends, RemarkStarAndCategoryChangesReachTheOtherSession) {
  Client desk(server(), "pc");
  ASSERT_TRUE(desk.LoginAndWait("judy", "judy-pw"));
  Client laptop(server(), "laptop");
  ASSERT_TRUE(laptop.LoginAndWait("judy", "judy-pw"));
  ASSERT_TRUE(desk.data().m_bOnline);  // another resource does not sign the first out

  ProtoValue remark(ProtoValue::ObjectType);
  remark[u"ui32Uid"] = 10011u;
  remark[u"strRemark"] = u"老肯";
  ASSERT_TRUE(desk.main().ModifyFriendRemark(remark));
  // GetShowName prefers the remark to the nick, so it equals the new text only once the remark has
  // arrived.
  EXPECT_TRUE(UserIs(laptop, 10011, [](const user_info& u) { return u.GetShowName() == u"老肯"; }));

  ProtoValue star(ProtoValue::ObjectType);
  star[u"ui32Uid"] = 10011u;
  star[u"ui8StarFlag"] = 1u;
  ASSERT_TRUE(desk.main().SetFriendStarFlag(star));
  EXPECT_TRUE(UserIs(laptop, 10011, [](const user_info& u) { return u.HasFlag(1); }));
  EXPECT_EQ(laptop.data().GetUserInfo(10011)->strRemark, u"老肯");  // the star keeps the remark

  ProtoValue type(ProtoValue::ObjectType);
  type[u"strName"] = u"Old friends";
  std::size_t mark = desk.Mark();
  ASSERT_TRUE(desk.main().AddFriendType(type));
  const Event* added = desk.WaitFor(IMEVT_FRIEND_TYPE_CHANGED, kServerWaitMs, mark);
  ASSERT_NE(added, nullptr);
  // The event's p2 carries the new category's id. The test cannot know it beforehand, and the move
  // and the deletion below both need it.
  const auto fgId = static_cast<std::uint32_t>(added->p2);
  EXPECT_GT(fgId, kDefaultFriendType);
  ProtoValue move(ProtoValue::ObjectType);
  move[u"ui32Uid"] = 10011u;
  move[u"ui32FgId"] = fgId;
  ASSERT_TRUE(desk.main().MoveFriend(move));
  // The id and the name are checked together: the laptop must have learnt both the new category
  // and the friend's move into it.
  EXPECT_TRUE(WaitUntil([&] {
    const friend_type_info* t = laptop.data().FriendTypeWithIn(10011);
    return t && t->ui32FgId == fgId && t->strName == u"Old friends";
  }));
  EXPECT_TRUE(laptop.data().GetUserInfo(10011)->HasFlag(1));  // moving keeps the star

  // Deleting the category sends its friends back to the default one.
  ProtoValue del(ProtoValue::ObjectType);
  // The request names only the category, not the friends in it; moving judy's friend out is left
  // to the library.
  del[u"ui32FgId"] = fgId;
  ASSERT_TRUE(desk.main().DeleteFriendType(del));
  EXPECT_TRUE(WaitUntil([&] {
    const friend_type_info* t = laptop.data().FriendTypeWithIn(10011);
    return t && t->ui32FgId == kDefaultFriendType;
  }));
}

// One friend's remark, star and category as a session shows them.
struct FriendCard {
  std::u16string remark;
  bool star = false;
  std::uint32_t fgId = kDefaultFriendType;
  // Compares all three fields, so an edit that disturbs a field it was not meant to touch makes
  // the cards differ.
  bool operator==(const FriendCard&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. It must stay
// in FriendCard's namespace, or the card is printed as raw bytes.
void PrintTo(const FriendCard& c, std::ostream* os) {
  *os << "{" << CodeConversion::w2utf8(c.remark) << ", " << (c.star ? "star" : "no star") << ", " << c.fgId << "}";
}

// An unknown user, or one without a category, leaves the defaults standing. A friend that is not
// loaded therefore looks the same as one with no remark, no star and the default category.
FriendCard CardOf(Client& c, std::uint32_t uid) {
  FriendCard card;
  if (const user_info* u = c.data().GetUserInfo(uid)) {
    card.remark = u->strRemark;
    card.star = u->HasFlag(1);
  }
  if (const friend_type_info* t = c.data().FriendTypeWithIn(uid)) card.fgId = t->ui32FgId;
  return card;
}

// The friend card sends a remark as its edit loses focus, which the click on the star beside it
// causes: two edits of one friend leave back to back, and over a real link the second goes out long
// before the first is answered. Neither may undo the other, in any session.
TEST_F(MessraFriends, EditsOfOneFriendSentBackToBackKeepEachOther) {
  constexpr std::uint32_t kSam = 10019, kCrew = 103;
  SlowLink link(server().port(), std::chrono::milliseconds(150));
  ASSERT_NE(link.port(), 0);
  // Only desk goes through the delayed link, so its second edit leaves while the first is still
  // unanswered. The laptop connects directly and shows what the server made of them.
  Client desk(server(), "pc", link.Url(server().domain()));
  ASSERT_TRUE(desk.LoginAndWait("rita", "rita-pw"));
  Client laptop(server(), "laptop");
  ASSERT_TRUE(laptop.LoginAndWait("rita", "rita-pw"));

  enum Field { kRemark, kStar, kCategory };
  // Each request carries the friend's number and a single field. Keeping the other two fields as
  // they were is thus the library's work, which is what the test is about.
  auto send = [&](Field f, const FriendCard& to) {
    ProtoValue r(ProtoValue::ObjectType);
    r[u"ui32Uid"] = kSam;
    if (f == kRemark) {
      r[u"strRemark"] = to.remark;
      return desk.main().ModifyFriendRemark(r);
    }
    if (f == kStar) {
      r[u"ui8StarFlag"] = to.star ? 1u : 0u;
      return desk.main().SetFriendStarFlag(r);
    }
    r[u"ui32FgId"] = to.fgId;
    return desk.main().MoveFriend(r);
  };
  // Looks at one field only, so a wait for one edit does not depend on whether the others
  // survived.
  auto sameIn = [](Field f, const FriendCard& a, const FriendCard& b) {
    return f == kRemark ? a.remark == b.remark : f == kStar ? a.star == b.star : a.fgId == b.fgId;
  };
  // Brings the friend to `to` one edit at a time, each waited for.
  auto settle = [&](const FriendCard& to) {
    for (Field f : {kRemark, kStar, kCategory}) {
      // After a row that passed, everything matches and nothing is sent: the second row begins
      // with the remark 小山 and the star that the first one ended with. After a failed row this
      // repairs just what differs.
      if (sameIn(f, CardOf(desk, kSam), to)) continue;
      // A fatal assertion in a lambda leaves only the lambda, which is why the caller wraps settle
      // in ASSERT_NO_FATAL_FAILURE.
      ASSERT_TRUE(send(f, to));
      ASSERT_TRUE(WaitUntil([&] { return sameIn(f, CardOf(desk, kSam), to); }));
    }
  };
  struct Case {
    const char* name;
    FriendCard before;
    std::vector<Field> edits;  // each sets its field to what `after` holds, all sent at once
    FriendCard after;
  };
  // Each case changes every field it edits, so the last one showing means all were answered. Each
  // starts where the one before ended, unless that one failed.
  const std::vector<Case> cases = {
      {"remark then star", {u"", false, kDefaultFriendType}, {kRemark, kStar}, {u"小山", true, kDefaultFriendType}},
      {"star then remark", {u"小山", true, kDefaultFriendType}, {kStar, kRemark}, {u"山哥", false, kDefaultFriendType}},
      {"category then remark", {u"山哥", false, kDefaultFriendType}, {kCategory, kRemark}, {u"老山", false, kCrew}},
      {"star then category", {u"老山", false, kCrew}, {kStar, kCategory}, {u"老山", true, kDefaultFriendType}},
      {"remark, star and category", {u"老山", true, kDefaultFriendType}, {kRemark, kStar, kCategory},
       {u"阿山", false, kCrew}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(settle(c.before));
    const std::size_t mark = desk.Mark();
    // There must be no wait between these sends; waiting for an answer would remove the overlap
    // being tested.
    for (Field f : c.edits) ASSERT_TRUE(send(f, c.after));
    for (Client* seen : {&laptop, &desk}) {
      // Waits for the last edit alone and then compares the whole card. In "remark then star" the
      // star turning on ends the wait, and the next line fails if the star's request put the old
      // blank remark back.
      EXPECT_TRUE(WaitUntil([&] { return sameIn(c.edits.back(), CardOf(*seen, kSam), c.after); }));
      EXPECT_EQ(CardOf(*seen, kSam), c.after);
    }
    // A timeout of 0 only looks through the events already recorded since the mark. No edit may
    // have been reported as failed.
    EXPECT_EQ(desk.WaitFor(IMEVT_OPERATION_FAILED, 0, mark), nullptr);
    // A fresh login gets its card from what the server stored, so this catches edits that look
    // right only in the memory of the running sessions.
    Client later(server(), "later");
    ASSERT_TRUE(later.LoginAndWait("rita", "rita-pw"));
    EXPECT_EQ(CardOf(later, kSam), c.after);
  }
}

// One side deletes, and both sides must drop the friendship, each with an event of its own.
TEST_F(MessraFriends, DeletingAFriendRemovesItOnBothSides) {
  Client erin(server());
  ASSERT_TRUE(erin.LoginAndWait("erin", "erin-pw"));
  Client frank(server());
  ASSERT_TRUE(frank.LoginAndWait("frank", "frank-pw"));
  // Without this precondition the IsFriend checks at the end would pass even if the deletion did
  // nothing.
  ASSERT_TRUE(erin.data().IsFriend(10006));
  ProtoValue del(ProtoValue::ObjectType);
  del[u"ui32Uid"] = 10006u;
  // Both marks are taken before the request, since frank's event may arrive while erin's is still
  // being waited for.
  const std::size_t erinMark = erin.Mark(), frankMark = frank.Mark();
  ASSERT_TRUE(erin.main().DeleteFriend(del));
  const Event* gone = erin.WaitFor(IMEVT_FRIEND_REMOVED, kServerWaitMs, erinMark);
  ASSERT_NE(gone, nullptr);
  // p2 names the friend who was lost, so it differs by side: 10006 (frank) at erin, 10005 (erin)
  // at frank.
  EXPECT_EQ(gone->p2, 10006);
  EXPECT_FALSE(erin.data().IsFriend(10006));
  // The friend must also be gone from the category lists, not merely fail the IsFriend test.
  EXPECT_EQ(erin.data().FriendTypeWithIn(10006), nullptr);
  const Event* goneThere = frank.WaitFor(IMEVT_FRIEND_REMOVED, kServerWaitMs, frankMark);
  ASSERT_NE(goneThere, nullptr);
  EXPECT_EQ(goneThere->p2, 10005);
  EXPECT_FALSE(frank.data().IsFriend(10005));
}

TEST_F(MessraFriends, AProfileChangeRaisesTheEventAtTheFriend) {
  Client alice(server());
  ASSERT_TRUE(alice.LoginAndWait("alice", "alice-pw"));
  Client bob(server(), "profile");
  ASSERT_TRUE(bob.LoginAndWait("bob", "bob-pw"));
  ProtoValue changes(ProtoValue::ObjectType);
  changes[u"strSign"] = u"新签名";
  changes[u"strIconFile"] = u"http://127.0.0.1/heads/bob.png";
  changes[u"ui8Sex"] = 1u;
  changes[u"ui16Level"] = 99u;  // not the user's to change
  const std::size_t mark = bob.Mark();
  ASSERT_TRUE(bob.main().ModifySelfInfo(changes));
  const Event* result = bob.WaitFor(IMEVT_MODIFY_SELF_INFO_RESULT, kServerWaitMs, mark);
  ASSERT_NE(result, nullptr);
  // p1 is 0 although the request held a field the user may not change: the rest is applied and the
  // level is left out without an error.
  EXPECT_EQ(result->p1, 0u);
  // Uses the same mark as the wait above, so the two events may come in either order.
  ASSERT_NE(bob.WaitFor(IMEVT_SELF_INFO_CHANGED, kServerWaitMs, mark), nullptr);
  EXPECT_EQ(bob.data().GetSelfInfo()->strSign, u"新签名");
  // Still 0 and not the 99 that was sent.
  EXPECT_EQ(bob.data().GetSelfInfo()->ui16Level, 0);
  // The new picture hash in presence makes alice fetch the vCard again.
  EXPECT_TRUE(UserIs(alice, 10002, [](const user_info& u) {
    // All three are tested in one condition because they need not arrive together; the wait ends
    // only when the picture, the sex and the signature are all there.
    return u.strIconFile == u"http://127.0.0.1/heads/bob.png" && u.ui8Sex == 1 && u.strSign == u"新签名";
  }));
  // The remark and the category belong to alice's own list and not to bob's profile, so fetching
  // his profile again must leave them alone.
  EXPECT_EQ(alice.data().GetUserInfo(10002)->strRemark, u"");
  ASSERT_NE(alice.data().FriendTypeWithIn(10002), nullptr);  // still in "Team"
  EXPECT_EQ(alice.data().FriendTypeWithIn(10002)->strName, u"Team");
}

TEST_F(MessraFriends, ProfilesOfOthersAreFetchedByNumber) {
  Client heidi(server(), "lookup");
  ASSERT_TRUE(heidi.LoginAndWait("heidi", "heidi-pw"));
  const std::size_t mark = heidi.Mark();
  ASSERT_TRUE(heidi.main().GetUserInfoEx(10009, 1));
  const Event* e = heidi.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark);
  // The event is checked for the number asked, since it also reports changes to other users.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->p2, 10009);
  ASSERT_NE(heidi.data().GetUserInfo(10009), nullptr);
  EXPECT_EQ(heidi.data().GetUserInfo(10009)->strNick, u"Ivan Searchable");
  // Looking someone up stores the profile but must not make that user a friend.
  EXPECT_FALSE(heidi.data().IsFriend(10009));
  // A skin the user publishes (alice's setting 263 is 4).
  ASSERT_TRUE(heidi.main().GetUserSkin(10001));
  ASSERT_NE(heidi.WaitFor(IMEVT_USER_SKIN_RESULT, kServerWaitMs, mark), nullptr);
  // The fallback is 0, so a setting that never arrived cannot pass for the published 4.
  EXPECT_EQ(heidi.data().GetUserIntConfig(10001, SYSCFG_SKIN_ID, 0), 4);
}

TEST_F(MessraFriends, SearchFindsUsersByNumberAndByName) {
  Client heidi(server(), "search");
  ASSERT_TRUE(heidi.LoginAndWait("heidi", "heidi-pw"));
  struct Case {
    const char* text;
    std::vector<std::uint64_t> uids;
  };
  // A number matches the user with that number, and a word matches part of the nick "Ivan
  // Searchable". The other two rows find nobody and must end with an empty list as well.
  for (const Case& c : {Case{"10009", {10009}}, Case{"Searchable", {10009}}, Case{"99999", {}},
                        Case{"nobody-has-this-name", {}}}) {
    SCOPED_TRACE(c.text);
    const std::size_t mark = heidi.Mark();
    ProtoValue q(ProtoValue::ObjectType);
    q[u"strSearch"] = W(c.text);
    ASSERT_TRUE(heidi.main().FindFriends(q));
    // Hits come in one or more events, and one with an empty vctItm closes the search. The filter
    // skips the batches with hits and returns the closing event.
    const Event* end = heidi.WaitFor(IMEVT_FIND_FRIENDS_RESULT, kServerWaitMs, mark,
                                     [](const Event& e) { return e.data[u"vctItm"].size() == 0; });
    ASSERT_NE(end, nullptr);
    std::vector<std::uint64_t> found;
    // Collects the hits from the mark up to the closing event, which is recognised by its address
    // in the client's own event record. With no hits the closing event comes first and nothing is
    // collected.
    for (std::size_t i = mark; i < heidi.events().size(); ++i) {
      const Event& e = heidi.events()[i];
      if (e.id != IMEVT_FIND_FRIENDS_RESULT) continue;
      for (unsigned j = 0; j < e.data[u"vctItm"].size(); ++j) found.push_back(e.data[u"vctItm"][j][u"ui32Uid"].integer());
      if (&e == end) break;
    }
    EXPECT_EQ(found, c.uids);
  }
}

TEST_F(MessraFriends, SettingsChangedInAnotherSessionArriveAsChanges) {
  Client desk(server(), "pc");
  ASSERT_TRUE(desk.LoginAndWait("ken", "ken-pw"));
  Client laptop(server(), "laptop");
  ASSERT_TRUE(laptop.LoginAndWait("ken", "ken-pw"));
  // -1 is the fallback passed in, so this shows that the laptop has no skin stored before the
  // change.
  EXPECT_EQ(laptop.settings().GetIntValue(SYSCFG_SKIN_ID, -1), -1);
  const std::size_t mark = laptop.Mark();
  // The third argument marks the value for sending; UpdateServer then sends all marked values in
  // one go.
  desk.settings().SetValue(SYSCFG_SKIN_ID, ProtoValue(9), true);
  desk.settings().SetValue(SYSCFG_RECENT_HEADS, ProtoValue(u"1;2;3"), true);
  desk.settings().SetValue(770, ProtoValue(0x31), false);  // not marked: stays local
  ASSERT_TRUE(desk.settings().UpdateServer());
  EXPECT_FALSE(desk.settings().UpdateServer());  // nothing left to send
  const Event* e = laptop.WaitFor(IMEVT_SYS_CONFIG_LOADED, kServerWaitMs, mark);
  ASSERT_NE(e, nullptr);
  // A p1 of 1 stands for a change made in another session. The check on desk below filters on the
  // same value, as it searches the events from the very start.
  EXPECT_EQ(e->p1, 1u);
  // The record is keyed by the setting's number written as text: 263 is SYSCFG_SKIN_ID and 264 is
  // SYSCFG_RECENT_HEADS.
  EXPECT_EQ(e->data[u"263"].integer(), 9u);
  EXPECT_EQ(e->data[u"264"].string(), u"1;2;3");
  // The client compares with its current values before it stores the record.
  EXPECT_EQ(laptop.settings().GetIntValue(SYSCFG_SKIN_ID, -1), -1);
  // Stored with false, so the received values are not marked and would not be sent back to the
  // server.
  laptop.settings().SetValue(e->data, false);
  EXPECT_EQ(laptop.settings().GetIntValue(SYSCFG_SKIN_ID, -1), 9);
  // The session that sent them hears nothing back.
  EXPECT_EQ(desk.WaitFor(IMEVT_SYS_CONFIG_LOADED, 500, 0, [](const Event& ev) { return ev.p1 == 1; }), nullptr);
  // And the next login loads them.
  Client later(server(), "later");
  ASSERT_TRUE(later.LoginAndWait("ken", "ken-pw"));
  EXPECT_EQ(later.settings().GetIntValue(SYSCFG_SKIN_ID), 9);
}

TEST_F(MessraFriends, TheGameBeingPlayedReachesFriendsWhileItIsShown) {
  Client leo(server());
  ASSERT_TRUE(leo.LoginAndWait("leo", "leo-pw"));
  Client mia(server());
  ASSERT_TRUE(mia.LoginAndWait("mia", "mia-pw"));
  // Game 7 with role number 5, named Ragnar, level 30, on server S1; the checks below look for
  // these same values.
  const ProtoValue gaming = Gaming(7, 5, u"Ragnar", 30, u"S1");
  auto shownGame = [&](const user_info& u) { return u.ui16OnlineGameId; };

  // Setting 260 off: the state shows, the game does not.
  ASSERT_TRUE(leo.main().ModifyState(gaming));
  // The state has to arrive first. Otherwise the 0 checked next could simply mean that nothing had
  // reached mia yet.
  ASSERT_TRUE(UserIs(mia, 10012, [](const user_info& u) { return u.ui8State == IMSTATE_GAMING; }));
  EXPECT_EQ(shownGame(*mia.data().GetUserInfo(10012)), 0);

  // On: the notice reaches the friend with the role as the cards read it, and a query agrees.
  leo.settings().SetValue(260, ProtoValue(1), true);
  ASSERT_TRUE(leo.settings().UpdateServer());
  ASSERT_TRUE(UserIs(mia, 10012, [](const user_info& u) { return u.ui16OnlineGameId == 7; }));
  // The first pass checks what the notice pushed to mia, the second what her own query brings
  // back; both must read the same.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "queried" : "pushed");
    if (pass) {
      // Blanks the pushed roles, so that only the answer to the query can fill them again.
      mia.data().GetUserInfo(10012)->objOnlineGameRoles = ProtoValue(ProtoValue::ObjectType);
      const std::size_t mark = mia.Mark();
      ASSERT_TRUE(mia.main().GetUserOnlineRole(10012, false));
      // The filter on p2 skips changes to other users that may come in between.
      ASSERT_NE(mia.WaitFor(IMEVT_USER_INFO_CHANGED, kServerWaitMs, mark, [](const Event& e) { return e.p2 == 10012; }), nullptr);
    }
    const user_info& leoSeen = *mia.data().GetUserInfo(10012);
    // Roles are grouped by the game's number as text: game 7 is found under "7", as a list with
    // one entry per role.
    const ProtoValue& roles = leoSeen.objOnlineGameRoles[u"7"];
    // The windows read the game from the extra value: it says the same.
    EXPECT_EQ(leoSeen.objExtra[u"ui16OnlineGameId"].integer(), 7u);
    EXPECT_EQ(leoSeen.objExtra[u"objOnlineGameRoles"][u"7"][0u][u"strRole"].string(), u"Ragnar");
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0][u"ui32RoleId"].integer(), 5u);
    EXPECT_EQ(roles[0][u"strRole"].string(), u"Ragnar");
    EXPECT_EQ(roles[0][u"ui16Level"].integer(), 30u);
    EXPECT_EQ(roles[0][u"strServer"].string(), u"S1");
  }

  // Leaving the game takes it away again; so does turning the setting off while playing.
  ASSERT_TRUE(leo.main().ModifyState(IMSTATE_ONLINE));
  ASSERT_TRUE(UserIs(mia, 10012, [](const user_info& u) { return u.ui16OnlineGameId == 0; }));
  ASSERT_TRUE(leo.main().ModifyState(gaming));
  // Waits until the game shows again. Without it, the 0 expected after the setting goes off could
  // be the one left from leaving the game.
  ASSERT_TRUE(UserIs(mia, 10012, [](const user_info& u) { return u.ui16OnlineGameId == 7; }));
  leo.settings().SetValue(260, ProtoValue(0), true);
  ASSERT_TRUE(leo.settings().UpdateServer());
  ASSERT_TRUE(UserIs(mia, 10012, [](const user_info& u) { return u.ui16OnlineGameId == 0; }));
}

// Quinn (10017) is signed in twice and pia (10016) asks to be a friend. The phone answers, and the
// pc has to close its open request.
TEST_F(MessraFriends, ARequestAnsweredInAnotherOwnSessionIsClosedInThisOne) {
  Client pc(server(), "pc");
  ASSERT_TRUE(pc.LoginAndWait("quinn", "quinn-pw"));
  Client phone(server(), "phone");
  ASSERT_TRUE(phone.LoginAndWait("quinn", "quinn-pw"));
  Client pia(server());
  ASSERT_TRUE(pia.LoginAndWait("pia", "pia-pw"));
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"ui32Uid"] = 10017u;
  ASSERT_TRUE(pia.main().AddFriendApply(apply));
  ASSERT_NE(pc.WaitFor(IMEVT_FRIEND_APPLY_RECEIVED), nullptr);
  // Both sessions must hold the request before one of them answers, or the pc would have nothing
  // to close.
  ASSERT_NE(phone.WaitFor(IMEVT_FRIEND_APPLY_RECEIVED), nullptr);
  ProtoValue reply(ProtoValue::ObjectType);
  reply[u"ui32Uid"] = 10016u;
  reply[u"ui8Reply"] = 0u;
  ASSERT_TRUE(phone.main().AddFriendReply(reply));
  const Event* done = pc.WaitFor(IMEVT_FRIEND_APPLY_DONE);
  ASSERT_NE(done, nullptr);
  // The closing event names the requester, in p2 and in the data alike, so that the right request
  // can be found.
  EXPECT_EQ(done->p2, 10016);
  EXPECT_EQ(done->data[u"ui32Uid"].integer(), 10016u);
  // The user record itself is not examined: the wait ends when the pc both knows pia and lists her
  // as a friend.
  ASSERT_TRUE(UserIs(pc, 10016, [&](const user_info&) { return pc.data().IsFriend(10016); }));
  // The session that answered closes nothing: it knows.
  EXPECT_EQ(phone.WaitFor(IMEVT_FRIEND_APPLY_DONE, 1000), nullptr);
}

TEST_F(MessraFriends, AUsersFriendListIsShownOnlyWhileTheyShowIt) {
  Client leo(server());
  ASSERT_TRUE(leo.LoginAndWait("leo", "leo-pw"));
  Client mia(server());
  ASSERT_TRUE(mia.LoginAndWait("mia", "mia-pw"));
  // Each query: the batches up to the empty one that ends it.
  auto friendsOf = [&](std::uint32_t uid) {
    std::vector<std::uint64_t> uids;
    // Each call takes its own mark, so asking repeatedly never counts the answers to an earlier
    // query.
    const std::size_t mark = mia.Mark();
    ProtoValue q(ProtoValue::ObjectType);
    q[u"ui32Uid"] = uid;
    EXPECT_TRUE(mia.main().GetUserFriends(q));
    const Event* end = mia.WaitFor(IMEVT_USER_FRIENDS_RESULT, kServerWaitMs, mark,
                                   [](const Event& e) { return e.data[u"vctItm"].size() == 0; });
    EXPECT_NE(end, nullptr);
    // A lambda that returns a value cannot use ASSERT, so a missing closing event is only recorded
    // above; the test on `end` here then skips the loop.
    for (std::size_t i = mark; end && i < mia.events().size() && &mia.events()[i] != end; ++i) {
      const Event& e = mia.events()[i];
      if (e.id != IMEVT_USER_FRIENDS_RESULT) continue;
      // p2 repeats the number that was asked about, in every batch.
      EXPECT_EQ(e.p2, static_cast<long>(uid));
      for (unsigned j = 0; j < e.data[u"vctItm"].size(); ++j) uids.push_back(e.data[u"vctItm"][j][u"ui32Uid"].integer());
    }
    return uids;
  };
  // A list that is not shown ends as an empty one, just like the query for an unknown number
  // further down; the answer does not tell the two apart.
  EXPECT_EQ(friendsOf(10012), std::vector<std::uint64_t>{});  // not shown
  leo.settings().SetValue(259, ProtoValue(1), true);
  ASSERT_TRUE(leo.settings().UpdateServer());
  // Published after the settings are stored: ask until it is there.
  std::vector<std::uint64_t> shown;
  // The assignment inside the condition keeps the answer that ended the wait, and the next line
  // checks that very list.
  ASSERT_TRUE(WaitUntil([&] { return !(shown = friendsOf(10012)).empty(); }));
  EXPECT_EQ(shown, std::vector<std::uint64_t>{10013});
  EXPECT_EQ(friendsOf(99999), std::vector<std::uint64_t>{});  // nobody has that number
  leo.settings().SetValue(259, ProtoValue(0), true);
  ASSERT_TRUE(leo.settings().UpdateServer());
  EXPECT_TRUE(WaitUntil([&] { return friendsOf(10012).empty(); }));
}

TEST_F(MessraFriends, ALevelChangedElsewhereIsAnnouncedWhenTheProfileIsAskedAgain) {
  Client pia(server());
  ASSERT_TRUE(pia.LoginAndWait("pia", "pia-pw"));
  ASSERT_EQ(pia.data().GetSelfInfo()->ui16Level, 4);
  // Asks for the own profile again and tells whether a level change was announced. The events are
  // scanned once the self-info event is there, so the level event must be recorded by then to
  // count.
  auto ask = [&] {
    const std::size_t mark = pia.Mark();
    EXPECT_TRUE(pia.main().GetUserExpStr(true));
    EXPECT_NE(pia.WaitFor(IMEVT_SELF_INFO_CHANGED, kServerWaitMs, mark), nullptr);
    bool level = false;
    for (std::size_t i = mark; i < pia.events().size(); ++i) level |= pia.events()[i].id == IMEVT_SELF_LEVEL_CHANGED;
    return level;
  };
  // The server still has level 4, the same as the client, so nothing may be announced.
  EXPECT_FALSE(ask());
  // The game service raises her level: it rewrites her profile in a session of its own.
  messra_xmpp::XmppSync service(PlainOptions(server()));
  // The plain session signs in with the digest of the password, where Client takes the password
  // itself.
  ASSERT_TRUE(service.Login("pia", messra_server::World::Digest("pia-pw"), "service"));
  auto card = service.Iq("<iq type='get'><vCard xmlns='vcard-temp'/></iq>");
  ASSERT_TRUE(card);
  xmpp_stanza_t* vcard = messra_xmpp::Child(card.get(), "vCard", "vcard-temp");
  // Only the level is altered in the fetched card, and the card is sent back complete. Storing a
  // vCard replaces the old one, so a card with the level alone would wipe the nick and the rest.
  xmpp_stanza_set_attribute(messra_xmpp::Child(vcard, "x", messra_xmpp::kNs), "level", "5");
  ASSERT_TRUE(service.Iq("<iq type='set'>" + messra_xmpp::ToText(vcard) + "</iq>"));
  EXPECT_TRUE(ask());
  EXPECT_EQ(pia.data().GetSelfInfo()->ui16Level, 5);
  // The level went from 4 to 5 and was announced once; asking again finds 5 on both sides and must
  // stay quiet.
  EXPECT_FALSE(ask());
}

TEST_F(MessraFriends, RosterPushesFromOthersAreRefused) {
  Client alice(server(), "guarded");
  ASSERT_TRUE(alice.LoginAndWait("alice", "alice-pw"));
  messra_xmpp::XmppSync bob(PlainOptions(server()));
  ASSERT_TRUE(bob.Login("bob", messra_server::World::Digest("bob-pw"), "spoofer"));
  // The address includes alice's resource, so the request is routed to her client instead of being
  // handled by the server for her account. A roster push counts only when it comes from one's own
  // account, so her client has to answer bob with an error.
  auto answer = bob.Iq("<iq type='set' to='alice@" + server().domain() +
                       "/guarded'><query xmlns='jabber:iq:roster'><item jid='ivan@" + server().domain() +
                       "' subscription='both' name='planted'/></query></iq>");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(messra_xmpp::Attr(answer.get(), "type"), "error");
  // A request of alice's own after it, answered, shows nothing was taken in.
  ProtoValue q(ProtoValue::ObjectType);
  q[u"strSearch"] = u"10009";
  const std::size_t mark = alice.Mark();
  ASSERT_TRUE(alice.main().FindFriends(q));
  // This event comes as part of the answer to her search and serves as the sign that her client
  // has handled traffic later than bob's request.
  ASSERT_NE(alice.WaitFor(IMEVT_COMM_PLAYED_GAMES_RESULT, kServerWaitMs, mark), nullptr);
  EXPECT_FALSE(alice.data().IsFriend(10009));
  EXPECT_EQ(alice.data().FriendTypeWithIn(10009), nullptr);
}

// A server without a user directory: a name search fails with its reason and
// still ends with the empty list that the find window waits for.
class MessraNoUserSearch : public ::testing::Test {
 public:
  // Starts one server for the whole suite, with two accounts. This suite does not build on
  // ServerSuite, so it must set up the main thread itself before a client is used.
  static void SetUpTestSuite() {
    initializeMainThread();
    messra_server::ServerOptions options;
    options.userSearch = false;
    s_noSearch = new messra_server::MessraServer(options);
    StartWorld(*s_noSearch, R"({"accounts": [
      {"account": "amy", "password": "amy-pw", "uid": 10001, "nick": "Amy"},
      {"account": "ivan", "password": "ivan-pw", "uid": 10002, "nick": "Ivan"}]})");
  }
  static void TearDownTestSuite() {
    delete s_noSearch;
    // Cleared so that no dangling pointer to the deleted server is left in the static member.
    s_noSearch = nullptr;
  }

 protected:
  static inline messra_server::MessraServer* s_noSearch = nullptr;
};

TEST_F(MessraNoUserSearch, ANameSearchFailsWithItsReasonAndStillEndsWithAnEmptyList) {
  Client amy(*s_noSearch, "search");
  ASSERT_TRUE(amy.LoginAndWait("amy", "amy-pw"));
  const std::size_t mark = amy.Mark();
  ProtoValue q(ProtoValue::ObjectType);
  // Ivan is among the accounts, so the empty list below comes from the missing directory and not
  // from a missing user.
  q[u"strSearch"] = u"Ivan";
  ASSERT_TRUE(amy.main().FindFriends(q));
  const Event* failed = amy.WaitFor(IMEVT_OPERATION_FAILED, kServerWaitMs, mark);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->data[u"strMsg"].string(), u"服务器不提供用户搜索");
  // Starts from the same mark as the failure, so the test does not depend on which of the two
  // events comes first.
  const Event* end = amy.WaitFor(IMEVT_FIND_FRIENDS_RESULT, kServerWaitMs, mark);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->data[u"vctItm"].size(), 0u);
}

}  // namespace
}  // namespace messratest
