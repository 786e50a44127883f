/*
 * Holds one value that can be null, a number, text, bytes, an array or an object, and converts it
 * to and from a byte form. Text, bytes and containers live in heap objects the value owns; their
 * pointers share storage with m_int, so moves and swaps exchange just that and the type. Non-const
 * element access builds structure as it goes, while const access changes nothing and falls back to
 * a shared null. Serialize and Deserialize run the recursive Writer and Reader on local results
 * and hand them out on success.
 */
#include "runtime/ProtoValue.h"

#include <cstring>
#include <utility>

template class CRefThreadSafeBase<ProtoValueCount>;

const ProtoValue ProtoValue::null{};  // braces: Clang wants them for a const object

namespace {

// The accessors return references, so a null value needs objects with static lifetime to refer to.
const std::uint64_t kZero = 0;
const std::u16string kEmptyText;
const std::string kEmptyBytes;

constexpr char16_t kOutOfRange[] = u"ProtoValue operator[int] out of range";
constexpr char16_t kWrongKeyType[] = u"ProtoValue operator[string] wrong type";
constexpr char16_t kIntegerWrongType[] = u"ProtoValue::integer wrong type";
constexpr char16_t kStringWrongType[] = u"ProtoValue::string wrong type";
constexpr char16_t kRealWrongType[] = u"ProtoValue::real wrong type";
constexpr char16_t kBytesWrongType[] = u"ProtoValue::bytes wrong type";

}  // namespace

// Text, bytes and container kinds start with an empty heap object, so later code may dereference
// the pointer without a null check. An unknown kind becomes null.
ProtoValue::ProtoValue(ValueType type) : m_type(type) {
  switch (type) {
    case BytesType: m_bytes = new std::string(); break;
    case StringType: m_string = new std::u16string(); break;
    case ArrayType: m_array = new Array(); break;
    case ObjectType: m_object = new Object(); break;
    case IntType: m_int = 0; break;
    case RealType: m_real = 0.0; break;
    default: m_type = NullType; m_int = 0; break;
  }
}

ProtoValue::ProtoValue(const char16_t* text) : m_type(StringType) {
  m_string = new std::u16string(text ? text : u"");
}
ProtoValue::ProtoValue(const std::u16string& text) : m_type(StringType) { m_string = new std::u16string(text); }
// Widened through a signed type, so -1 is stored as 0xFFFFFFFFFFFFFFFF. The unsigned overload
// stores 4294967295 as 0x00000000FFFFFFFF, and the two compare unequal although both read as -1
// through operator int.
ProtoValue::ProtoValue(int number) : m_type(IntType) { m_int = static_cast<std::uint64_t>(static_cast<std::int64_t>(number)); }
ProtoValue::ProtoValue(unsigned int number) : m_type(IntType) { m_int = number; }
ProtoValue::ProtoValue(std::uint64_t number) : m_type(IntType) { m_int = number; }
ProtoValue::ProtoValue(std::int64_t number) : m_type(IntType) { m_int = static_cast<std::uint64_t>(number); }
ProtoValue::ProtoValue(long long number) : m_type(IntType) { m_int = static_cast<std::uint64_t>(number); }
ProtoValue::ProtoValue(unsigned long long number) : m_type(IntType) { m_int = number; }
ProtoValue::ProtoValue(double number) : m_type(RealType) { m_real = number; }
ProtoValue::ProtoValue(const std::string& bytes) : m_type(BytesType) { m_bytes = new std::string(bytes); }

// Copies deeply: containers copy their elements through this same constructor, so the two values
// share no storage afterwards.
ProtoValue::ProtoValue(const ProtoValue& other) : m_type(other.m_type) {
  switch (m_type) {
    case BytesType: m_bytes = new std::string(*other.m_bytes); break;
    case StringType: m_string = new std::u16string(*other.m_string); break;
    case ArrayType: m_array = new Array(*other.m_array); break;
    case ObjectType: m_object = new Object(*other.m_object); break;
    default: m_int = other.m_int; break;  // the raw payload: integer or real bits
  }
}

// Copying m_int carries over the pointer or the number, whichever is stored. The source must then
// become null, or both destructors would delete the same object.
ProtoValue::ProtoValue(ProtoValue&& other) noexcept : m_type(other.m_type) {
  m_int = other.m_int;
  other.m_type = NullType;
  other.m_int = 0;
}

