// Service messages, group search and recommendations, game-friend recommendations, reports and
// upload slots.

#include <algorithm>

#include "Net.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "messra/IMDefine.h"

namespace messra {

using namespace talk;

namespace {

// The namespace strings here go into requests and are also matched against replies through Child,
// so one edit changes both directions. kFieldMembers is different: it is only a form field name,
// read in SearchRooms.
constexpr char kNsPubsub[] = "http://jabber.org/protocol/pubsub";
constexpr char kNsUpload[] = "urn:xmpp:http:upload:0";
constexpr char kFieldMembers[] = "{urn:tarvello:messra:0}members";

// GameFriends, IgnoreGameFriend and FriendRecommend all build their node name here, so they read
// and retract from the same list. The own JID in the name gives each account its own node.
std::string GameFriendNode(const std::string& ownJid) { return "urn:tarvello:messra:gamefriends/" + ownJid; }

// Shared by GameFriends and FriendRecommend, so both events carry records of the same shape. The
// bound passed with most numbers follows the width of the target field, for example 0xFFFF for
// ui16IconId, while ui8Sex gets 2. The function rejects nothing itself: both callers drop a record
// whose ui32Uid is 0.
ProtoValue GameFriendRecord(xmpp_stanza_t* f) {
  ProtoValue r(ProtoValue::ObjectType);
  r[u"ui32Uid"] = static_cast<unsigned int>(ParseNumber(Attr(f, "uid"), 0xFFFFFFFFu));
  r[u"ui16IconId"] = static_cast<unsigned int>(ParseNumber(Attr(f, "icon"), 0xFFFF));
  r[u"strIconFile"] = W(Attr(f, "iconfile"));
  r[u"strNick"] = W(Attr(f, "nick"));
  r[u"ui32GameId"] = static_cast<unsigned int>(ParseNumber(Attr(f, "game"), 0xFFFFFFFFu));
  r[u"strRoleName"] = W(Attr(f, "role"));
  r[u"ui8Sex"] = static_cast<unsigned int>(ParseNumber(Attr(f, "sex"), 2));
  r[u"ui32UpdateTime"] = static_cast<unsigned int>(ParseNumber(Attr(f, "time"), 0xFFFFFFFFu));
  return r;
}

}  // namespace

// ---- service messages ----

void Talk::HandleHeadline(xmpp_stanza_t* message) {
  // Only the server itself speaks for the service (its announcements come from the domain).
  if (BareJid(Attr(message, "from")) != m_net.m_req.domain) return;
  // The extension element is optional. Without it kind matches neither push nor web, and the
  // message is handled as a plain announcement.
  xmpp_stanza_t* x = Child(message, "x", kNsService);
  const std::u16string body = Body(message);
  const std::string kind = Attr(x, "kind");
  ProtoValue data(ProtoValue::ObjectType);
  // A push is posted even when its body is empty, because the empty-body check further down
  // applies only to plain announcements.
  if (kind == "push") {
    data[u"strUrl"] = W(Attr(x, "url"), 2048);
    data[u"strContent"] = body;
    return m_net.PostEvent(IMEVT_TRAY_PUSH_MSG, 0, 0, data);
  }
  // This kind takes everything from attributes of the extension element; the message body is not
  // forwarded.
  if (kind == "web") {
    data[u"strUrl"] = W(Attr(x, "url"), 2048);
    data[u"ui8Type"] = static_cast<unsigned int>(ParseNumber(Attr(x, "type"), 255));
    data[u"ui16Width"] = static_cast<unsigned int>(ParseNumber(Attr(x, "width"), 0xFFFF));
    data[u"ui16Height"] = static_cast<unsigned int>(ParseNumber(Attr(x, "height"), 0xFFFF));
    return m_net.PostEvent(IMEVT_TRAY_PUSH_WEB, 0, 0, data);
  }
  // A plain announcement shows as a system message that goes to the alert queue.
  const std::uint64_t code = x ? ParseNumber(Attr(x, "code"), 3, 0) : 1;
  // An announcement without the extension element was given code 1 and passes. One that has the
  // element but yields code 0 is dropped, as is one without text.
  if (code < 1 || body.empty()) return;
  data[u"ui8Code"] = static_cast<unsigned int>(code);
  data[u"strMsg"] = body;
  const auto id = static_cast<std::uint32_t>(ParseNumber(Attr(x, "id"), 0xFFFFFFFFu, Now()));
  m_net.PostEvent(IMEVT_SYSTEM_MSG, 0, P2(id), data);
}

// Report depends on this: it refuses to send while m_abuse is empty, so the query has to be
// answered before reports can go out.
void Talk::LearnAbuseAddress() {
  // XEP-0157: the server names its abuse address in its service discovery.
  m_net.Iq("<iq type='get' to='" + Escape(m_net.m_req.domain) +
               "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
           [this](xmpp_stanza_t* a) {
             // Without a reply stanza an address learned earlier stays in place.
             if (!a) return;
             std::string abuse;
             xmpp_stanza_t* q = Child(a, "query");
             // The loop condition also tests abuse, so the search stops after the first form that
             // supplied an address.
             for (xmpp_stanza_t* x = q ? xmpp_stanza_get_children(q) : nullptr; x && abuse.empty();
                  x = xmpp_stanza_get_next(x)) {
               // A disco reply may carry several data forms. FORM_TYPE tells the server
               // information form from the others.
               if (!Is(x, "x") || FormValue(x, "FORM_TYPE") != "http://jabber.org/network/serverinfo") continue;
               for (xmpp_stanza_t* f = xmpp_stanza_get_children(x); f; f = xmpp_stanza_get_next(f)) {
                 if (!Is(f, "field") || Attr(f, "var") != "abuse-addresses") continue;
                 // The field may list addresses of several schemes, but a report travels as a
                 // message stanza, so only an xmpp: value is usable. For example,
                 // "mailto:abuse@host" is passed over, while "xmpp:abuse@host" loses its
                 // five-character prefix and leaves "abuse@host".
                 for (xmpp_stanza_t* v = xmpp_stanza_get_children(f); v; v = xmpp_stanza_get_next(v))
                   if (Is(v, "value") && Text(v).rfind("xmpp:", 0) == 0) {
                     abuse = BareJid(Text(v).substr(5));
                     break;
                   }
               }
             }
             // Assigned even when nothing was found, so a server that no longer names an address
             // also turns reporting off.
             m_abuse = abuse;
             // The UI state gets its own copy of the address. The string is captured by value, so
             // the posted function does not depend on this handler's locals.
             m_net.Post([abuse](MessraSession& s) { UiOf(s).abuseAddress = abuse; });
           });
}

// Sends a report as an ordinary message to the learned address: the free text is the body and the
// structured values are attributes of a report element. No reply is awaited here.
void Talk::Report(const ProtoValue& r) {
  if (m_abuse.empty()) return m_net.Failed("服务器不接受举报");
  // A field that is missing or not an integer is sent as "0". The result holds only digits and
  // perhaps a sign, which is why these attributes skip Escape while the texts need it.
  const auto n = [&](const char16_t* key) { return r[key].isInt() ? std::to_string(r[key].integer()) : std::string("0"); };
  const std::string info = r[u"strInfo"].isString() ? U8(r[u"strInfo"].string()).substr(0, 4096) : "";
  const std::string url = r[u"strUrl"].isString() ? U8(r[u"strUrl"].string()).substr(0, 2048) : "";
  m_net.Send("<message type='normal' to='" + Escape(m_abuse) + "'><subject>report</subject><body>" + Escape(info) +
             "</body><report xmlns='" + std::string(kNsService) + "' target='" + n(u"ui32TargetId") +
             "' target-type='" + n(u"ui8TargetType") + "' reason='" + n(u"ui8Type") + "' url='" + Escape(url) +
             "'/></message>");
}

// ---- group search and recommendation ----

void Talk::SearchRooms(const std::string& text, std::uint8_t type, unsigned page, unsigned perPage, bool recommend) {
  // Keeps the page size usable: 0 becomes 1 and 200 becomes 50.
  perPage = std::clamp(perPage, 1u, 50u);
  const std::string host = Host(RoomKind::Group);
  m_net.Iq(
      "<iq type='get' to='" + Escape(host) + "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>",
      [this, text, type, page, perPage, recommend](xmpp_stanza_t* a) {
        std::vector<std::string> rooms;
        // A failed query answers as an empty one: every search ends with an empty list.
        xmpp_stanza_t* q = a && IsResult(a) ? Child(a, "query") : nullptr;
        // The cap bounds the traffic, since each room costs up to two further queries. Items whose
        // JID has no node part are skipped because the group number is read from that part.
        for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c && rooms.size() < 2000;
             c = xmpp_stanza_get_next(c))
          if (Is(c, "item") && !NodeOf(Attr(c, "jid")).empty()) rooms.push_back(BareJid(Attr(c, "jid")));
        // Details of every candidate: a text search looks at names and introductions.
        struct State {
          std::vector<ProtoValue> found;
          std::size_t left = 0;
        };
        // The room callbacks run after this handler has returned, so they share ownership of the
        // results and the counter.
        auto state = std::make_shared<State>();
        // Set to the full count before the first room query goes out, so an early answer cannot
        // bring it to zero while others are still unsent. From here each path that ends a room
        // must decrement it exactly once: a second decrement would finish too early, a missing one
        // never.
        state->left = rooms.size();
        auto finish = [this, state, text, type, page, perPage, recommend] {
          std::vector<ProtoValue>& all = state->found;
          // Replies can arrive in any order. Sorting by group number gives repeated searches the
          // same order, which paging relies on.
          std::sort(all.begin(), all.end(), [](const ProtoValue& x, const ProtoValue& y) {
            return x[u"ui32GrpId"].integer() < y[u"ui32GrpId"].integer();
          });
          std::vector<ProtoValue> hits;
          const std::u16string needle = W(text);
          for (const ProtoValue& g : all) {
            // Recommendations ignore both text and type, so every room that was collected counts
            // as a hit.
            if (!recommend) {
              // Type 100 matches groups of every type; any other value must be equal.
              if (type != 100 && g[u"ui8GrpType"].integer() != type) continue;
              // The number has to match in full, while name and introduction match on any part.
              // Searching "123" finds group 123, and finds group 1234 only if its name or
              // introduction contains "123". An empty text lets everything through.
              const bool byNumber = text == std::to_string(g[u"ui32GrpId"].integer());
              if (!needle.empty() && !byNumber && g[u"strGrpName"].string().find(needle) == std::u16string::npos &&
                  g[u"strIntro"].string().find(needle) == std::u16string::npos)
                continue;
            }
            hits.push_back(g);
          }
          // Both ends are clamped to the number of hits. With 45 hits and 20 per page, page 2
          // covers indexes 40 to 44, and page 3 starts at 60, is pulled back to 45 and comes out
          // empty.
          const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(page) * perPage, hits.size());
          const std::size_t to = std::min<std::size_t>(from + perPage, hits.size());
          ProtoValue items(ProtoValue::ArrayType);
          for (std::size_t i = from; i < to; ++i) items.append(hits[i]);
          ProtoValue data(ProtoValue::ObjectType);
          // A recommendation is answered by a single event, even when its list is empty, with no
          // closing event as in a search.
          if (recommend) {
            data[u"vctItm"] = items;
            return m_net.PostEvent(IMEVT_GROUP_RECOMMEND_RESULT, 0, 0, data);
          }
          // Counts all hits, not just this page, and is capped to fit sixteen bits.
          data[u"ui16Total"] = static_cast<unsigned int>(std::min<std::size_t>(hits.size(), 0xFFFF));
          // A page with hits produces two events, the hits and then the empty list. A page without
          // hits produces only the closing one, which still carries the total.
          if (items.size()) {
            data[u"vctItm"] = items;
            m_net.PostEvent(IMEVT_SEARCH_GROUP_RESULT, 0, 0, data);
          }
          data[u"vctItm"] = ProtoValue(ProtoValue::ArrayType);  // the empty list ends the answer
          m_net.PostEvent(IMEVT_SEARCH_GROUP_RESULT, 0, 0, data);
        };
        // With no rooms there is no callback that could reach zero, so the answer has to be given
        // here.
        if (rooms.empty()) return finish();
        for (const std::string& jid : rooms) {
          m_net.Iq("<iq type='get' to='" + Escape(jid) + "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
                   [this, jid, state, finish](xmpp_stanza_t* info) {
                     // The room is given up without asking for its vCard, but it still has to be
                     // counted off.
                     if (!info) {
                       if (--state->left == 0) finish();
                       return;
                     }
                     // An error reply leaves this null. The vCard is requested all the same, and
                     // the room is left out at the end.
                     xmpp_stanza_t* iq = IsResult(info) ? Child(info, "query") : nullptr;
                     xmpp_stanza_t* form = Child(iq, "x", "jabber:x:data");
                     ProtoValue g(ProtoValue::ObjectType);
                     g[u"ui32GrpId"] = static_cast<unsigned int>(ParseNumber(NodeOf(jid), 0xFFFFFFFFu));
                     g[u"strGrpName"] = W(FormValue(form, "muc#roomconfig_roomname"));
                     g[u"strIntro"] = W(FormValue(form, "muc#roominfo_description"), kMaxBody);
                     g[u"ui16MemNum"] = static_cast<unsigned int>(ParseNumber(FormValue(form, kFieldMembers), 0xFFFF));
                     // Both spellings of a true boolean in a data form are accepted. Anything
                     // else, including a missing field, gives 1.
                     g[u"ui8Verify"] = static_cast<unsigned int>(
                         FormValue(form, kFieldOpen) == "1" || FormValue(form, kFieldOpen) == "true" ? 0 : 1);
                     g[u"ui8PublicType"] = 1u;
                     // The half-filled record is copied into the callback, which is mutable so
                     // that it can complete its own copy.
                     m_net.Iq("<iq type='get' to='" + Escape(jid) + "'><vCard xmlns='vcard-temp'/></iq>",
                              [state, finish, g, iq](xmpp_stanza_t* v) mutable {
                                if (!v) {
                                  if (--state->left == 0) finish();
                                  return;
                                }
                                xmpp_stanza_t* x = Child(Child(v, "vCard", "vcard-temp"), "x", messra_xmpp::kNs);
                                g[u"ui8GrpType"] = static_cast<unsigned int>(ParseNumber(Attr(x, "type"), 255));
                                g[u"ui16MaxMemNum"] =
                                    static_cast<unsigned int>(ParseNumber(Attr(x, "max"), 0xFFFF, 500));
                                g[u"ui16IconId"] = static_cast<unsigned int>(ParseNumber(Attr(x, "icon"), 0xFFFF));
                                g[u"strIconFile"] =
                                    W(ChildText(Child(Child(v, "vCard", "vcard-temp"), "PHOTO"), "EXTVAL"), 2048);
                                // Here iq serves only as a flag that the room info succeeded. A
                                // room whose node gave group number 0 is left out too.
                                if (iq && g[u"ui32GrpId"].integer()) state->found.push_back(g);
                                // Must come after the push, otherwise the last room to answer
                                // would be missing from the results.
                                if (--state->left == 0) finish();
                              });
                   });
        }
      });
}

