/*
 * Wraps a libxml2 tree so that callers see UTF-16 strings and light node handles. HtmlDocument
 * owns the tree and frees it, while HtmlNode is a bare pointer into it. A handle can be null, as
 * at the end of a sibling chain, and must be tested before its other methods are used.
 */
#include "HtmlDocument.h"

#include <climits>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include "runtime/CodeConversion.h"

namespace quillon {
namespace {

std::u16string Wide(const xmlChar* text) {
  return text ? CodeConversion::utf82w(reinterpret_cast<const char*>(text)) : std::u16string();
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Goes depth first: an element's children are searched before its next sibling, and the first body
// met wins.
HtmlNode FindBody(_xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (HtmlNode(node).IsNamed(u"body")) return HtmlNode(node);
    if (HtmlNode found = FindBody(node->children)) return found;
  }
  return HtmlNode(nullptr);
}

}  // namespace

int HtmlNode::Type() const { return static_cast<int>(m_node->type); }

std::u16string HtmlNode::LocalName() const {
  std::u16string name = Wide(m_node->name);
  const size_t colon = name.rfind(u':');
  return colon == std::u16string::npos ? name : name.substr(colon + 1);
}

bool HtmlNode::IsNamed(const char16_t* name) const {
  if (m_node->type != XML_ELEMENT_NODE) return false;
  const std::u16string own = LocalName();
  size_t i = 0;
  for (; name[i]; ++i)
    if (i >= own.size() || Lower(own[i]) != Lower(name[i])) return false;
  // The whole name must be used up, or asking for "p" would also match "pre".
  return i == own.size();
}

std::optional<std::u16string> HtmlNode::Value() const {
  if (m_node->type != XML_TEXT_NODE) return std::nullopt;
  return Wide(m_node->content);
}

std::optional<std::u16string> HtmlNode::Attribute(const char* name) const {
  if (m_node->type != XML_ELEMENT_NODE) return std::nullopt;
  // xmlGetProp returns a copy that has to be freed here. An attribute that is present but empty
  // gives an empty string, not nullopt.
  xmlChar* value = xmlGetProp(m_node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::u16string out = Wide(value);
  xmlFree(value);
  return out;
}

std::u16string HtmlNode::OuterHtml(_xmlDoc* doc) const {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return {};
  std::u16string out;
  // The buffer owns the dumped text, so it is converted before the buffer is freed.
  if (htmlNodeDump(buffer, doc, m_node) >= 0) out = Wide(xmlBufferContent(buffer));
  xmlBufferFree(buffer);
  return out;
}

HtmlNode HtmlNode::FirstChild() const { return HtmlNode(m_node->children); }
HtmlNode HtmlNode::NextSibling() const { return HtmlNode(m_node->next); }

std::unique_ptr<HtmlDocument> HtmlDocument::Parse(const std::string& utf8) {
  // htmlReadMemory takes the size as an int, so a longer text could not be passed whole.
  if (utf8.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
  htmlDocPtr doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
  if (!doc) return nullptr;
  return std::unique_ptr<HtmlDocument>(new HtmlDocument(doc));
}

HtmlDocument::~HtmlDocument() { xmlFreeDoc(m_doc); }

HtmlNode HtmlDocument::Root() const { return HtmlNode(xmlDocGetRootElement(m_doc)); }

HtmlNode HtmlDocument::Body() const { return FindBody(m_doc->children); }

}  // namespace quillon