// The parameter is a finished copy or move before anything here changes, so a value can be
// assigned from itself or from one of its own elements. The old payload is freed with the
// parameter.
ProtoValue& ProtoValue::operator=(ProtoValue other) noexcept {
  swap(other);
  return *this;
}

ProtoValue::~ProtoValue() { clear(); }

void ProtoValue::swap(ProtoValue& other) noexcept {
  std::swap(m_type, other.m_type);
  std::swap(m_int, other.m_int);
}

void ProtoValue::clear() {
  switch (m_type) {
    case BytesType: delete m_bytes; break;
    case StringType: delete m_string; break;
    case ArrayType: delete m_array; break;
    case ObjectType: delete m_object; break;
    default: break;
  }
  // Resetting to null keeps a later clear or the destructor from deleting the payload again.
  m_type = NullType;
  m_int = 0;
}

// An index equal to the size appends a null element: with two elements, [2] grows the array and
// [3] throws. A null value first becomes an empty array, so [0] works on it.
ProtoValue& ProtoValue::operator[](unsigned int index) {
  if (m_type == NullType) *this = ProtoValue(ArrayType);
  if (m_type != ArrayType || index > m_array->size()) throw ProtoValueException(kOutOfRange);
  if (index == m_array->size()) m_array->emplace_back();
  return (*m_array)[index];
}

// Looking up a missing key inserts it with a null value, and a null value first becomes an object.
// A null pointer counts as the empty key.
ProtoValue& ProtoValue::operator[](const char16_t* key) {
  if (m_type == NullType) *this = ProtoValue(ObjectType);
  if (m_type != ObjectType) throw ProtoValueException(kWrongKeyType);
  return (*m_object)[key ? key : u""];
}

ProtoValue& ProtoValue::operator[](const std::u16string& key) {
  if (m_type == NullType) *this = ProtoValue(ObjectType);
  if (m_type != ObjectType) throw ProtoValueException(kWrongKeyType);
  return (*m_object)[key];
}

// Never inserts. A missing key or a wrong kind yields the shared null, so lookups can be chained
// without checking each level. Unlike the non-const overload, a null pointer finds nothing, even
// if an empty key exists.
const ProtoValue& ProtoValue::operator[](const char16_t* key) const {
  if (m_type != ObjectType || !key) return null;
  auto it = m_object->find(key);
  return it == m_object->end() ? null : it->second;
}

const ProtoValue& ProtoValue::operator[](const std::u16string& key) const {
  if (m_type != ObjectType) return null;
  auto it = m_object->find(key);
  return it == m_object->end() ? null : it->second;
}

const ProtoValue& ProtoValue::operator[](unsigned int index) const {
  if (m_type != ArrayType || index >= m_array->size()) return null;
  return (*m_array)[index];
}

ProtoValue& ProtoValue::append(const ProtoValue& value) {
  // The element count as index: appends to an array (or a null value), and
  // is refused by element access on every other kind, objects included.
  const unsigned int index = m_type == ArrayType ? static_cast<unsigned int>(m_array->size())
                             : m_type == ObjectType ? static_cast<unsigned int>(m_object->size())
                                                    : 0u;
  ProtoValue copy(value);  // `value` may live inside this array
  ProtoValue& slot = (*this)[index];
  slot = std::move(copy);
  return slot;
}

bool ProtoValue::has_member(const std::u16string& key) const {
  return m_type == ObjectType && m_object->count(key) != 0;
}

unsigned int ProtoValue::size() const {
  if (m_type == ArrayType) return static_cast<unsigned int>(m_array->size());
  if (m_type == ObjectType) return static_cast<unsigned int>(m_object->size());
  return 0;
}

// The named accessors are strict: null reads as zero or empty, any other mismatch throws. The
// conversion operators further down return zero or empty text instead of throwing.
const std::uint64_t& ProtoValue::integer() const {
  if (m_type == IntType) return m_int;
  if (m_type == NullType) return kZero;
  throw ProtoValueException(kIntegerWrongType);
}

const std::u16string& ProtoValue::string() const {
  if (m_type == StringType) return *m_string;
  if (m_type == NullType) return kEmptyText;
  throw ProtoValueException(kStringWrongType);
}

