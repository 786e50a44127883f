// Groups, discussion groups and factions against the private server, with several accounts.

#include "MessraTalkEnv.h"

namespace messratest {
namespace {

// Adds nothing to TalkSuite beyond a suite name. The tests under it log in their own clients and
// create the groups they use, so none relies on a group left by another.
class MessraGroups : public TalkSuite {};

// Reads a number from event data. A missing or non-integer field gives 0, so 0 cannot be told from
// "absent"; the checks that expect a non-zero id simply fail on malformed data.
std::uint32_t U32Of(const ProtoValue& v, const char16_t* key) {
  return v[key].isInt() ? static_cast<std::uint32_t>(v[key].integer()) : 0;
}

// Creates a group as `owner` and returns its number (0 on failure).
std::uint32_t CreateGroup(Client& owner, const std::u16string& name, int verify, int isPublic = 0) {
  // The mark is a position in the client's event list. Taking it before the request means an
  // answer that arrives quickly still lies after it, and older events are not matched.
  const std::size_t mark = owner.Mark();
  ProtoValue r(ProtoValue::ObjectType);
  r[u"ui32TempId"] = 0u;
  r[u"strGrpName"] = name;
  r[u"ui8GrpType"] = 1u;
  r[u"strIntro"] = u"intro of " + name;
  r[u"ui8Verify"] = static_cast<unsigned int>(verify);
  r[u"ui8PublicType"] = static_cast<unsigned int>(isPublic);
  r[u"ui32Flag"] = 2u;
  if (!owner.main().CreateGroup(r)) return 0;
  // Group info changes are raised for other reasons too, so the wait matches on the flag 2 that
  // the request carried. The number of the new group is then in the event's p2; a wait that runs
  // out gives null and so 0.
  const Event* e = owner.WaitFor(IMEVT_GROUP_INFO_CHANGED, kServerWaitMs, mark,
                                 [](const Event& ev) { return U32Of(ev.data, u"ui32Flag") == 2; });
  return e ? static_cast<std::uint32_t>(e->p2) : 0;
}

TEST_F(MessraGroups, GroupIsCreatedJoinedByRequestAndInvitationManagedAndDismissed) {
  Client gina(server(), "g1"), hank(server(), "g1"), iris(server(), "g1");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  ASSERT_TRUE(iris.LoginAndWait("iris", "iris-pw"));

  const std::uint32_t grp = CreateGroup(gina, u"Raiders", 1);
  ASSERT_NE(grp, 0u);
  group_info* g = gina.data().GetGroupInfo(grp);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->strGrpName, u"Raiders");
  EXPECT_EQ(g->strIntro, u"intro of Raiders");
  EXPECT_EQ(g->ui8GrpType, 1);
  EXPECT_EQ(g->ui8Verify, 1);
  EXPECT_EQ(g->GetOwnerId(), kGina);
  EXPECT_TRUE(gina.data().IsGroupMember(grp));

