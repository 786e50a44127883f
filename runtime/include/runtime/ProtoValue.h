#pragma once
// ProtoValue: the suite's one dynamic value, a tagged union of seven kinds
// with deep-copy semantics. Protocol records, settings, HTTP results and data
// handed between threads and libraries are trees of it.
//
// A value has no lock and belongs to one thread at a time; to cross threads
// copy it or put it in a ProtoValueCount held by CRefPtr.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/RefBase.h"
#include "runtime/RefPtr.h"

class ProtoValue;
class ProtoIterator;

// Thrown by value by the accessors that check the kind.
class ProtoValueException {
 public:
  explicit ProtoValueException(std::u16string message) : m_message(std::move(message)) {}
  const std::u16string& message() const { return m_message; }

 private:
  std::u16string m_message;
};

class ProtoValue {
 public:
  enum ValueType : std::int32_t {
    NullType = 0,
    IntType = 1,
    RealType = 2,
    BytesType = 3,
    StringType = 4,
    ArrayType = 5,
    ObjectType = 6,
  };
  using Array = std::vector<ProtoValue>;
  // Keys in ascending order, compared unit by unit.
  using Object = std::map<std::u16string, ProtoValue>;

  static const ProtoValue null;

  ProtoValue() = default;
  ProtoValue(ValueType type);  // NOLINT: an empty value of that kind
  ProtoValue(const char16_t* text);
  ProtoValue(const std::u16string& text);
  ProtoValue(int number);
  ProtoValue(unsigned int number);
  ProtoValue(std::uint64_t number);
  // Other integer widths, so callers' 64-bit numbers convert without ambiguity.
  ProtoValue(std::int64_t number);
  ProtoValue(long long number);
  ProtoValue(unsigned long long number);
  ProtoValue(double number);
  // A byte string; every byte is kept, zeros included.
  explicit ProtoValue(const std::string& bytes);
  ProtoValue(const ProtoValue& other);
  ProtoValue(ProtoValue&& other) noexcept;
  ProtoValue& operator=(ProtoValue other) noexcept;
  ~ProtoValue();

  void swap(ProtoValue& other) noexcept;
  void clear();
  ValueType type() const { return m_type; }

  // Grows by one: a null value becomes an array; index == size() appends a
  // null element. Throws "ProtoValue operator[int] out of range" otherwise.
  ProtoValue& operator[](unsigned int index);
  // Other index types forward, so callers' int and size_t indexes are not ambiguous.
  ProtoValue& operator[](int index) { return (*this)[static_cast<unsigned int>(index)]; }
  ProtoValue& operator[](std::size_t index) {
    if (index > 0xFFFFFFFFu) throw ProtoValueException(u"ProtoValue operator[int] out of range");
    return (*this)[static_cast<unsigned int>(index)];
  }
  // Inserts: a null value becomes an object, a missing key gets a null member.
  // Throws "ProtoValue operator[string] wrong type" on other kinds.
  ProtoValue& operator[](const char16_t* key);
  ProtoValue& operator[](const std::u16string& key);
  // Never throw: ProtoValue::null when not an object holding the key, or not
  // an array with that index.
  const ProtoValue& operator[](const char16_t* key) const;
  const ProtoValue& operator[](const std::u16string& key) const;
  const ProtoValue& operator[](unsigned int index) const;
  const ProtoValue& operator[](int index) const { return (*this)[static_cast<unsigned int>(index)]; }
  const ProtoValue& operator[](std::size_t index) const {
    return index > 0xFFFFFFFFu ? null : (*this)[static_cast<unsigned int>(index)];
  }

  ProtoValue& append(const ProtoValue& value);
  bool has_member(const std::u16string& key) const;
  unsigned int size() const;
  bool isInt() const { return m_type == IntType; }
  bool isString() const { return m_type == StringType; }
  bool isArray() const { return m_type == ArrayType; }

  // Null reads as 0 / empty text; other wrong kinds throw.
  const std::uint64_t& integer() const;
  const std::u16string& string() const;
  // Null reads as 0.0 / empty bytes; other wrong kinds throw.
  double real() const;
  const std::string& bytes() const;

  // Integers cut to the target width; null and other kinds give 0.
  operator int() const;
  operator unsigned int() const;
  operator std::uint16_t() const;
  operator std::uint8_t() const;
  operator std::int64_t() const;
  operator std::uint64_t() const;
  // The text's characters, valid while the value lives; "" for other kinds.
  operator const char16_t*() const;

  // Same kind and: the same object, both null, equal integers or equal texts.
  // Reals, bytes, arrays and objects equal only themselves.
  bool operator==(const ProtoValue& other) const;
  bool operator!=(const ProtoValue& other) const { return !(*this == other); }

  ProtoIterator begin() const;
  ProtoIterator end() const;

  // Byte form for the link between programs. Deserialize treats its input as
  // untrusted: malformed, truncated or too deeply nested bytes give false and
  // leave `out` unchanged. Serialize refuses trees deeper than Deserialize
  // accepts.
  static bool Serialize(std::string& out, const ProtoValue& value);
  static bool Deserialize(ProtoValue& out, const std::string& bytes);
  static constexpr int kMaxDepth = 128;

 private:
  friend class ProtoIterator;

  ValueType m_type = NullType;
  union {
    std::uint64_t m_int = 0;
    double m_real;
    std::string* m_bytes;
    std::u16string* m_string;
    Array* m_array;
    Object* m_object;
  };
};

// Walks an array (elements), an object (members by ascending key) or a single
// value of another kind (the value itself, once). Null walks nothing.
class ProtoIterator {
 public:
  ProtoIterator() = default;  // the end
  ProtoIterator(const ProtoIterator& other) = default;
  ProtoIterator& operator=(const ProtoIterator& other) = default;
  ~ProtoIterator() = default;

  // Both forms advance and return a copy of the advanced iterator.
  ProtoIterator operator++();
  ProtoIterator operator++(int) { return ++*this; }
  ProtoValue& operator*() const;
  ProtoValue* operator->() const { return &**this; }
  // The member name on objects; an empty text otherwise.
  const std::u16string& key() const;

  bool operator==(const ProtoIterator& other) const;
  bool operator!=(const ProtoIterator& other) const { return !(*this == other); }

 private:
  friend class ProtoValue;
  explicit ProtoIterator(ProtoValue* owner);
  bool atEnd() const;
  void makeEnd();

  ProtoValue* m_owner = nullptr;
  std::size_t m_index = 0;          // arrays
  ProtoValue::Object::iterator m_member;  // objects
  bool m_single = false;            // other kinds: still on the value itself
};

// The holder in which a value crosses threads.
class ProtoValueCount : public CRefThreadSafeBase<ProtoValueCount> {
 public:
  ProtoValueCount() = default;
  virtual ~ProtoValueCount() = default;

  ProtoValue value;
};

extern template class CRefThreadSafeBase<ProtoValueCount>;
