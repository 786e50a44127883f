// The platform clipboard over Qt's clipboard, installed when the kit is
// loaded: CF_UNICODETEXT is text/plain, CF_BITMAP is image/png, registered
// formats are MIME types of their own name, and "HTML Format" is also offered
// as text/html, so other programs of the desktop can read and give them.

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>

#include "KitInternal.h"
#include "platform/Clipboard.h"
#include "platform/Text.h"

namespace DuiLib {
namespace kit {
namespace {

// These strings are defined above g_installer, so they are constructed before it and destroyed
// after it.
const QString kHtmlFormat = QStringLiteral("HTML Format");
const QString kHtmlMime = QStringLiteral("text/html");
const QString kPngMime = QStringLiteral("image/png");

std::string ToBytes(const QByteArray& a) { return std::string(a.constData(), static_cast<size_t>(a.size())); }
QByteArray FromBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Offset of a "Name:0000000123" header field, or -1.
qsizetype HeaderNumber(const QByteArray& data, const char* name) {
  // The name goes into the pattern unescaped, so it must hold no regular expression signs. The
  // search covers the first 400 bytes, where the header stands; "StartHTML:0000000105" gives 105,
  // as leading zeros do not change the base.
  QRegularExpression re(QStringLiteral("%1:(\\d+)").arg(QLatin1String(name)));
  auto m = re.match(QString::fromLatin1(data.left(400)));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The HTML inside a Windows "HTML Format" block; the whole block when its
// offsets are missing or out of range.
QByteArray FragmentOf(QByteArray data) {
  while (data.endsWith('\0')) data.chop(1);
  qsizetype start = HeaderNumber(data, "StartFragment");
  qsizetype end = HeaderNumber(data, "EndFragment");
  // A missing field is -1, so a missing start fails the first test and a missing end the second.
  // The offsets count bytes from the start of the block, header included, and come from another
  // program, hence the check against the size before cutting.
  if (start < 0 || end < start || end > data.size()) {
    start = HeaderNumber(data, "StartHTML");
    end = HeaderNumber(data, "EndHTML");
  }
  if (start < 0 || end < start || end > data.size()) return data;
  return data.mid(start, end - start);
}

// Wraps plain HTML from another program into the Windows block.
QByteArray WrapHtml(const QByteArray& html) {
  const QByteArray pre = "<html><body>\r\n<!--StartFragment-->";
  const QByteArray post = "<!--EndFragment-->\r\n</body>\r\n</html>";
  const char* header = "Version:0.9\r\nStartHTML:%1\r\nEndHTML:%2\r\nStartFragment:%3\r\nEndFragment:%4\r\n";
  // The header holds its own length in its offsets, so it is measured first with four fields of 10
  // characters, the width used below. That gives 105 bytes; with the 34 of pre, 8 bytes of HTML
  // run from 139 to 147, and the 36 of post end at 183. Changing a field width here or below would
  // shift all offsets.
  const qsizetype headerLen = QString::fromLatin1(header).arg(0, 10).arg(0, 10).arg(0, 10).arg(0, 10).size();
  const qsizetype startHtml = headerLen;
  const qsizetype startFrag = startHtml + pre.size();
  const qsizetype endFrag = startFrag + html.size();
  const qsizetype endHtml = endFrag + post.size();
  QString h = QString::fromLatin1(header)
                  .arg(startHtml, 10, 10, QLatin1Char('0'))
                  .arg(endHtml, 10, 10, QLatin1Char('0'))
                  .arg(startFrag, 10, 10, QLatin1Char('0'))
                  .arg(endFrag, 10, 10, QLatin1Char('0'));
  // The closing null byte lies behind EndHTML and is not counted in the offsets; FragmentOf strips
  // such bytes again.
  return h.toLatin1() + pre + html + post + QByteArray(1, '\0');
}

// Reads UTF-16 code units from raw bytes; an odd last byte is dropped by the division. The text is
// cut at the first null, so the terminator does not become part of the desktop's text.
QString TextOfWide(const std::string& bytes) {
  QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), static_cast<qsizetype>(bytes.size() / 2));
  return s.left(s.indexOf(QChar(0)) < 0 ? s.size() : s.indexOf(QChar(0)));
}

class QtClipboard : public platform::ClipboardBackend {
 public:
  void Write(const std::vector<platform::ClipboardEntry>& entries) override {
    QClipboard* cb = Clipboard();
    if (!cb) return m_fallback.Write(entries);
    auto* mime = new QMimeData;
    bool hasWide = false;
    // Looking for wide text first makes the result independent of the entries' order: ANSI text is
    // used when there is no wide text to prefer.
    for (const auto& e : entries) hasWide |= e.format == CF_UNICODETEXT;
    for (const auto& e : entries) {
      if (e.format == CF_UNICODETEXT) {
        mime->setText(TextOfWide(e.data));
      } else if (e.format == CF_TEXT) {
        if (!hasWide) mime->setText(ToQ(CDuiString(platform::AnsiToWide(e.data.substr(0, e.data.find('\0'))))));
      } else if (e.format == CF_BITMAP) {
        mime->setData(kPngMime, FromBytes(e.data));
        // The picture is offered twice, as PNG bytes for programs that ask for that type and as a
        // decoded image for those that ask Qt for one.
        mime->setImageData(QImage::fromData(FromBytes(e.data), "PNG"));
      } else if (!e.name.empty()) {
        const QString name = ToQ(CDuiString(e.name));
        mime->setData(name, FromBytes(e.data));
        // Other programs expect bare HTML under text/html, so the Windows header and its offsets
        // are cut off for them.
        if (name == kHtmlFormat) mime->setData(kHtmlMime, FragmentOf(FromBytes(e.data)));
      }
    }
    // Qt's clipboard takes ownership of mime, so it must not be deleted here. The one call
    // replaces the former contents with all formats together.
    cb->setMimeData(mime);
  }