double ProtoValue::real() const {
  if (m_type == RealType) return m_real;
  if (m_type == NullType) return 0.0;
  throw ProtoValueException(kRealWrongType);
}

const std::string& ProtoValue::bytes() const {
  if (m_type == BytesType) return *m_bytes;
  if (m_type == NullType) return kEmptyBytes;
  throw ProtoValueException(kBytesWrongType);
}

// Narrowing keeps the low bits: a stored 300 converts to 44 as uint8_t. Reals are not converted,
// so 2.5 gives 0 here.
ProtoValue::operator int() const { return m_type == IntType ? static_cast<int>(m_int) : 0; }
ProtoValue::operator unsigned int() const { return m_type == IntType ? static_cast<unsigned int>(m_int) : 0u; }
ProtoValue::operator std::uint16_t() const { return m_type == IntType ? static_cast<std::uint16_t>(m_int) : 0; }
ProtoValue::operator std::uint8_t() const { return m_type == IntType ? static_cast<std::uint8_t>(m_int) : 0; }
ProtoValue::operator std::int64_t() const { return m_type == IntType ? static_cast<std::int64_t>(m_int) : 0; }
ProtoValue::operator std::uint64_t() const { return m_type == IntType ? m_int : 0; }
// The pointer refers to the value's own text and is valid until that text is changed or freed.
ProtoValue::operator const char16_t*() const { return m_type == StringType ? m_string->c_str() : u""; }

// Integers and text compare by content. A real, bytes, array or object value equals itself by
// identity, while two separate ones compare unequal even with the same contents.
bool ProtoValue::operator==(const ProtoValue& other) const {
  if (m_type != other.m_type) return false;
  if (this == &other) return true;
  switch (m_type) {
    case NullType: return true;
    case IntType: return m_int == other.m_int;
    case StringType: return *m_string == *other.m_string;
    default: return false;
  }
}

// The const is cast away because the iterator hands out writable references; code that walks a
// const value must not write through them.
ProtoIterator ProtoValue::begin() const { return ProtoIterator(const_cast<ProtoValue*>(this)); }

ProtoIterator ProtoValue::end() const { return ProtoIterator(); }

// ---- iteration ----

ProtoIterator::ProtoIterator(ProtoValue* owner) : m_owner(owner) {
  // Arrays start at element 0 and objects at their first member; a number, text or bytes value is
  // visited once, as itself. Null and empty containers are at the end from the start.
  switch (owner->m_type) {
    case ProtoValue::NullType: m_owner = nullptr; break;
    case ProtoValue::ArrayType: m_index = 0; break;
    case ProtoValue::ObjectType: m_member = owner->m_object->begin(); break;
    default: m_single = true; break;
  }
  if (atEnd()) makeEnd();
}

// Asks the container for its current size or end on each call rather than remembering it, so
// elements appended during a walk over an array are visited too.
bool ProtoIterator::atEnd() const {
  if (!m_owner) return true;
  switch (m_owner->m_type) {
    case ProtoValue::NullType: return true;
    case ProtoValue::ArrayType: return m_index >= m_owner->m_array->size();
    case ProtoValue::ObjectType: return m_member == m_owner->m_object->end();
    default: return !m_single;
  }
}

void ProtoIterator::makeEnd() {
  m_owner = nullptr;
  m_index = 0;
  m_member = {};
  m_single = false;
}

// Returns a copy of the advanced iterator, not a reference to it. Advancing an iterator already at
// its end leaves it there.
ProtoIterator ProtoIterator::operator++() {
  if (atEnd()) {
    makeEnd();
    return *this;
  }
  switch (m_owner->m_type) {
    case ProtoValue::ArrayType: ++m_index; break;
    case ProtoValue::ObjectType: ++m_member; break;
    default: m_single = false; break;
  }
  if (atEnd()) makeEnd();
  return *this;
}

ProtoValue& ProtoIterator::operator*() const {
  if (atEnd()) {
    // Reading past the end gives a null value that nobody else shares.
    thread_local ProtoValue past;
    // Cleared on each such read, so anything written through an earlier reference is gone. The
    // object is per thread, so threads cannot see each other's writes.
    past.clear();
    return past;
  }
  switch (m_owner->m_type) {
    case ProtoValue::ArrayType: return (*m_owner->m_array)[m_index];
    case ProtoValue::ObjectType: return m_member->second;
    default: return *m_owner;
  }
}