// ---- game-friend recommendations ----

void Talk::GameFriends(std::uint32_t since) {
  m_net.Iq("<iq type='get' to='pubsub." + Escape(m_net.m_req.domain) + "'><pubsub xmlns='" + std::string(kNsPubsub) +
               "'><items node='" + Escape(GameFriendNode(m_net.m_ownJid)) + "'/></pubsub></iq>",
           [this, since](xmpp_stanza_t* a) {
             if (!a || !IsResult(a)) return;
             xmpp_stanza_t* items = Child(Child(a, "pubsub", kNsPubsub), "items");
             // Counts the records delivered, not those scanned, so old or unusable items do not
             // use up the limit of 500.
             int count = 0;
             for (xmpp_stanza_t* it = items ? xmpp_stanza_get_children(items) : nullptr; it && count < 500;
                  it = xmpp_stanza_get_next(it)) {
               xmpp_stanza_t* f = Child(it, "friend", messra_xmpp::kNs);
               if (!Is(it, "item") || !f) continue;
               ProtoValue r = GameFriendRecord(f);
               // The comparison is strict: with since at 1000, a record stamped 1000 is skipped
               // and one stamped 1001 is delivered. A caller can therefore pass the newest time it
               // has already seen.
               if (!r[u"ui32Uid"].integer() || r[u"ui32UpdateTime"].integer() <= since) continue;
               ++count;
               m_net.PostEvent(IMEVT_GAME_FRIEND_RECOMMEND, 0, P2(static_cast<std::uint32_t>(r[u"ui32Uid"].integer())), r);
             }
           });
}

