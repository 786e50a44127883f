/*
 * Rewrites HTML text in one left-to-right pass, collecting script blocks and onclick code on the
 * way, and decides which script addresses a page may load. ScanPage runs a Scanner once: Run
 * copies plain text and hands the next '<' it finds to Markup, which picks a routine that appends
 * to the shared result and returns where to go on. Links are numbered by their handler's place in
 * the list, so the two must grow together. A stack of wrapped elements ties an added link to the
 * end tag that must close it.
 */
#include "webview/PageScan.h"

#include <QSet>
#include <optional>

namespace DuiLib::webview {

namespace {

struct Attribute {
  QString name;   // lower case
  QString value;  // character references replaced
  // The span runs from the name's first character to just past the value, closing quote included,
  // so quotes and character references are copied as written and nothing has to be escaped again.
  qsizetype begin = 0;  // raw span in the page, for copying it unchanged
  qsizetype end = 0;
};

struct Tag {
  QString name;  // lower case
  std::vector<Attribute> attributes;
  bool selfClosing = false;
  qsizetype end = 0;  // just past '>'

  // Gives the first match, so of duplicate attributes the earlier one counts. The name must be
  // passed in lower case, and the pointer holds only while the tag's attribute list is unchanged.
  const Attribute* Find(QStringView attrName) const {
    for (const Attribute& a : attributes)
      if (a.name == attrName) return &a;
    return nullptr;
  }
};

bool IsSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsNameChar(QChar c) { return !IsSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'<'; }

bool IsVoidElement(const QString& name) {
  static const QSet<QString> kVoid = {u"area"_qs, u"base"_qs,  u"br"_qs,   u"col"_qs,    u"embed"_qs, u"hr"_qs,
                                      u"img"_qs,  u"input"_qs, u"link"_qs, u"meta"_qs,   u"source"_qs, u"wbr"_qs};
  return kVoid.contains(name);
}

// Elements whose children may not be wrapped in a link without breaking the
// table, list or page structure Qt builds from them.
bool IsStructural(const QString& name) {
  static const QSet<QString> kStructural = {u"html"_qs,  u"head"_qs,  u"body"_qs, u"table"_qs, u"thead"_qs,
                                            u"tbody"_qs, u"tfoot"_qs, u"tr"_qs,   u"ul"_qs,    u"ol"_qs,
                                            u"dl"_qs,    u"select"_qs};
  return kStructural.contains(name);
}

bool IsScriptType(const Attribute* type) {
  if (!type) return true;
  QString t = type->value.trimmed().toLower();
  // Cuts off parameters: "text/javascript; charset=utf-8" becomes "text/javascript". Without a ';'
  // indexOf gives -1, and left(-1) keeps the whole string.
  t = t.left(t.indexOf(u';')).trimmed();
  // The empty entry makes a blank type count as script, just like a missing one. A type outside
  // the set, such as application/json, makes Script drop the block without recording it.
  static const QSet<QString> kTypes = {u""_qs,
                                       u"text/javascript"_qs,
                                       u"application/javascript"_qs,
                                       u"application/x-javascript"_qs,
                                       u"text/ecmascript"_qs,
                                       u"application/ecmascript"_qs,
                                       u"text/jscript"_qs};
  return kTypes.contains(t);
}

// Reads the start tag whose name begins at `i` (just past '<'); nothing when
// the page ends inside it.
std::optional<Tag> ReadStartTag(const QString& s, qsizetype i) {
  Tag tag;
  const qsizetype n = s.size();
  const qsizetype nameStart = i;
  while (i < n && IsNameChar(s[i])) ++i;
  tag.name = s.mid(nameStart, i - nameStart).toLower();
  for (;;) {
    while (i < n && IsSpace(s[i])) ++i;
    if (i >= n) return std::nullopt;
    if (s[i] == u'>') {
      tag.end = i + 1;
      return tag;
    }
    if (s[i] == u'/') {
      ++i;
      // A '/' means self-closing only directly before '>'; elsewhere it just separates attributes.
      if (i < n && s[i] == u'>') {
        tag.selfClosing = true;
        tag.end = i + 1;
        return tag;
      }
      continue;
    }
    Attribute attr;
    attr.begin = i;
    const qsizetype attrNameStart = i;
    while (i < n && IsNameChar(s[i])) ++i;
    // A '<' here would otherwise leave `i` where it was, and the loop would not end. The skipped
    // character becomes the attribute's name, so Rewrite still copies it.
    if (i == attrNameStart) ++i;  // a stray '=' or '<': skip it
    attr.name = s.mid(attrNameStart, i - attrNameStart).toLower();
    // Looks ahead with `j`, so that an attribute without a value ends at its name and its span
    // leaves out the blanks that follow.
    qsizetype j = i;
    while (j < n && IsSpace(s[j])) ++j;
    if (j < n && s[j] == u'=') {
      i = j + 1;
      while (i < n && IsSpace(s[i])) ++i;
      if (i >= n) return std::nullopt;
      qsizetype valueStart = i;
      qsizetype valueEnd;
      if (s[i] == u'"' || s[i] == u'\'') {
        // Only the same kind of quote closes the value, so onclick="go('a>b')" keeps its inner
        // quotes and its '>'.
        const qsizetype close = s.indexOf(s[i], i + 1);
        if (close < 0) return std::nullopt;
        valueStart = i + 1;
        valueEnd = close;
        i = close + 1;
      } else {
        while (i < n && !IsSpace(s[i]) && s[i] != u'>') ++i;
        valueEnd = i;
      }
      attr.value = DecodeEntities(QStringView(s).mid(valueStart, valueEnd - valueStart));
    }
    attr.end = i;
    tag.attributes.push_back(std::move(attr));
  }
}

// The tag as written, less the attributes named in `drop`.
QString Rewrite(const QString& s, const Tag& tag, std::initializer_list<QStringView> drop) {
  QString out = u"<"_qs + tag.name;
  for (const Attribute& a : tag.attributes) {
    bool dropped = false;
    for (QStringView d : drop) dropped = dropped || a.name == d;
    if (!dropped) out += u' ' + s.mid(a.begin, a.end - a.begin);
  }
  // The tag is left without its '>' so that the caller can still add an href and choose between
  // ">" and "/>".
  return out;
}

QString HandlerHref(size_t index) {
  return u"href=\""_qs + QString::fromUtf16(kHandlerLinkPrefix) + QString::number(index) + u'"';
}

QString HandlerLink(size_t index) { return u"<a "_qs + HandlerHref(index) + u'>'; }

class Scanner {
 public:
  explicit Scanner(const QString& s) : m_s(s) {}

