#pragma once
// A parsed HTML document, through libxml2's forgiving HTML parser (no
// network, UTF-8), with what the clipboard reader walks: names, node types
// (1 element, 3 text, as in the DOM), text values, children, the "src"
// attribute and outer HTML. Nodes live as long as their document.

#include <memory>
#include <optional>
#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace quillon {

class HtmlNode {
 public:
  enum Type { kElement = 1, kText = 3 };

  explicit HtmlNode(_xmlNode* node) : m_node(node) {}
  explicit operator bool() const { return m_node != nullptr; }

  int Type() const;
  // The element name without a namespace prefix ("v:imagedata" -> "imagedata").
  std::u16string LocalName() const;
  // Names compare without case and without a namespace prefix.
  bool IsNamed(const char16_t* name) const;
  // The text of a text node; nullopt for other nodes.
  std::optional<std::u16string> Value() const;
  std::optional<std::u16string> Attribute(const char* name) const;
  std::u16string OuterHtml(_xmlDoc* doc) const;
  HtmlNode FirstChild() const;
  HtmlNode NextSibling() const;

 private:
  _xmlNode* m_node;
};

class HtmlDocument {
 public:
  // Null when libxml2 builds no document at all.
  static std::unique_ptr<HtmlDocument> Parse(const std::string& utf8);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  HtmlNode Root() const;
  // The body element; a null node when the document has none.
  HtmlNode Body() const;
  _xmlDoc* Raw() const { return m_doc; }

 private:
  explicit HtmlDocument(_xmlDoc* doc) : m_doc(doc) {}
  _xmlDoc* m_doc;
};

}  // namespace quillon
