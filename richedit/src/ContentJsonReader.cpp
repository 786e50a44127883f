#include "ContentJsonReader.h"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ContentRead.h"

namespace quillon {
namespace {

constexpr int kItemJsonMaxDepth = 1000;  // jsoncpp's default stack limit
constexpr char16_t kItemJsonReplacement = 0xFFFD;

bool IsItemJsonDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHighSurrogateUnit(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogateUnit(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A value as far as content elements look at it, answering as Json::Value
// does for the kinds they test.
struct ItemJsonValue {
  enum Kind : unsigned char { kNull, kBool, kInt, kUInt, kReal, kString, kArray, kObject };
  Kind kind = kNull;
  std::int64_t i = 0;
  std::uint64_t u = 0;  // only above the largest int64
  double real = 0;
  std::u16string text;

  void Reset() {
    kind = kNull;
    text.clear();
  }
  bool isString() const { return kind == kString; }
  bool isObject() const { return kind == kObject; }
  static bool Integral(double d) {
    double whole;
    return std::modf(d, &whole) == 0.0;
  }
  bool isInt() const {
    constexpr auto lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (kind == kInt) return i >= lo && i <= hi;
    if (kind == kReal) return real >= lo && real <= hi && Integral(real);
    return false;
  }
  bool isUInt() const {
    constexpr auto hi = std::numeric_limits<std::uint32_t>::max();
    if (kind == kInt) return i >= 0 && static_cast<std::uint64_t>(i) <= hi;
    if (kind == kReal) return real >= 0 && real <= hi && Integral(real);
    return false;
  }
  // Only after isInt and isUInt said yes.
  int asInt() const { return kind == kInt ? static_cast<int>(i) : static_cast<int>(real); }
  std::uint32_t asUInt() const {
    return kind == kInt ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(real);
  }
};

std::u16string TakeText(ItemJsonValue& value) { return std::move(value.text); }

// The second value of a typed element; of an object only the members some
// item reads are kept, the last of each name as jsoncpp keeps it.
struct ItemJsonPayload : ItemJsonValue {
  static constexpr const char* kNames[] = {"content", "dlgtype", "ext",  "file",  "hash",  "id",
                                           "localpath", "name", "originalpath", "time", "title", "type"};
  static constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
  ItemJsonValue members[kCount];
  ItemJsonValue none;

  void ResetAll() {
    Reset();
    for (auto& member : members) member.Reset();
  }
  ItemJsonValue* Find(std::u16string_view key) {
    for (std::size_t n = 0; n < kCount; ++n) {
      const char* name = kNames[n];
      std::size_t k = 0;
      while (name[k] && k < key.size() && key[k] == static_cast<unsigned char>(name[k])) ++k;
      if (!name[k] && k == key.size()) return &members[n];
    }
    return nullptr;
  }
  ItemJsonValue& operator[](const char* name) {
    for (std::size_t n = 0; n < kCount; ++n)
      if (std::string_view(kNames[n]) == name) return members[n];
    none.Reset();
    return none;
  }
};

class ItemJsonParser {
 public:
  explicit ItemJsonParser(std::u16string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Read(ContentList& made) {
    if (p_ != end_ && *p_ == 0xFEFF) ++p_;
    // A root of another kind holds no items whether or not it parses.
    if (!SpacesAndComments() || p_ == end_ || *p_ != u'[') return false;
    ++p_;
    // What follows the root value is not looked at, as jsoncpp does not.
    return Items([&] { return Element(made); });
  }

 private:
  void Spaces() {
    while (p_ != end_ && (*p_ == u' ' || *p_ == u'\t' || *p_ == u'\r' || *p_ == u'\n')) ++p_;
  }

  bool SpacesAndComments() {
    for (;;) {
      Spaces();
      if (p_ == end_ || *p_ != u'/') return true;
      if (++p_ == end_) return false;
      const char16_t kind = *p_++;
      if (kind == u'*') {
        while (p_ + 1 < end_ && !(p_[0] == u'*' && p_[1] == u'/')) ++p_;
        if (p_ + 1 >= end_) return false;
        p_ += 2;
      } else if (kind == u'/') {
        while (p_ != end_) {
          const char16_t c = *p_++;
          if (c == u'\n') break;
          if (c == u'\r') {
            if (p_ != end_ && *p_ == u'\n') ++p_;
            break;
          }
        }
      } else {
        return false;
      }
    }
  }

  // The values of an array whose "[" was read, each by item(); only spaces
  // may stand before a closing bracket, and a trailing comma is allowed.
  template <class F>
  bool Items(F item) {
    for (;;) {
      Spaces();
      if (p_ != end_ && *p_ == u']') {
        ++p_;
        return true;
      }
      if (!item() || !SpacesAndComments() || p_ == end_) return false;
      const char16_t c = *p_++;
      if (c == u']') return true;
      if (c != u',') return false;
    }
  }

  // One element of the root array: a text, a typed element, or anything
  // else, which is read and passed over.
  bool Element(ContentList& made) {
    if (!SpacesAndComments() || p_ == end_) return false;
    auto add = [&](ContentBase* item) { made.push_back(item); };
    if (*p_ == u'"') {
      ++p_;
      std::u16string text;
      if (!String(text)) return false;
      SplitContentText(std::move(text), add);
      return true;
    }
    if (*p_ != u'[') return Value(nullptr, 2);
    ++p_;
    int count = 0;
    first_.Reset();
    payload_.ResetAll();
    const bool read = Items([&] {
      switch (count++) {
        case 0:
          return Value(&first_, 3);
        case 1:
          return Value(&payload_, 3, &payload_);
        default:
          return Value(nullptr, 3);
      }
    });
    if (!read) return false;
    if (count == 2 && first_.isInt())
      if (ContentBase* item = ReadTypedContent(first_.asInt(), payload_)) add(item);
    return true;
  }

  // A value into `into` (null: read and dropped); an object's members go to
  // `members` when given.
  bool Value(ItemJsonValue* into, int depth, ItemJsonPayload* members = nullptr) {
    if (depth > kItemJsonMaxDepth || !SpacesAndComments() || p_ == end_) return false;
    ItemJsonValue& out = into ? *into : scratch_;
    out.Reset();
    switch (*p_) {
      case u'[':
        ++p_;
        out.kind = ItemJsonValue::kArray;
        return Items([&] { return Value(nullptr, depth + 1); });
      case u'{':
        ++p_;
        out.kind = ItemJsonValue::kObject;
        return Object(members, depth);
      case u'"':
        ++p_;
        out.kind = ItemJsonValue::kString;
        return String(out.text);
      case u't':
        out.kind = ItemJsonValue::kBool;
        return Literal(u"true");
      case u'f':
        out.kind = ItemJsonValue::kBool;
        return Literal(u"false");
      case u'n':
        return Literal(u"null");
      default:
        return (*p_ == u'-' || *p_ == u'+' || IsItemJsonDigit(*p_)) && Number(out);
    }
  }

  bool Object(ItemJsonPayload* members, int depth) {
    for (;;) {
      if (!SpacesAndComments() || p_ == end_) return false;
      if (*p_ == u'}') {
        ++p_;
        return true;
      }
      if (*p_ != u'"') return false;
      ++p_;
      key_.clear();
      if (!String(key_)) return false;
      // Comments may not stand before the colon.
      Spaces();
      if (p_ == end_ || *p_ != u':') return false;
      ++p_;
      if (!Value(members ? members->Find(key_) : nullptr, depth + 1)) return false;
      if (!SpacesAndComments() || p_ == end_) return false;
      const char16_t c = *p_++;
      if (c == u'}') return true;
      if (c != u',') return false;
    }
  }

  bool Literal(const char16_t* word) {
    for (const char16_t* w = word; *w; ++w, ++p_)
      if (p_ == end_ || *p_ != *w) return false;
    return true;
  }

  // Taken as jsoncpp's reader takes numbers: the longest run of the number's
  // characters, an integer while it fits 64 bits, a double otherwise (and
  // always after a leading "+").
  bool Number(ItemJsonValue& out) {
    const char16_t* start = p_++;
    auto digits = [&] {
      while (p_ != end_ && IsItemJsonDigit(*p_)) ++p_;
    };
    digits();
    if (p_ != end_ && *p_ == u'.') {
      ++p_;
      digits();
    }
    if (p_ != end_ && (*p_ == u'e' || *p_ == u'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == u'+' || *p_ == u'-')) ++p_;
      digits();
    }
    const bool negative = *start == u'-';
    const std::uint64_t most = negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t threshold = most / 10;
    const unsigned lastDigit = static_cast<unsigned>(most % 10);
    std::uint64_t value = 0;
    bool integer = true;
    for (const char16_t* q = start + negative; q != p_; ++q) {
      if (!IsItemJsonDigit(*q)) {
        integer = false;
        break;
      }
      const unsigned digit = *q - u'0';
      if (value >= threshold && (value > threshold || q + 1 != p_ || digit > lastDigit)) {
        integer = false;
        break;
      }
      value = value * 10 + digit;
    }
    if (integer) {
      if (negative) {
        out.kind = ItemJsonValue::kInt;
        out.i = -static_cast<std::int64_t>(value / 10) * 10 - static_cast<std::int64_t>(value % 10);
      } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.kind = ItemJsonValue::kInt;
        out.i = static_cast<std::int64_t>(value);
      } else {
        out.kind = ItemJsonValue::kUInt;
        out.u = value;
      }
      return true;
    }
    number_.assign(start, p_);  // only ASCII characters get here
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* stop = nullptr;
    const double d = ::strtod_l(number_.c_str(), &stop, cLocale);
    // An overflow is refused as the stream jsoncpp reads with refuses it.
    if (stop != number_.c_str() + number_.size() || d == HUGE_VAL || d == -HUGE_VAL) return false;
    out.kind = ItemJsonValue::kReal;
    out.real = d;
    return true;
  }

  // The rest of a string whose opening quote was read. Lone surrogates, raw
  // or escaped, read as U+FFFD, as the UTF-8 conversions turn them.
  bool String(std::u16string& out) {
    for (;;) {
      const char16_t* run = p_;
      while (p_ != end_ && *p_ != u'"' && *p_ != u'\\' && (*p_ < 0xD800 || *p_ > 0xDFFF)) ++p_;
      out.append(run, p_);
      if (p_ == end_) return false;
      const char16_t c = *p_++;
      if (c == u'"') return true;
      if (c == u'\\') {
        if (!Escape(out)) return false;
      } else if (IsHighSurrogateUnit(c) && p_ != end_ && IsLowSurrogateUnit(*p_)) {
        out.push_back(c);
        out.push_back(*p_++);
      } else {
        out.push_back(kItemJsonReplacement);
      }
    }
  }

  bool Escape(std::u16string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case u'"': out.push_back(u'"'); return true;
      case u'/': out.push_back(u'/'); return true;
      case u'\\': out.push_back(u'\\'); return true;
      case u'b': out.push_back(u'\b'); return true;
      case u'f': out.push_back(u'\f'); return true;
      case u'n': out.push_back(u'\n'); return true;
      case u'r': out.push_back(u'\r'); return true;
      case u't': out.push_back(u'\t'); return true;
      case u'u': break;
      default: return false;
    }
    unsigned unit = 0;
    if (!Hex4(unit)) return false;
    if (IsHighSurrogateUnit(unit)) {
      // jsoncpp wants another escape after a high half; one that is not a
      // low half is read on its own.
      if (end_ - p_ < 6 || p_[0] != u'\\' || p_[1] != u'u') return false;
      const char16_t* second = p_;
      p_ += 2;
      unsigned low = 0;
      if (!Hex4(low)) return false;
      if (IsLowSurrogateUnit(low)) {
        out.push_back(static_cast<char16_t>(unit));
        out.push_back(static_cast<char16_t>(low));
      } else {
        out.push_back(kItemJsonReplacement);
        p_ = second;
      }
      return true;
    }
    out.push_back(IsLowSurrogateUnit(unit) ? kItemJsonReplacement : static_cast<char16_t>(unit));
    return true;
  }

  bool Hex4(unsigned& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int n = 0; n < 4; ++n) {
      const char16_t c = *p_++;
      unsigned v;
      if (c >= u'0' && c <= u'9')
        v = c - u'0';
      else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
      else
        return false;
      unit = unit * 16 + v;
    }
    return true;
  }

  const char16_t* p_;
  const char16_t* end_;
  ItemJsonValue first_;
  ItemJsonPayload payload_;
  ItemJsonValue scratch_;  // values read only to be passed over
  std::u16string key_;
  std::string number_;
};

}  // namespace

bool ReadContentListJson(std::u16string_view text, ContentList& list) {
  ContentList made;
  if (!ItemJsonParser(text).Read(made)) return false;
  list.splice(list.end(), made);
  return true;
}

}  // namespace quillon