  // A request to a members-only group reaches the owner, who lets hank in.
  std::size_t gm = gina.Mark(), hm = hank.Mark();
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"ui32GrpId"] = grp;
  apply[u"strApplyInfo"] = u"let me in";
  ASSERT_TRUE(hank.main().ApplyGroup(apply));
  // Requests and invitations share this event id, and p1 tells them apart. The invitation step
  // below waits for the same id with GROUP_APPLY_INVITE.
  const Event* req = gina.WaitFor(IMEVT_GROUP_APPLY, kServerWaitMs, gm, [](const Event& e) { return e.p1 == GROUP_APPLY_REQUEST; });
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(U32Of(req->data, u"ui32Uid"), kHank);
  EXPECT_EQ(U32Of(req->data, u"ui32GrpId"), grp);
  EXPECT_EQ(req->data[u"strApplyInfo"].string(), u"let me in");
  EXPECT_FALSE(hank.data().IsGroupMember(grp)) << "a request alone makes nobody a member";
  ProtoValue agree(ProtoValue::ObjectType);
  agree[u"ui32GrpId"] = grp;
  agree[u"ui32Uid"] = kHank;
  ASSERT_TRUE(gina.main().AgreeMemJoinGroup(agree));
  // The mark dates from before the request, so this also covers a change raised while the owner
  // was still answering.
  ASSERT_NE(WaitForId(hank, IMEVT_GROUP_INFO_CHANGED, grp, hm), nullptr);
  EXPECT_TRUE(hank.data().IsGroupMember(grp));
  // Each client keeps its own copy of the member list, so hank's event says nothing about gina's
  // copy. Hers is polled until it catches up.
  EXPECT_TRUE(WaitUntil([&] { return gina.data().IsGroupMemberByUid(grp, kHank); }));
  // The owner records when he joined; the room tells its members.
  EXPECT_TRUE(WaitUntil([&] {
    const group_member_info* m = hank.data().GetGroupMemberInfo(grp, kHank);
    return m && m->ui32JoinTime != 0;
  }));

  // An invitation: iris is asked, accepts and is in.
  gm = gina.Mark();
  std::size_t im = iris.Mark();
  ProtoValue invite(ProtoValue::ObjectType);
  invite[u"ui32GrpId"] = grp;
  // The invitation takes an array of objects, one per invited user. CreateTmpGroup uses the same
  // vctItm key but takes plain user ids.
  ProtoValue items(ProtoValue::ArrayType);
  ProtoValue who(ProtoValue::ObjectType);
  who[u"ui32Uid"] = kIris;
  who[u"ui8Type"] = 0u;
  items.append(who);
  invite[u"vctItm"] = items;
  ASSERT_TRUE(gina.main().InviteMemJoinGroup(invite));
  const Event* inv = iris.WaitFor(IMEVT_GROUP_APPLY, kServerWaitMs, im, [](const Event& e) { return e.p1 == GROUP_APPLY_INVITE; });
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(U32Of(inv->data, u"ui32AdminUid"), kGina);
  EXPECT_EQ(inv->data[u"strGrpName"].string(), u"Raiders");
  ProtoValue accept(ProtoValue::ObjectType);
  accept[u"ui32GrpId"] = grp;
  ASSERT_TRUE(iris.main().AgreeGroupInvite(accept));
  // The mark taken before the invitation still serves here, because the wait looks for another
  // event id and for this group's number.
  ASSERT_NE(WaitForId(iris, IMEVT_GROUP_INFO_CHANGED, grp, im), nullptr);
  EXPECT_TRUE(iris.data().IsGroupMember(grp));

  // Promotion: hank becomes a manager, at every session.
  hm = hank.Mark();
  ProtoValue promote(ProtoValue::ObjectType);
  promote[u"ui32GrpId"] = grp;
  promote[u"ui32Uid"] = kHank;
  // The 2 sent here must show up as GROUP_ROLE_ADMIN in the member records, first in hank's own
  // session and then in iris's.
  promote[u"ui8Type"] = 2u;
  ASSERT_TRUE(gina.main().SetGroupMemType(promote));
  ASSERT_TRUE(WaitUntil([&] {
    const group_member_info* m = hank.data().GetGroupMemberInfo(grp, kHank);
    return m && m->ui8Type == GROUP_ROLE_ADMIN;
  }));
  EXPECT_TRUE(WaitUntil([&] {
    const group_member_info* m = iris.data().GetGroupMemberInfo(grp, kHank);
    return m && m->ui8Type == GROUP_ROLE_ADMIN;
  }));

  // The own card name is the member's to change.
  ProtoValue card(ProtoValue::ObjectType);
  card[u"ui32GrpId"] = grp;
  card[u"ui32Uid"] = kIris;
  card[u"strNick"] = u"Iris the Bold";
  ASSERT_TRUE(iris.main().ModifyGroupMemInfo(card));
  // With a card name set, the group user name lookup must return it. The change is polled for,
  // since a true result from the call does not mean that it has been applied.
  EXPECT_TRUE(WaitUntil([&] { return iris.data().GetGroupUserName(grp, kIris) == u"Iris the Bold"; }));

