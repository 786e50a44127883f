/*
 * Converts strings for use in XML and JIDs, hashes them, and reads libstrophe stanzas. The stanza
 * readers take a null stanza and return null or an empty string, so lookups chain without checks,
 * as ChildText does with Child and Text. Strings that libstrophe allocates are copied and then
 * freed through the stanza's own context, while a pointer from Child still belongs to its parent
 * stanza.
 */
#include "Xml.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace messra_xmpp {

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab and line ends are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

namespace {
// Shared by EscapeNode and UnescapeNode, so that each undoes exactly what the other does.
constexpr char kEscaped[] = " \"&'/:<>@\\";
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

std::string EscapeNode(const std::string& account) {
  std::string out;
  for (char c : account) {
    // strchr also matches the terminating zero, so a NUL byte has to be ruled out first. The
    // backslash is itself in the set: "a\20b" becomes "a\5c20b", which UnescapeNode turns back
    // into "a\20b" and not into "a b".
    if (c != 0 && std::strchr(kEscaped, c)) {
      out += '\\';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeNode(const std::string& node) {
  std::string out;
  for (std::size_t i = 0; i < node.size(); ++i) {
    if (node[i] == '\\' && i + 2 < node.size()) {
      const std::string hex = node.substr(i + 1, 2);
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      // Both characters must be hex digits and name a character of the set, otherwise the
      // backslash stays as it is: "\40" gives "@", but "\41" is left alone.
      if (hex.size() == 2 && end == hex.c_str() + 2 && v != 0 && std::strchr(kEscaped, static_cast<char>(v))) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += node[i];
  }
  return out;
}

std::string BareJid(const std::string& jid) { return jid.substr(0, jid.find('/')); }

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string CapsVer(const std::string& identity, std::vector<std::string> features) {
  // The features are sorted so that their order in the caller's list does not change the hash. For
  // features b and a the hashed text is the identity followed by "<a<b<".
  std::sort(features.begin(), features.end());
  std::string text = identity + "<";
  for (const std::string& f : features) text += f + "<";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  // Base64 writes 4 characters for every 3 bytes begun, plus a final NUL that n does not count;
  // the 20 bytes of SHA-1 give 28 characters.
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

xmpp_stanza_t* Child(xmpp_stanza_t* stanza, const char* name, const char* ns) {
  if (!stanza) return nullptr;
  return ns ? xmpp_stanza_get_child_by_name_and_ns(stanza, name, ns) : xmpp_stanza_get_child_by_name(stanza, name);
}

std::string Text(xmpp_stanza_t* stanza) {
  if (!stanza) return {};
  char* text = xmpp_stanza_get_text(stanza);
  if (!text) return {};
  std::string out = text;
  xmpp_free(xmpp_stanza_get_context(stanza), text);
  return out;
}

std::string ChildText(xmpp_stanza_t* stanza, const char* name) { return Text(Child(stanza, name)); }

std::string Attr(xmpp_stanza_t* stanza, const char* name) {
  const char* v = stanza ? xmpp_stanza_get_attribute(stanza, name) : nullptr;
  return v ? v : "";
}

std::uint64_t ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t fallback) {
  // The largest 64-bit value has 20 digits.
  if (text.empty() || text.size() > 20) return fallback;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    const std::uint64_t next = v * 10 + static_cast<std::uint64_t>(c - '0');
    // A product that wrapped no longer divides back to v. Twenty nines pass the length test but
    // are caught here at the last digit.
    if (next / 10 != v) return fallback;
    v = next;
  }
  return v <= max ? v : fallback;
}

std::string ToText(xmpp_stanza_t* stanza) {
  char* buf = nullptr;
  size_t len = 0;
  if (!stanza || xmpp_stanza_to_text(stanza, &buf, &len) != 0) return {};
  std::string out(buf, len);
  xmpp_free(xmpp_stanza_get_context(stanza), buf);
  return out;
}

// Skips the optional human-readable text element and children from other namespaces, which may
// stand beside the condition.
std::string ErrorCondition(xmpp_stanza_t* stanza) {
  xmpp_stanza_t* error = Child(stanza, "error");
  for (xmpp_stanza_t* c = error ? xmpp_stanza_get_children(error) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* ns = xmpp_stanza_get_ns(c);
    if (xmpp_stanza_is_tag(c) && ns && std::strcmp(ns, "urn:ietf:params:xml:ns:xmpp-stanzas") == 0 &&
        std::strcmp(xmpp_stanza_get_name(c), "text") != 0)
      return xmpp_stanza_get_name(c);
  }
  return {};
}

}  // namespace messra_xmpp
