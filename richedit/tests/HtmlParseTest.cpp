// HTML Format: the writer byte for byte, the header reader and the walk of
// HTML from other programs into texts and local pictures.
#include "richedit/HtmlParse.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

using retest::Describe;
using retest::U16;

namespace {

using Strings = std::vector<std::string>;

std::string Wrap(const std::string& fragment, const std::string& sourceUrl = "") {
  // A browser's block: StartHTML points at "<html>"; the other offsets are
  // not read.
  std::string head = "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\nStartFragment:0000000000\r\n"
                     "EndFragment:0000000000\r\n";
  if (!sourceUrl.empty()) head += "SourceURL: " + sourceUrl + " \r\n";
  char start[11];
  std::snprintf(start, sizeof start, "%010zu", head.size());
  head.replace(head.find("StartHTML:") + 10, 10, start);
  return head + "<html><body>\r\n<!--StartFragment-->" + fragment + "<!--EndFragment-->\r\n</body></html>";
}

Strings Read(const std::string& data, bool* ok = nullptr, int imagesOnly = 0) {
  ContentList list;
  const bool result = HtmlParse::ParseToContent(data.c_str(), data.size() + 1, list, imagesOnly);
  if (ok) *ok = result;
  return Describe(list);
}

TEST(HtmlWriter, EscapesTextAndWritesTheHeaderByteForByte) {
  ContentList list{new ContentString(u"a<b\n")};
  std::string out;
  ASSERT_TRUE(HtmlParse::CodeHtml(out, list));
  EXPECT_EQ(out,
            "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000180\r\nStartFragment:00000111\r\n"
            "EndFragment:00000146\r\n<html><body>\r\n<!--StartFragment -->\r\na&lt;b<br>\r\n<!--EndFragment-->\r\n"
            "</body></html>");
  EXPECT_EQ(out.size(), 10u + 170u);
  EXPECT_EQ(out.find("<html>"), 97u);
  EXPECT_EQ(out.find("<!--StartFragment"), 111u);
  EXPECT_EQ(out.find("\r\n<!--EndFragment"), 10u + 134u);

  std::u16string escaped;
  HtmlParse::TranslateCharToHTML(escaped, u"x \"&<>\r\n");
  EXPECT_EQ(escaped, u"x&nbsp;&quot;&amp;&lt;&gt;\r<br>");
}

TEST(HtmlWriter, PicturesEmotionsAndItemsThatAddNothing) {
  retest::FakePaths paths({}, u"/emo");
  auto* image = new ContentImage;
  image->m_localPath = U16("/pics/图.png");
  auto* unsaved = new ContentImage;
  auto* emotion = new ContentDefaultEmotion;
  emotion->SetEmotionNum(12);
  auto* at = new ContentAtUsers;
  at->SetName(u"Tom");
  ContentList list{new ContentString(U16("中")), image, unsaved, emotion, at, new ContentEmoji(u"e"), new ContentAudio};
  std::string out;
  HtmlParse::CodeHtml(out, list);
  const std::string fragment =
      "中<img src =  \"/pics/图.png\"/><img src =  \"/emo/12.gif\"/>";
  EXPECT_EQ(out.substr(134, fragment.size()), fragment);
  EXPECT_EQ(out.size(), fragment.size() + 170);

  ContentList nothing{at, new ContentEmoji(u"e")};
  HtmlParse::CodeHtml(out, nothing);
  EXPECT_EQ(out.size(), 170u);
  EXPECT_EQ(out.substr(out.size() - 14), "</body></html>");
}

TEST(HtmlReader, ParagraphsAndLineBreaks) {
  EXPECT_EQ(Read(Wrap("<p>a</p><p>b</p>")), (Strings{"0:a", "0:\n", "0:b", "0:\n"}));
  EXPECT_EQ(Read(Wrap("<p>a<br>b</p>")), (Strings{"0:a", "0:\n", "0:b", "0:\n"}));
  EXPECT_EQ(Read(Wrap("<div>x<br><br></div>")), (Strings{"0:x", "0:\n", "0:\n"}));
  EXPECT_EQ(Read(Wrap("<h2>T</h2>z")), (Strings{"0:T", "0:\n", "0:z"}));
  // Outside PRE, white space between tags is not text, inside text it is one
  // blank, and a line neither starts nor ends with one.
  ContentList list;
  ASSERT_TRUE(HtmlParse::ParseHtml(u"<body>\n  <ul>\n<li> one \t two </li>\n</ul>x <b>y</b> </body>", u"", list, 0));
  EXPECT_EQ(Describe(list), (Strings{"0:one two", "0:\n", "0:x ", "0:y"}));
  // A fragment from another program is read as PRE: its line ends stay.
  EXPECT_EQ(Read(Wrap("a\r\n b")), (Strings{"0:a\n b"}));
}

TEST(HtmlReader, TextAroundAPictureAndPicturesOnly) {
  retest::TempDir dir;
  const auto picture = dir.Write("p.png", retest::PictureBytes("png"));
  const std::string url = "file://" + picture.string();
  EXPECT_EQ(Read(Wrap("x<img src=\"" + url + "\">y")), (Strings{"0:x", "1:", "0:y"}));

  bool ok = true;
  EXPECT_TRUE(Read(Wrap("only text"), &ok, 1).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(Wrap("<img src=\"" + url + "\">"), &ok, 1), (Strings{"1:"}));
  EXPECT_TRUE(ok);
  // Pictures inside ClientData do not count and are not read.
  Read(Wrap("<x:ClientData><img src=\"" + url + "\"></x:ClientData>t"), &ok, 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(Wrap("<x:ClientData><img src=\"" + url + "\"></x:ClientData>t")), (Strings{"0:t"}));
  // Office's picture element, any case, with a namespace prefix.
  EXPECT_EQ(Read(Wrap("<V:ImageData src=\"" + url + "\"></V:ImageData>"), &ok, 1), (Strings{"1:"}));
}

TEST(HtmlReader, ResolvesLocalPicturesOnly) {
  retest::TempDir dir;
  const auto picture = dir.Write("page/img/p.png", retest::PictureBytes("png"));
  const auto named = dir.Write("page/图 1.png", retest::PictureBytes("jpg"));
  const auto secret = dir.Write("page/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  const auto posing = dir.Write("page/img/key.png", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  const std::string page = "file://" + (dir.path() / "page" / "x.htm").string();
  const std::string folder = (dir.path() / "page").string();
  struct Row {
    std::string src, sourceUrl;
    std::string path;  // empty: left out
  } rows[] = {
      {"img/p.png", page, picture.string()},
      {"about:blankimg/p.png", page, picture.string()},
      {"about:/img/p.png", page, picture.string()},
      {"/img/p.png", page, picture.string()},
      {"file://" + picture.string(), "", picture.string()},
      {"file://" + folder + "/%E5%9B%BE%201.png", "", named.string()},
      {picture.string(), "", picture.string()},  // our own copies write the absolute path
      {"img/p.png", "", ""},
      {"img/missing.png", page, ""},
      {"http://example.com/p.png", page, ""},
      {"img/p.png", "http://example.com/x.htm", ""},
      // Files that are not pictures stay out, whatever their names say.
      {"file://" + secret.string(), "", ""},
      {"img/key.png", page, ""},
      {"file://" + folder + "/img", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.src + " on " + row.sourceUrl);
    ContentList list;
    const std::string data = Wrap("a<img src=\"" + row.src + "\">", row.sourceUrl);
    ASSERT_TRUE(HtmlParse::ParseToContent(data.c_str(), data.size(), list, 0));
    if (row.path.empty()) {
      EXPECT_EQ(Describe(list), (Strings{"0:a"}));
      continue;
    }
    ASSERT_EQ(Describe(list), (Strings{"0:a", "1:"}));
    EXPECT_EQ(static_cast<ContentImage*>(list.back().get())->m_originalPath, U16(row.path.c_str()));
  }
}

TEST(HtmlReader, BadHeadersAreRefused) {
  const std::string good = Wrap("t");
  struct Row {
    const char* name;
    std::string data;
    size_t size;
  } rows[] = {
      {"no StartHTML", "Version:0.9\r\nEndHTML:10\r\n<html>t</html>", 0},
      {"no EndHTML", "Version:0.9\r\nStartHTML:5\r\n<html>t</html>", 0},
      {"StartHTML past the end", "StartHTML:900\r\nEndHTML:950\r\n<html>t</html>", 0},
      {"StartHTML without digits", "StartHTML:x\r\nEndHTML:9\r\n<html>t</html>", 0},
      {"cut before the HTML", good, 60},
      {"a NUL before the HTML", good.substr(0, 50) + std::string(1, '\0') + good.substr(51), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ContentList list;
    EXPECT_FALSE(HtmlParse::ParseToContent(row.data.data(), row.size ? row.size : row.data.size(), list, 0));
    EXPECT_TRUE(list.empty());
  }
  ContentList list;
  EXPECT_FALSE(HtmlParse::ParseToContent(nullptr, 10, list, 0));
  // Bytes after the NUL are not read, even within the count.
  const std::string withTail = good + std::string(1, '\0') + "<p>tail</p>";
  EXPECT_TRUE(HtmlParse::ParseToContent(withTail.data(), withTail.size(), list, 0));
  EXPECT_EQ(Describe(list), (Strings{"0:t"}));
}

TEST(HtmlReader, ReadsBackWhatTheWriterWrote) {
  retest::TempDir dir;
  const auto picture = dir.Write("H.png", retest::PictureBytes("png"));
  auto* image = new ContentImage;
  image->m_localPath = picture.u16string();
  ContentList list{new ContentString(u"a b<c"), image, new ContentString(u"d")};
  std::string html;
  HtmlParse::CodeHtml(html, list);
  bool ok = false;
  // Spaces travel as no-break spaces, as in any program that reads the format.
  EXPECT_EQ(Read(html, &ok), (Strings{"0:a\u00A0b<c", "1:", "0:d"}));
  EXPECT_TRUE(ok);
}

}  // namespace