  // A kick: iris loses the group, the others see her go.
  gm = gina.Mark();
  im = iris.Mark();
  ProtoValue kick(ProtoValue::ObjectType);
  kick[u"ui32GrpId"] = grp;
  kick[u"ui32Uid"] = kIris;
  ASSERT_TRUE(gina.main().KickGroupMem(kick));
  // Once the removal event has been seen, the group must already be gone from iris's data, so the
  // next check reads it directly without polling.
  ASSERT_NE(WaitForId(iris, IMEVT_GROUP_REMOVED, grp, im), nullptr);
  EXPECT_EQ(iris.data().GetGroupInfo(grp), nullptr);
  // Member events carry two ids, the group in p1 and the user in p2. Matching both keeps a change
  // to another member or group from satisfying the wait.
  const Event* gone = gina.WaitFor(IMEVT_GROUP_MEMBER_REMOVED, kServerWaitMs, gm,
                                   [&](const Event& e) { return e.p1 == grp && e.p2 == kIris; });
  EXPECT_NE(gone, nullptr);
  EXPECT_FALSE(gina.data().IsGroupMemberByUid(grp, kIris));

  // Only the owner dismisses; then it is gone for everybody.
  hm = hank.Mark();
  ProtoValue dismiss(ProtoValue::ObjectType);
  dismiss[u"ui32GrpId"] = grp;
  dismiss[u"ui32Flag"] = 0u;
  ASSERT_TRUE(gina.main().DismissGroup(dismiss));
  ASSERT_NE(WaitForId(hank, IMEVT_GROUP_REMOVED, grp, hm), nullptr);
  EXPECT_FALSE(hank.data().IsGroupMember(grp));
  // Here gina's own copy is checked. She sent the request, but her data drops the group at its own
  // time, so it is polled.
  EXPECT_TRUE(WaitUntil([&] { return gina.data().GetGroupInfo(grp) == nullptr; }));
}

