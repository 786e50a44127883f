#pragma once
// Small helpers over libstrophe shared by the IM library, the server fixture and the seeder: text
// escaping for stanzas written as XML text, XEP-0106 node escaping, and child lookups.

#include <strophe.h>

#include <cstdint>
#include <string>
#include <vector>

namespace messra_xmpp {

// Our own namespace for extension elements (state bytes, profile extras, settings, categories).
inline constexpr char kNs[] = "urn:tarvello:messra:0";
inline constexpr char kNsSettings[] = "urn:tarvello:messra:settings";
inline constexpr char kNsUidNode[] = "urn:tarvello:messra:uids";

// Escapes text for element content and attribute values alike.
std::string Escape(const std::string& text);
// XEP-0106: an account name as a JID node (spaces, quotes, &, ', /, :, <, >, @ and \ escaped).
std::string EscapeNode(const std::string& account);
std::string UnescapeNode(const std::string& node);
std::string BareJid(const std::string& jid);
// The 32 lower-case hex characters of MD5 over `bytes`.
std::string Md5Hex(const std::string& bytes);

// Children and text; null / empty when absent.
xmpp_stanza_t* Child(xmpp_stanza_t* stanza, const char* name, const char* ns = nullptr);
std::string Text(xmpp_stanza_t* stanza);
std::string ChildText(xmpp_stanza_t* stanza, const char* name);
std::string Attr(xmpp_stanza_t* stanza, const char* name);
// Reads an unsigned number in [0, max]; `fallback` for anything else (untrusted input).
std::uint64_t ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t fallback = 0);
// XEP-0115: the verification string of a client with one identity ("category/type//name") and
// these features.
std::string CapsVer(const std::string& identity, std::vector<std::string> features);
// The stanza as XML text.
std::string ToText(xmpp_stanza_t* stanza);
// The defined condition of a stanza error ("item-not-found"), empty when it has none.
std::string ErrorCondition(xmpp_stanza_t* stanza);

}  // namespace messra_xmpp