const std::u16string& ProtoIterator::key() const {
  if (atEnd() || m_owner->m_type != ProtoValue::ObjectType) return kEmptyText;
  return m_member->first;
}

// Two ended iterators are equal whatever they walked. Loops rely on this, as end() returns an
// iterator without an owner.
bool ProtoIterator::operator==(const ProtoIterator& other) const {
  const bool end = atEnd();
  const bool otherEnd = other.atEnd();
  if (end || otherEnd) return end == otherEnd;
  if (m_owner != other.m_owner) return false;
  switch (m_owner->m_type) {
    case ProtoValue::ArrayType: return m_index == other.m_index;
    case ProtoValue::ObjectType: return m_member == other.m_member;
    default: return true;
  }
}

// ---- byte form ----
//
// "PV" 0x01, then one value: a kind byte followed by
//   integer, real: 8 bytes little-endian (the real's bits as they are)
//   bytes:         u32 count, the bytes
//   text:          u32 count of UTF-16 units, each as 2 bytes little-endian
//   array:         u32 count, the elements
//   object:        u32 count, each member as u32 key length, key units, value
// Nothing may follow the value.

namespace {

constexpr char kMagic[3] = {'P', 'V', 1};

// Appends the byte form to the caller's string. A false result leaves a partial form there, so the
// string must be discarded.
class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}

  // Depth is 1 for the outermost value and grows by one per nesting level. A value at kMaxDepth is
  // still written; one level deeper fails the whole call.
  bool value(const ProtoValue& v, int depth) {
    if (depth > ProtoValue::kMaxDepth) return false;
    // The kind byte is the enumerator's number, so renumbering the kinds would change the meaning
    // of stored data.
    m_out.push_back(static_cast<char>(v.type()));
    switch (v.type()) {
      case ProtoValue::NullType: return true;
      case ProtoValue::IntType: u64(v.integer()); return true;
      case ProtoValue::RealType: {
        std::uint64_t bits;
        const double r = v.real();
        std::memcpy(&bits, &r, sizeof bits);
        u64(bits);
        return true;
      }
      case ProtoValue::BytesType: {
        const std::string& b = v.bytes();
        if (!count(b.size())) return false;
        m_out.append(b);
        return true;
      }
      case ProtoValue::StringType: return text(v.string());
      case ProtoValue::ArrayType: {
        if (!count(v.size())) return false;
        for (unsigned int i = 0; i < v.size(); ++i)
          if (!value(v[i], depth + 1)) return false;
        return true;
      }
      case ProtoValue::ObjectType: {
        if (!count(v.size())) return false;
        for (auto it = v.begin(); it != v.end(); ++it)
          if (!text(it.key()) || !value(*it, depth + 1)) return false;
        return true;
      }
    }
    return false;
  }

  // The count is in UTF-16 units, not bytes: u"A" becomes 01 00 00 00 41 00.
  bool text(const std::u16string& t) {
    if (!count(t.size())) return false;
    for (char16_t c : t) {
      m_out.push_back(static_cast<char>(c & 0xFF));
      m_out.push_back(static_cast<char>(c >> 8));
    }
    return true;
  }

 private:
  // Writes the count low byte first, so 258 becomes 02 01 00 00. Sizes that don't fit in 32 bits
  // are refused instead of cut.
  bool count(std::size_t n) {
    if (n > 0xFFFFFFFFu) return false;
    for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return true;
  }
  void u64(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }

  std::string& m_out;
};

// Reads from the caller's string without copying it, so the string must outlive the reader. Each
// read checks remaining() before it advances, which keeps m_pos at or below m_size and the
// subtraction in remaining() from wrapping.
class Reader {
 public:
  explicit Reader(const std::string& in) : m_data(reinterpret_cast<const unsigned char*>(in.data())), m_size(in.size()) {}

  bool header() {
    // The length is tested first, so memcmp never reads past a short input.
    if (m_size < sizeof kMagic || std::memcmp(m_data, kMagic, sizeof kMagic) != 0) return false;
    m_pos = sizeof kMagic;
    return true;
  }