TEST_F(MessraGroups, OpenGroupIsJoinedAtOnceAndMembersOnlyRefusesRegistration) {
  Client gina(server(), "g2"), jack(server(), "g2");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(jack.LoginAndWait("jack", "jack-pw"));
  // The two groups differ only in name and in the verify value: 0 lets anyone in at once, 1 asks
  // for approval. Both are public, which the search for the closed one below depends on.
  const std::uint32_t open = CreateGroup(gina, u"Open house", 0, 1);
  const std::uint32_t closed = CreateGroup(gina, u"Closed club", 1, 1);
  ASSERT_NE(open, 0u);
  ASSERT_NE(closed, 0u);
  EXPECT_EQ(gina.data().GetGroupInfo(open)->ui8Verify, 0);

  std::size_t jm = jack.Mark(), gm = gina.Mark();
  ProtoValue apply(ProtoValue::ObjectType);
  apply[u"ui32GrpId"] = open;
  ASSERT_TRUE(jack.main().ApplyGroup(apply));
  // Nobody calls AgreeMemJoinGroup in this test, so the change event can only come from the open
  // group admitting jack by itself.
  ASSERT_NE(WaitForId(jack, IMEVT_GROUP_INFO_CHANGED, open, jm), nullptr);
  EXPECT_TRUE(jack.data().IsGroupMember(open));
  EXPECT_NE(gina.WaitFor(IMEVT_GROUP_MEMBER_CHANGED, kServerWaitMs, gm,
                         [&](const Event& e) { return e.p1 == open && e.p2 == kJack; }),
            nullptr);

  // Registering with a members-only room by hand is refused by the server itself.
  messra_xmpp::SyncOptions o;
  o.port = server().port();
  o.domain = server().domain();
  o.caFile = server().caFile();
  // This second session for jack speaks XMPP directly and so skips whatever the client would do on
  // its own. It logs in with the digest of the password, not the plain text.
  messra_xmpp::XmppSync raw(o);
  ASSERT_TRUE(raw.Login("jack", messra_server::World::Digest("jack-pw"), "raw"));
  // A room's address is its group number at the groups host. The form is a complete registration
  // request, so the error must come from the room refusing jack and not from a missing field.
  auto answer = raw.Iq("<iq type='set' to='" + std::to_string(closed) + "@" + server().groupsHost() +
                       "'><query xmlns='jabber:iq:register'><x xmlns='jabber:x:data' type='submit'>"
                       "<field var='FORM_TYPE'><value>http://jabber.org/protocol/muc#register</value></field>"
                       "<field var='muc#register_roomnick'><value>sneaky</value></field></x></query></iq>");
  ASSERT_TRUE(answer);
  EXPECT_EQ(messra_xmpp::Attr(answer.get(), "type"), "error");

  // The search finds public groups by text; the empty list ends the answer.
  jm = jack.Mark();
  ProtoValue search(ProtoValue::ObjectType);
  search[u"strSearch"] = u"Closed";
  search[u"ui8GrpType"] = 100u;
  search[u"ui16Page"] = 0u;
  search[u"ui8NumPerPage"] = 4u;
  ASSERT_TRUE(jack.main().SearchGroup(search));
  // Results come as a series of events, and one with an empty vctItm closes it. Waiting for that
  // one ensures the scan below sees the whole answer.
  const Event* end = jack.WaitFor(IMEVT_SEARCH_GROUP_RESULT, kServerWaitMs, jm,
                                  [](const Event& e) { return e.data[u"vctItm"].size() == 0; });
  ASSERT_NE(end, nullptr);
  bool found = false;
  // Hits may be spread over several events, so every result event since the mark is searched. The
  // mark doubles as the start index into the event list.
  for (std::size_t i = jm; i < jack.events().size(); ++i)
    if (jack.events()[i].id == IMEVT_SEARCH_GROUP_RESULT)
      for (unsigned k = 0; k < jack.events()[i].data[u"vctItm"].size(); ++k)
        found |= U32Of(jack.events()[i].data[u"vctItm"][k], u"ui32GrpId") == closed;
  EXPECT_TRUE(found);
  EXPECT_GE(U32Of(end->data, u"ui16Total"), 1u);

  // Quitting: the owner cannot, a member can, and the owner sees him go.
  ProtoValue quit(ProtoValue::ObjectType);
  quit[u"ui32GrpId"] = open;
  gm = gina.Mark();
  // The call returns true even though the owner may not quit; that only says the request went out.
  // The refusal arrives later as IMEVT_OPERATION_FAILED, so the return value alone proves nothing.
  ASSERT_TRUE(gina.main().QuitGroup(quit));
  EXPECT_NE(gina.WaitFor(IMEVT_OPERATION_FAILED, kServerWaitMs, gm), nullptr);
  jm = jack.Mark();
  ASSERT_TRUE(jack.main().QuitGroup(quit));
  ASSERT_NE(WaitForId(jack, IMEVT_GROUP_REMOVED, open, jm), nullptr);
  EXPECT_FALSE(jack.data().IsGroupMember(open));
  EXPECT_NE(gina.WaitFor(IMEVT_GROUP_MEMBER_REMOVED, kServerWaitMs, gm,
                         [&](const Event& e) { return e.p1 == open && e.p2 == kJack; }),
            nullptr);

  // Asks for both groups to be dismissed at the end. The results are neither checked nor waited
  // for, so a failure here does not fail the test.
  for (std::uint32_t grp : {open, closed}) {
    ProtoValue d(ProtoValue::ObjectType);
    d[u"ui32GrpId"] = grp;
    gina.main().DismissGroup(d);
  }
}