// Retracts the item whose id is the uid in decimal, so it depends on items being stored under that
// id. The removal event is posted only once a reply has come in.
void Talk::IgnoreGameFriend(std::uint32_t uid) {
  m_net.Iq("<iq type='set' to='pubsub." + Escape(m_net.m_req.domain) + "'><pubsub xmlns='" + std::string(kNsPubsub) +
               "'><retract node='" + Escape(GameFriendNode(m_net.m_ownJid)) + "' notify='false'><item id='" +
               std::to_string(uid) + "'/></retract></pubsub></iq>",
           [this, uid](xmpp_stanza_t* a) {
             if (!a) return;
             ProtoValue data(ProtoValue::ObjectType);
             data[u"ui32Uid"] = uid;
             // Gone from the list either way: an item that was not there is ignored all the same.
             m_net.PostEvent(IMEVT_GAME_FRIEND_RECOMMEND_REMOVED, 0, P2(uid), data);
           });
}

// Answers with one event holding one zero-based page. An error reply also produces the event, with
// an empty list.
void Talk::FriendRecommend(unsigned page, unsigned perPage) {
  perPage = std::clamp(perPage, 1u, 50u);
  m_net.Iq("<iq type='get' to='pubsub." + Escape(m_net.m_req.domain) + "'><pubsub xmlns='" + std::string(kNsPubsub) +
               "'><items node='" + Escape(GameFriendNode(m_net.m_ownJid)) + "'/></pubsub></iq>",
           [this, page, perPage](xmpp_stanza_t* a) {
             if (!a) return;
             std::vector<ProtoValue> all;
             xmpp_stanza_t* items = IsResult(a) ? Child(Child(a, "pubsub", kNsPubsub), "items") : nullptr;
             for (xmpp_stanza_t* it = items ? xmpp_stanza_get_children(items) : nullptr; it && all.size() < 2000;
                  it = xmpp_stanza_get_next(it))
               if (xmpp_stanza_t* f = Child(it, "friend", messra_xmpp::kNs)) {
                 ProtoValue r = GameFriendRecord(f);
                 const auto uid = static_cast<std::uint32_t>(r[u"ui32Uid"].integer());
                 // Filtering happens before paging, so pages are cut from eligible entries only.
                 // The user's own uid and people already in the roster are left out; the roster is
                 // keyed by JID, hence the conversion.
                 if (uid && uid != m_net.m_self.ui32Uid && !m_net.m_roster.count(JidOf(uid))) all.push_back(r);
               }
             ProtoValue list(ProtoValue::ArrayType);
             // With 60 entries and 50 per page, page 1 yields indexes 50 to 59, and page 2 is
             // clamped to 60 and yields nothing.
             const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(page) * perPage, all.size());
             for (std::size_t i = from; i < std::min(from + perPage, all.size()); ++i) list.append(all[i]);
             ProtoValue data(ProtoValue::ObjectType);
             data[u"vctItm"] = list;
             m_net.PostEvent(IMEVT_FRIEND_RECOMMEND_RESULT, 0, 0, data);
           });
}