  std::vector<platform::ClipboardEntry> Read() override {
    QClipboard* cb = Clipboard();
    if (!cb) return m_fallback.Read();
    std::vector<platform::ClipboardEntry> out;
    const QMimeData* mime = cb->mimeData();
    if (!mime) return out;
    if (mime->hasText()) {
      QString text = mime->text();
      std::u16string w(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
      // The terminator belongs to the CF_UNICODETEXT data: "ab" becomes 3 units, 6 bytes.
      w.push_back(u'\0');
      out.push_back({CF_UNICODETEXT, u"", std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2)});
    }
    // Ready PNG bytes are passed on unchanged; an image in another form is encoded to PNG here,
    // and left out if that fails.
    if (mime->hasFormat(kPngMime)) {
      out.push_back({CF_BITMAP, u"", ToBytes(mime->data(kPngMime))});
    } else if (mime->hasImage()) {
      QByteArray png;
      QBuffer buf(&png);
      buf.open(QIODevice::WriteOnly);
      if (qvariant_cast<QImage>(mime->imageData()).save(&buf, "PNG")) out.push_back({CF_BITMAP, u"", ToBytes(png)});
    }
    bool hasHtmlFormat = false;
    for (const QString& f : mime->formats()) {
      if (f.contains(QLatin1Char('/'))) continue;  // MIME types of the desktop, not formats of ours
      hasHtmlFormat |= f == kHtmlFormat;
      out.push_back({0, FromQ(f).GetData(), ToBytes(mime->data(f))});
    }
    // A block of our own name wins; wrapping the HTML as well would give two entries named "HTML
    // Format".
    if (!hasHtmlFormat && mime->hasHtml())
      out.push_back({0, u"HTML Format", ToBytes(WrapHtml(mime->html().toUtf8()))});
    return out;
  }

 private:
  // Asked anew at each call, so Read and Write move from the in-process fallback to the desktop's
  // clipboard once a QGuiApplication exists. What was written to the fallback is not carried over.
  static QClipboard* Clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

  platform::InProcessClipboard m_fallback;  // used while no GUI application runs
};

class QtBitmapCodec : public platform::ClipboardBitmapCodec {
 public:
  std::string EncodePng(HBITMAP bitmap) override {
    Bitmap* b = FromHBITMAP(bitmap);
    if (!b || b->image.isNull()) return {};
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    return b->Visual().save(&buf, "PNG") ? ToBytes(png) : std::string();
  }
  // The caller owns the new bitmap and gives it back through DeleteBitmap. Data that Qt cannot
  // decode yields null.
  HBITMAP DecodePng(const std::string& png) override {
    QImage img = QImage::fromData(FromBytes(png));
    if (img.isNull()) return nullptr;
    return ToHBITMAP(new Bitmap{img.convertToFormat(QImage::Format_ARGB32)});
  }
  void DeleteBitmap(HBITMAP bitmap) override { delete FromHBITMAP(bitmap); }
};

// Registers pointers to its own members, so the object must stay where it is. The destructor body
// runs before the members are destroyed, so the pointers are withdrawn while they still point to
// living objects.
struct Installer {
  Installer() {
    platform::SetClipboardBackend(&backend);
    platform::SetClipboardBitmapCodec(&codec);
  }
  ~Installer() {
    platform::SetClipboardBackend(nullptr);
    platform::SetClipboardBitmapCodec(nullptr);
  }
  QtClipboard backend;
  QtBitmapCodec codec;
};
const Installer g_installer;

}  // namespace
}  // namespace kit
}  // namespace DuiLib