TEST_F(MessraGroups, DiscussionIsCreatedWithMembersWhoLeaveAndItIsDeleted) {
  Client gina(server(), "d1"), hank(server(), "d1"), iris(server(), "d1");
  ASSERT_TRUE(gina.LoginAndWait("gina", "gina-pw"));
  ASSERT_TRUE(hank.LoginAndWait("hank", "hank-pw"));
  ASSERT_TRUE(iris.LoginAndWait("iris", "iris-pw"));
  // All three marks are taken before the request, because the creation is announced to the creator
  // and to both members, in no order the test relies on.
  std::size_t hm = hank.Mark(), im = iris.Mark(), gm = gina.Mark();
  ProtoValue r(ProtoValue::ObjectType);
  r[u"strGrpName"] = u"Gina、Hank、Iris";
  // Only the others are listed. The creator is added without being named, which is why two ids
  // here lead to a member count of 3 below.
  ProtoValue members(ProtoValue::ArrayType);
  members.append(kHank);
  members.append(kIris);
  r[u"vctItm"] = members;
  ASSERT_TRUE(gina.main().CreateTmpGroup(r));
  const Event* created = gina.WaitFor(IMEVT_TMP_GROUP_CREATED, kServerWaitMs, gm);
  ASSERT_NE(created, nullptr);
  const auto id = static_cast<std::uint32_t>(created->p2);
  ASSERT_NE(WaitForId(hank, IMEVT_TMP_GROUP_CREATED, id, hm), nullptr);
  ASSERT_NE(WaitForId(iris, IMEVT_TMP_GROUP_CREATED, id, im), nullptr);
  EXPECT_TRUE(WaitUntil([&] {
    const tmp_group_info* t = gina.data().GetTmpGroupInfo(id);
    return t && t->ui16MemNum == 3;
  }));
  const tmp_group_info* t = hank.data().GetTmpGroupInfo(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ui32CreatorId, kGina);
  // The lookup names the other members and leaves out the asking user. It must match the full set:
  // from hank's side gina and iris find the discussion, while gina alone finds nothing and gives
  // 0.
  EXPECT_EQ(hank.data().QueryTmpGroupExist({kGina, kIris}), id);
  EXPECT_EQ(hank.data().QueryTmpGroupExist({kGina}), 0u);

  gm = gina.Mark();
  ProtoValue exit(ProtoValue::ObjectType);
  exit[u"ui32GrpId"] = id;
  exit[u"ui32Uid"] = kIris;
  ASSERT_TRUE(iris.main().ExitTmpGroup(exit));
  EXPECT_NE(WaitForId(gina, IMEVT_TMP_GROUP_MEMBER_LEFT, id, gm, true), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !gina.data().IsTmpGroupMemberByUid(id, kIris); }));
  // The one who leaves loses the whole record, while gina keeps hers and only drops the member.
  EXPECT_TRUE(WaitUntil([&] { return iris.data().GetTmpGroupInfo(id) == nullptr; }));

  // Only the creator deletes.
  ProtoValue del(ProtoValue::ObjectType);
  del[u"ui32GrpId"] = id;
  hm = hank.Mark();
  // As with quitting a group, the call succeeds and the refusal comes as an event. That gina can
  // delete the discussion afterwards shows that it outlived hank's attempt.
  ASSERT_TRUE(hank.main().DeleteTmpGroup(del));
  EXPECT_NE(hank.WaitFor(IMEVT_OPERATION_FAILED, kServerWaitMs, hm), nullptr);
  ASSERT_TRUE(gina.main().DeleteTmpGroup(del));
  EXPECT_NE(WaitForId(hank, IMEVT_TMP_GROUP_REMOVED, id, hm), nullptr);
}

}  // namespace
}  // namespace messratest

