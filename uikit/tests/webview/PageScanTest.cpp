// Preparing fetched HTML for the rich-text engine: script blocks taken out in
// order, onclick elements turned into handler links.

#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "webview/PageScan.h"

using namespace DuiLib::webview;

namespace {

// Expected (code, src) of a script and (code, href) of a handler.
using Pair = std::pair<const char16_t*, const char16_t*>;

// One page and what scanning must make of it. Both lists are in document order, and a handler's
// position is the number at the end of its link in expectedHtml.
struct ScanCase {
  const char* name;
  const char16_t* html;
  const char16_t* expectedHtml;
  std::vector<Pair> scripts;
  std::vector<Pair> handlers;
};

// Reads up to the terminating zero, so the text cannot contain one.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

TEST(PageScanTest, ScriptsAndHandlersAreTakenOutOfThePage) {
  const std::vector<ScanCase> cases = {
      {"scripts in document order",
       u"<p>a</p><script>one()</script><script src=\" x.js \"></script><script type=\"module\">m()</script>"
       u"<script type='application/javascript; charset=utf-8'>two()</script><p>b</p>",
       u"<p>a</p><p>b</p>",
       {{u"one()", u""}, {u"", u"x.js"}, {u"two()", u""}},
       {}},
      {"comments and raw text hide script tags",
       u"<!-- <script>no()</script> --><title><script>t</title><style>p{}</style>"
       u"<Script>yes('</scr' + 'ipt>' < 1)</ScRiPt>",
       u"<!-- <script>no()</script> --><title><script>t</title><style>p{}</style>",
       {{u"yes('</scr' + 'ipt>' < 1)", u""}},
       {}},
      {"an unclosed script block runs to the end", u"<p>x</p><script>tail()", u"<p>x</p>", {{u"tail()", u""}}, {}},
      {"a link keeps its address for after the handler",
       u"<a href=\"/x?a=1&amp;b=2\" onclick=\"f(&quot;q&quot;, &#39;s&#39;, '&#x4e2d;')\" class=c>t</a>",
       u"<a class=c href=\"x-tarvello-onclick:0\">t</a>",
       {},
       {{u"f(\"q\", 's', '中')", u"/x?a=1&b=2"}}},
      {"other elements wrap their content, nested same names counted",
       u"<div onclick=\"d()\"><div>in</div>tail</div><span>after</span>",
       u"<div><a href=\"x-tarvello-onclick:0\"><div>in</div>tail</a></div><span>after</span>",
       {},
       {{u"d()", u""}}},
      {"void and self-closing elements are wrapped whole",
       u"<img src=i.png onclick=i()><br/><span onclick='s()'/>",
       u"<a href=\"x-tarvello-onclick:0\"><img src=i.png></a><br/><a href=\"x-tarvello-onclick:1\"><span/></a>",
       {},
       {{u"i()", u""}, {u"s()", u""}}},
      {"table and list structure is not wrapped",
       u"<table><tr onclick=\"r()\"><td onclick=\"c()\">x</td></tr></table>",
       u"<table><tr onclick=\"r()\"><td><a href=\"x-tarvello-onclick:0\">x</a></td></tr></table>",
       {},
       {{u"c()", u""}}},
      {"an element left open is closed at the end, a '>' in quotes stays in its tag",
       u"<b title=\"a>b\" onclick=\"t()\">open<i>",
       u"<b title=\"a>b\"><a href=\"x-tarvello-onclick:0\">open<i></a>",
       {},
       {{u"t()", u""}}},
      {"a broken tag is kept as text", u"<p>x</p><p class=\"y", u"<p>x</p><p class=\"y", {}, {}},
  };
  for (const ScanCase& c : cases) {
    const ScannedPage page = ScanPage(Q(c.html));
    EXPECT_EQ(page.html, Q(c.expectedHtml)) << c.name;
    // The count is a fatal check because the loop below indexes the page's list by the expected
    // size and would run past the end of a shorter one.
    ASSERT_EQ(page.scripts.size(), c.scripts.size()) << c.name;
    for (size_t i = 0; i < c.scripts.size(); ++i) {
      EXPECT_EQ(page.scripts[i].code, Q(c.scripts[i].first)) << c.name << " #" << i;
      EXPECT_EQ(page.scripts[i].src, Q(c.scripts[i].second)) << c.name << " #" << i;
    }
    ASSERT_EQ(page.handlers.size(), c.handlers.size()) << c.name;
    // Index i here is the number the page's link carries, so a wrong order would run another
    // element's code.
    for (size_t i = 0; i < c.handlers.size(); ++i) {
      EXPECT_EQ(page.handlers[i].code, Q(c.handlers[i].first)) << c.name << " #" << i;
      EXPECT_EQ(page.handlers[i].href, Q(c.handlers[i].second)) << c.name << " #" << i;
    }
  }
}

// Decimal and hexadecimal references both decode, with a small or capital x, and 1F600 becomes two
// UTF-16 units. What cannot be decoded stays as written: an unknown name, half of a surrogate pair
// (D800), zero, a number above the Unicode limit of 1114111, and a name without its semicolon.
TEST(PageScanTest, CharacterReferencesAreDecoded) {
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"&amp;&lt;&gt;&quot;&apos;&nbsp;", u"&<>\"'\u00a0"},
      {u"&#20013;&#x6587;&#X1F600;", u"中文\U0001F600"},
      {u"a & b; &unknown; &#xD800; &#0; &#99999999; &amp", u"a & b; &unknown; &#xD800; &#0; &#99999999; &amp"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(DecodeEntities(Q(in)), Q(out)) << Q(in).toStdString();
}

// The scheme decides, not the host: an http page may load from another host over http or https,
// but an https page may not load over http even from its own host. Schemes other than these two
// are refused, and so is an http address without a host.
TEST(PageScanTest, PagesLoadScriptsFromWebAddressesOnly) {
  struct Case {
    const char* page;
    const char* script;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"http://a.example/p", "http://b.example/x.js", true},
      {"http://a.example/p", "https://b.example/x.js", true},
      {"https://a.example/p", "https://b.example/x.js", true},
      {"https://a.example/p", "http://a.example/x.js", false},  // could be replaced on the way
      {"http://a.example/p", "file:///etc/hostname", false},
      {"http://a.example/p", "data:text/javascript,note(1)", false},
      {"http://a.example/p", "javascript:note(1)", false},
      {"http://a.example/p", "http:///x.js", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayLoadScript(QUrl(QString::fromUtf8(c.page)), QUrl(QString::fromUtf8(c.script))), c.allowed)
        << c.page << " " << c.script;
}

}  // namespace