  // Good for one call, because the result is moved out at the end. Every branch of Markup returns
  // a position past `lt`, which is what makes the loop end.
  ScannedPage Run() {
    const qsizetype n = m_s.size();
    qsizetype i = 0;
    while (i < n) {
      const qsizetype lt = m_s.indexOf(u'<', i);
      if (lt < 0) {
        m_page.html += QStringView(m_s).mid(i);
        break;
      }
      m_page.html += QStringView(m_s).mid(i, lt - i);
      i = Markup(lt);
    }
    // Wrapped elements whose end tag never came still have their link open, so it is closed here.
    for (size_t k = 0; k < m_wrapped.size(); ++k) m_page.html += u"</a>"_qs;
    return std::move(m_page);
  }

 private:
  struct Wrapped {
    QString name;
    int depth = 0;  // open elements of the same name inside it
  };

  // Handles the markup at `lt` and returns where the scan goes on.
  qsizetype Markup(qsizetype lt) {
    const qsizetype n = m_s.size();
    if (m_s.mid(lt, 4) == u"<!--") {
      // An unclosed comment runs to the end of the page, so tags inside it are copied but not
      // acted on.
      const qsizetype close = m_s.indexOf(u"-->", lt + 4);
      return Copy(lt, close < 0 ? n : close + 3);
    }
    if (lt + 1 < n && (m_s[lt + 1] == u'!' || m_s[lt + 1] == u'?')) {
      const qsizetype close = m_s.indexOf(u'>', lt);
      return Copy(lt, close < 0 ? n : close + 1);
    }
    if (lt + 1 < n && m_s[lt + 1] == u'/') return EndTag(lt);
    if (lt + 1 < n && m_s[lt + 1].isLetter()) {
      std::optional<Tag> tag = ReadStartTag(m_s, lt + 1);
      if (!tag) return Copy(lt, n);
      return StartTag(lt, *tag);
    }
    // A '<' before anything else, as in "a < b", is plain text. Only that character is copied, so
    // a tag right after it is still seen.
    return Copy(lt, lt + 1);
  }