  bool value(ProtoValue& out, int depth) {
    // The depth limit also bounds the recursion, so deeply nested input fails instead of
    // exhausting the stack.
    if (depth > ProtoValue::kMaxDepth || remaining() < 1) return false;
    const unsigned char kind = m_data[m_pos++];
    switch (kind) {
      case ProtoValue::NullType: out = ProtoValue(); return true;
      case ProtoValue::IntType: {
        std::uint64_t n;
        if (!u64(n)) return false;
        out = ProtoValue(n);
        return true;
      }
      case ProtoValue::RealType: {
        std::uint64_t bits;
        if (!u64(bits)) return false;
        double r;
        std::memcpy(&r, &bits, sizeof r);
        out = ProtoValue(r);
        return true;
      }
      case ProtoValue::BytesType: {
        std::uint32_t n;
        if (!u32(n) || n > remaining()) return false;
        out = ProtoValue(std::string(reinterpret_cast<const char*>(m_data + m_pos), n));
        m_pos += n;
        return true;
      }
      case ProtoValue::StringType: {
        std::u16string t;
        if (!text(t)) return false;
        out = ProtoValue(t);
        return true;
      }
      case ProtoValue::ArrayType: return array(out, depth);
      case ProtoValue::ObjectType: return object(out, depth);
      default: return false;
    }
  }

  // Halving the remaining size avoids doubling n, which could overflow where size_t has 32 bits.
  // The check comes before resize, so a short input claiming a huge count allocates nothing.
  bool text(std::u16string& t) {
    std::uint32_t n;
    if (!u32(n) || n > remaining() / 2) return false;
    t.resize(n);
    for (std::uint32_t i = 0; i < n; ++i, m_pos += 2)
      t[i] = static_cast<char16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    return true;
  }

  bool finished() const { return m_pos == m_size; }

 private:
  bool array(ProtoValue& out, int depth) {
    std::uint32_t n;
    // Each element takes at least its kind byte, which bounds the count.
    if (!u32(n) || n > remaining()) return false;
    // Built apart from out, which is replaced once every element has been read.
    ProtoValue arr(ProtoValue::ArrayType);
    // At this point i equals the array's size, so arr[i] appends a null element for value() to
    // fill.
    for (std::uint32_t i = 0; i < n; ++i)
      if (!value(arr[i], depth + 1)) return false;
    out = std::move(arr);
    return true;
  }

  // The divisor 5 in the count check is four bytes of key length plus one kind byte: with 12 bytes
  // left, a count of 3 is refused before any member is read.
  bool object(ProtoValue& out, int depth) {
    std::uint32_t n;
    // Each member takes at least a key length and a kind byte.
    if (!u32(n) || n > remaining() / 5) return false;
    ProtoValue obj(ProtoValue::ObjectType);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::u16string key;
      // A repeated key is refused; otherwise obj[key] below would silently overwrite the earlier
      // member.
      if (!text(key) || obj.has_member(key)) return false;
      if (!value(obj[key], depth + 1)) return false;
    }
    out = std::move(obj);
    return true;
  }

  std::size_t remaining() const { return m_size - m_pos; }

  bool u32(std::uint32_t& n) {
    if (remaining() < 4) return false;
    n = 0;
    // Widened before shifting: a plain byte promotes to int, and shifting it by 24 could reach the
    // sign bit.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += 4;
    return true;
  }

  bool u64(std::uint64_t& n) {
    if (remaining() < 8) return false;
    n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += 8;
    return true;
  }

  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

}  // namespace

// On failure out keeps its old contents. A null value takes 4 bytes, the header and its kind; an
// integer takes 12.
bool ProtoValue::Serialize(std::string& out, const ProtoValue& value) {
  std::string bytes(kMagic, sizeof kMagic);
  if (!Writer(bytes).value(value, 1)) return false;
  out = std::move(bytes);
  return true;
}

// Bytes left over after the value make the whole input invalid. On failure out is not touched.
bool ProtoValue::Deserialize(ProtoValue& out, const std::string& bytes) {
  Reader reader(bytes);
  ProtoValue value;
  if (!reader.header() || !reader.value(value, 1) || !reader.finished()) return false;
  out = std::move(value);
  return true;
}
