#pragma once
// Helpers shared by the conversation files (network thread).

#include <strophe.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../xmpp/Xml.h"
#include "runtime/CodeConversion.h"

namespace messra::talk {

using messra_xmpp::Attr;
using messra_xmpp::BareJid;
using messra_xmpp::Child;
using messra_xmpp::ChildText;
using messra_xmpp::Escape;
using messra_xmpp::ParseNumber;
using messra_xmpp::Text;

inline constexpr char kNsMuc[] = "http://jabber.org/protocol/muc";
inline constexpr char kNsMucUser[] = "http://jabber.org/protocol/muc#user";
inline constexpr char kNsMucAdmin[] = "http://jabber.org/protocol/muc#admin";
inline constexpr char kNsMucOwner[] = "http://jabber.org/protocol/muc#owner";
inline constexpr char kNsMam[] = "urn:xmpp:mam:2";
inline constexpr char kNsRsm[] = "http://jabber.org/protocol/rsm";
inline constexpr char kNsForward[] = "urn:xmpp:forward:0";
inline constexpr char kNsDelay[] = "urn:xmpp:delay";
inline constexpr char kNsStanzaId[] = "urn:xmpp:sid:0";
inline constexpr char kNsMarkers[] = "urn:xmpp:chat-markers:0";
// Our extensions: the message content, the rooms list, group requests.
inline constexpr char kNsMsg[] = "urn:tarvello:messra:msg";
inline constexpr char kNsRooms[] = "urn:tarvello:messra:rooms";
inline constexpr char kNsGroups[] = "urn:tarvello:messra:groups";
inline constexpr char kNsService[] = "urn:tarvello:messra:service";
inline constexpr char kFieldOpen[] = "{urn:tarvello:messra:0}roomconfig_open";

// What a peer can make us hold.
inline constexpr std::size_t kMaxBody = 16 * 1024;
inline constexpr std::size_t kMaxJson = 64 * 1024;
inline constexpr std::size_t kMaxName = 256;
inline constexpr std::size_t kMaxMembers = 5000;

// The head of UTF-8 text that fits `cap` bytes, never ending inside a character.
inline std::string CutUtf8(const std::string& s, std::size_t cap) {
  if (s.size() <= cap) return s;
  std::size_t end = cap;
  // A character has at most three continuation bytes; past that the text is not UTF-8 anyway.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++i) --end;
  return s.substr(0, end);
}
inline std::u16string W(const std::string& s, std::size_t cap = kMaxName * 16) {
  return CodeConversion::utf82w(CutUtf8(s, cap));
}
inline std::string U8(const std::u16string& s) { return CodeConversion::w2utf8(s); }

inline std::string NodeOf(const std::string& jid) {
  const auto at = jid.find('@');
  return at == std::string::npos ? std::string() : jid.substr(0, at);
}
inline std::string HostOf(const std::string& jid) {
  const std::string bare = BareJid(jid);
  const auto at = bare.find('@');
  return at == std::string::npos ? bare : bare.substr(at + 1);
}
inline std::string ResourceOf(const std::string& jid) {
  const auto slash = jid.find('/');
  return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}
inline bool Is(xmpp_stanza_t* s, const char* name) {
  return s && xmpp_stanza_is_tag(s) && std::strcmp(xmpp_stanza_get_name(s), name) == 0;
}
inline bool IsResult(xmpp_stanza_t* a) { return a && Attr(a, "type") == "result"; }
inline long P2(std::uint32_t v) { return static_cast<long>(static_cast<std::int32_t>(v)); }

// A message body as it is shown and stored: at most kMaxBody bytes of UTF-8, cut at a whole
// character; a cut is logged with the sender.
std::u16string Body(xmpp_stanza_t* message);

// XEP-0082 date-time to seconds since 1970; 0 when it is not one.
std::uint32_t ParseStamp(const std::string& stamp);
// The value of a data form's field.
std::string FormValue(xmpp_stanza_t* form, const char* var);

}  // namespace messra::talk