  qsizetype Copy(qsizetype from, qsizetype to) {
    m_page.html += QStringView(m_s).mid(from, to - from);
    return to;
  }

  qsizetype EndTag(qsizetype lt) {
    const qsizetype close = m_s.indexOf(u'>', lt);
    const qsizetype end = close < 0 ? m_s.size() : close + 1;
    qsizetype i = lt + 2;
    while (i < end && IsNameChar(m_s[i])) ++i;
    const QString name = m_s.mid(lt + 2, i - lt - 2).toLower();
    // Searches from the innermost wrapped element outwards. With a plain div inside a div that has
    // onclick, the inner start tag raised the depth to 1, the first end tag takes it back to 0 and
    // the second closes the link.
    for (size_t k = m_wrapped.size(); k-- > 0;) {
      if (m_wrapped[k].name != name) continue;
      if (m_wrapped[k].depth > 0) {
        --m_wrapped[k].depth;
        break;
      }
      // Closes the link of this element and of any left open inside it.
      for (size_t c = k; c < m_wrapped.size(); ++c) m_page.html += u"</a>"_qs;
      m_wrapped.resize(k);
      break;
    }
    // Copied after the added closing tags, so the link ends inside the element it was opened in.
    return Copy(lt, end);
  }

  qsizetype StartTag(qsizetype lt, const Tag& tag) {
    if (tag.name == u"script") return Script(tag);
    if (tag.name == u"style" || tag.name == u"textarea" || tag.name == u"title") {
      // Raw text: a '<' inside is not markup.
      const qsizetype close = m_s.indexOf(u"</"_qs + tag.name, tag.end, Qt::CaseInsensitive);
      const qsizetype gt = close < 0 ? -1 : m_s.indexOf(u'>', close);
      return Copy(lt, gt < 0 ? m_s.size() : gt + 1);
    }
    const bool hasEnd = !tag.selfClosing && !IsVoidElement(tag.name);
    const Attribute* onclick = tag.Find(u"onclick");
    // A structural element with an onclick is copied unchanged and gets no handler, but it still
    // counts as opened.
    if (!onclick || (tag.name != u"a" && IsStructural(tag.name))) {
      if (hasEnd) NoteOpened(tag.name);
      return Copy(lt, tag.end);
    }
    // Taken before the push, so it is the position the new handler gets: with two stored already,
    // this link ends in 2.
    const size_t index = m_page.handlers.size();
    if (tag.name == u"a") {
      const Attribute* href = tag.Find(u"href");
      m_page.handlers.push_back(ClickHandler{onclick->value, href ? href->value : QString()});
      // The element is a link already, so its href is replaced and the old address kept in the
      // handler. As the first handler, an element with href="x" and onclick="f()" comes out with
      // just href="x-tarvello-onclick:0".
      m_page.html += Rewrite(m_s, tag, {u"onclick", u"href"}) + u' ' + HandlerHref(index) +
                     (tag.selfClosing ? u"/>"_qs : u">"_qs);
      if (hasEnd) NoteOpened(tag.name);
      return tag.end;
    }
    m_page.handlers.push_back(ClickHandler{onclick->value, QString()});
    const QString rewritten = Rewrite(m_s, tag, {u"onclick"}) + (tag.selfClosing ? u"/>"_qs : u">"_qs);
    // An element without content has nothing to hold a link, so the link goes around it. Otherwise
    // it opens right after the start tag, and EndTag closes it.
    if (!hasEnd) {
      m_page.html += HandlerLink(index) + rewritten + u"</a>"_qs;
    } else {
      m_page.html += rewritten + HandlerLink(index);
      m_wrapped.push_back(Wrapped{tag.name, 0});
    }
    return tag.end;
  }