// ---- upload slots ----

void Talk::RequestUploadSlot(const std::string& name, std::uint64_t size, const std::string& type,
                             std::function<void(const std::string& put, const std::string& get,
                                                const std::vector<std::string>& headers)> done) {
  m_net.Iq("<iq type='get' to='upload." + Escape(m_net.m_req.domain) + "'><request xmlns='" + std::string(kNsUpload) +
               "' filename='" + Escape(name) + "' size='" + std::to_string(size) + "' content-type='" + Escape(type) +
               "'/></iq>",
           [done](xmpp_stanza_t* a) {
             // Failure is reported through the same callback with empty strings, so the caller has
             // to check the put address before uploading. An error reply ends the same way,
             // through the null slot below.
             if (!a) return done("", "", {});
             xmpp_stanza_t* slot = IsResult(a) ? Child(a, "slot", kNsUpload) : nullptr;
             xmpp_stanza_t* put = Child(slot, "put");
             // Only the headers the protocol allows, each on one line.
             std::vector<std::string> headers;
             for (xmpp_stanza_t* h = put ? xmpp_stanza_get_children(put) : nullptr; h; h = xmpp_stanza_get_next(h)) {
               const std::string name = Attr(h, "name"), value = Text(h);
               // Each entry becomes a single "name: value" string, so a line break inside a value
               // would turn one header into two.
               if (!Is(h, "header") || value.find_first_of("\r\n") != std::string::npos || value.size() > 4096) continue;
               // The names are compared with exact case; a header spelled "authorization" is
               // dropped.
               if (name == "Authorization" || name == "Cookie" || name == "Expires") headers.push_back(name + ": " + value);
             }
             done(Attr(put, "url"), Attr(Child(slot, "get"), "url"), headers);
           });
}

}  // namespace messra