namespace messratest {
namespace {

class MessraSeeded : public TalkSuite {};

TEST_F(MessraSeeded, SeededGroupAndFactionLoadAtLoginAndTheFactionSpeaksAsTheChosenRole) {
  // The key store is a single instance for the process, so both clients share its mapping from
  // faction keys to local ids. It is loaded before the logins, since factions start to arrive with
  // them, and closed at the end of the test.
  ASSERT_TRUE(CKeyUidDB::Instance().Load(W(dataDir() + "/keyuid.db")));
  Client kate(server(), "s1"), leo(server(), "s1");
  ASSERT_TRUE(kate.LoginAndWait("kate", "kate-pw"));
  ASSERT_TRUE(leo.LoginAndWait("leo", "leo-pw"));

  // Nothing in this test creates group 20099; it has to appear through the login alone. It is
  // polled because the login wait may end before the groups are in.
  ASSERT_TRUE(WaitUntil([&] { return kate.data().IsGroupMember(20099); }));
  const group_info* g = kate.data().GetGroupInfo(20099);
  EXPECT_EQ(g->strGrpName, u"Seeded");
  EXPECT_EQ(g->strGrpNote, u"welcome");
  EXPECT_EQ(g->ui8GrpType, 3);
  EXPECT_EQ(g->GetOwnerId(), kGina);
  EXPECT_EQ(kate.data().GetGroupUserName(20099, kKate), u"Katie");
  EXPECT_EQ(kate.data().GetGroupMemberInfo(20099, kKate)->ui8Type, GROUP_ROLE_ADMIN);
  std::size_t km0 = kate.Mark();
  ASSERT_TRUE(kate.main().ModifyGroupMsgRecvMode(20099, RECV_MODE_MUTED));
  ASSERT_NE(kate.WaitFor(IMEVT_GROUP_MEMBER_CHANGED, kServerWaitMs, km0,
                         [](const Event& e) { return e.p1 == 20099 && e.p2 == kKate; }),
            nullptr);
  EXPECT_EQ(kate.data().GetGroupMemberInfo(20099, kKate)->ui8RecvMode, RECV_MODE_MUTED);
  // The mode 3 is turned down by the call itself, which returns false. There is no event to wait
  // for, unlike the refusals that come from the server.
  EXPECT_FALSE(kate.main().ModifyGroupMsgRecvMode(20099, 3));

  // The faction is known under the key store's id, and its key maps back to it.
  ASSERT_TRUE(WaitUntil([&] { return !leo.data().FacGroups().empty() && !kate.data().FacGroups().empty(); }));
  // The text key 40009 names the faction on the server, and ui32LocalId is the number the client
  // uses for it in lookups and events. The lookup follows the wait so that both clients have their
  // factions by then.
  const auto key = CKeyUidDB::Instance().GetDataByKey(u"40009");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ui32GameId, 7u);
  const std::uint32_t id = key->ui32LocalId;
  fac_group_info* f = leo.data().GetFacGroupInfo(id);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->strFacName, u"Wolves");
  EXPECT_EQ(f->strServName, u"S2");
  // The account has two roles in this faction, 900001 and 900002, and starts out speaking as the
  // first. Role 900003 belongs to the faction but not to leo.
  EXPECT_EQ(f->vctMyRoles.size(), 2u);
  EXPECT_TRUE(f->IsMyRoleId(900002));
  EXPECT_FALSE(f->IsMyRoleId(900003));
  EXPECT_EQ(f->GetCurrentRoleId(), 900001u);
  EXPECT_EQ(leo.data().GetFactionOwnerInfo(id)->strRoleName, u"Ragnar");
  // A role can be listed with a user id of 0, so code that walks faction members must not take
  // ui32Uid for a real account. This lookup takes the role id as text, while the role name lookup
  // takes it as a number.
  EXPECT_EQ(leo.data().GetFacGroupMemberInfo(id, u"900004")->ui32Uid, 0u);
  EXPECT_EQ(leo.data().GetFactionRoleName(id, 900003), u"Floki");
  EXPECT_TRUE(kate.data().IsFactionMember(id));