  // An element of the same name as a wrapped one nests inside it, so its end
  // tag is not the wrapped element's.
  void NoteOpened(const QString& name) {
    // Counts only for the innermost entry of that name, the one EndTag also meets first, so the
    // two stay in step.
    for (size_t k = m_wrapped.size(); k-- > 0;)
      if (m_wrapped[k].name == name) {
        ++m_wrapped[k].depth;
        return;
      }
  }

  // Adds neither the tag nor its text to the page. An unclosed block takes the rest of the page as
  // its code.
  qsizetype Script(const Tag& tag) {
    const qsizetype close = m_s.indexOf(u"</script", tag.end, Qt::CaseInsensitive);
    const qsizetype codeEnd = close < 0 ? m_s.size() : close;
    const qsizetype gt = close < 0 ? -1 : m_s.indexOf(u'>', close);
    if (IsScriptType(tag.Find(u"type"))) {
      // A src that is not blank wins over inline text. Inline text is stored undecoded, since
      // character references have no meaning inside a script.
      const Attribute* src = tag.Find(u"src");
      if (src && !src->value.trimmed().isEmpty())
        m_page.scripts.push_back(ScriptBlock{QString(), src->value.trimmed()});
      else if (!tag.selfClosing)
        m_page.scripts.push_back(ScriptBlock{m_s.mid(tag.end, codeEnd - tag.end), QString()});
    }
    return gt < 0 ? m_s.size() : gt + 1;
  }

  // Refers to the caller's string, which must outlive the scanner.
  const QString& m_s;
  ScannedPage m_page;
  std::vector<Wrapped> m_wrapped;  // open elements whose content sits in a handler link
};

}  // namespace

QString DecodeEntities(QStringView text) {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype amp = text.indexOf(u'&', i);
    if (amp < 0) {
      out += text.mid(i);
      break;
    }
    out += text.mid(i, amp - i);
    // The limit leaves room for the highest code: &#x10FFFF; has its ';' 9 places after the '&'.
    const qsizetype semi = text.indexOf(u';', amp);
    // References are short; a far ';' belongs to other text.
    if (semi < 0 || semi - amp > 10) {
      out += u'&';
      i = amp + 1;
      continue;
    }
    const QStringView ref = text.mid(amp + 1, semi - amp - 1);
    char32_t code = 0;
    bool ok = false;
    if (ref.startsWith(u"#x") || ref.startsWith(u"#X")) {
      // toUInt clears `ok` on missing digits, a stray character or overflow, so such a reference
      // stays as written.
      code = ref.mid(2).toUInt(&ok, 16);
    } else if (ref.startsWith(u'#')) {
      code = ref.mid(1).toUInt(&ok, 10);
    } else {
      static const std::pair<const char16_t*, char16_t> kNamed[] = {
          {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00a0'}};
      for (const auto& [name, c] : kNamed)
        if (ref == QStringView(name)) {
          code = c;
          ok = true;
        }
    }
    // Refuses what is no character: zero, codes above the Unicode range and surrogate halves. Only
    // the '&' is written then, and the text after it is read on as usual.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out += u'&';
      i = amp + 1;
      continue;
    }
    // A code above 0xFFFF takes two UTF-16 units, hence fromUcs4. The output is not scanned again,
    // so &amp;lt; gives the text &lt; and not '<'.
    out += QString::fromUcs4(&code, 1);
    i = semi + 1;
  }
  return out;
}

ScannedPage ScanPage(const QString& html) { return Scanner(html).Run(); }

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool MayLoadScript(const QUrl& page, const QUrl& script) {
  if (!IsWebAddress(script)) return false;
  // The script's scheme is known to be http or https here, so only an http script on an https page
  // is refused.
  return script.scheme().toLower() == u"https" || page.scheme().toLower() != u"https";
}

}  // namespace DuiLib::webview