  // The dialogs choose another role; it is kept and the faction's messages carry it.
  // Wait for the role itself: the room's subject arriving raises the same change event.
  leo.main().IMEventProcess(IMEVT_FACTION_ROLE_CHOSEN, id, 900002, ProtoValue::null);
  ASSERT_TRUE(WaitUntil([&] { return leo.data().GetFacGroupInfo(id)->GetCurrentRoleName() == u"Bjorn"; }));

  std::vector<im_message> got;
  // The event's p2 holds a pointer to the message, so the message is copied during the callback
  // instead of keeping the pointer. The hook is declared after the vector its lambda refers to and
  // is therefore destroyed before it.
  EventHook hook(kate, [&](const Event& e) {
    if (e.id == IMEVT_FACTION_MSG && e.p2) got.push_back(*reinterpret_cast<const im_message*>(e.p2));
  });
  // A single send might go out before kate is able to receive it, so each round sends again and
  // gives the message 1500 ms to arrive. Several copies can come in, which is why only the first
  // is examined and their number is not.
  ASSERT_TRUE(WaitUntil([&] {
    leo.main().SendFactionMsg(id, u"to arms", u"");
    return WaitUntil([&] { return !got.empty(); }, 1500);
  }, kServerWaitMs));
  EXPECT_EQ(got.front().strFactionKey, u"40009");
  // The message carries both the chosen role and the account behind it, so the receiver can show
  // the one and still know the other.
  EXPECT_EQ(got.front().ui32RoleId, 900002u);
  EXPECT_EQ(got.front().ui32Uid, kLeo);

  // The game service renames a role: the members hear of that role.
  {
    auto admin = Admin();
    ASSERT_TRUE(admin);
    const std::string room = "40009@" + server().factionsHost();
    // The rename reads the faction's whole vCard, changes one name in its text and sends all of it
    // back, because setting a vCard replaces the stored one and anything left out would be lost.
    auto v = admin->Iq("<iq type='get' to='" + room + "'><vCard xmlns='vcard-temp'/></iq>");
    std::string card = messra_xmpp::ToText(messra_xmpp::Child(v.get(), "vCard", "vcard-temp"));
    const auto at = card.find("Floki");
    ASSERT_NE(at, std::string::npos);
    // The 5 is the length of "Floki". The check before it matters, since replace throws when given
    // npos as its position.
    card.replace(at, 5, "Floki the Wise");
    std::size_t km1 = kate.Mark();
    ASSERT_TRUE(Ok(admin->Iq("<iq type='set' to='" + room + "'>" + card + "</iq>")));
    // For factions p2 is the role id, not a user id as in the group member events. Matching 900003
    // proves that the change was reported for the renamed role.
    ASSERT_NE(kate.WaitFor(IMEVT_FACTION_MEMBER_CHANGED, kServerWaitMs, km1,
                           [&](const Event& e) { return e.p1 == id && e.p2 == 900003; }),
              nullptr);
    EXPECT_EQ(kate.data().GetFactionRoleName(id, 900003), u"Floki the Wise");
  }

  // Not received: the room is left and the mode kept.
  ASSERT_TRUE(kate.main().SetFactionMsgMode(id, RECV_MODE_REFUSED));
  // Refusing messages must not remove the faction from kate's data: the entry is still read here,
  // with only its mode changed. The mode is then set back to normal, without waiting for the
  // result.
  EXPECT_TRUE(WaitUntil([&] { return kate.data().GetFacGroupInfo(id)->ui8RecvMode == RECV_MODE_REFUSED; }));
  ASSERT_TRUE(kate.main().SetFactionMsgMode(id, RECV_MODE_NORMAL));
  CKeyUidDB::Instance().Close();
}

}  // namespace
}  // namespace messratest
