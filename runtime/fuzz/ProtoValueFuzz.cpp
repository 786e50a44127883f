// Fuzz target: the byte form programs send each other. Any bytes either fail
// to decode or give a value whose own bytes decode to the same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/ProtoValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProtoValue value;
  if (!ProtoValue::Deserialize(value, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  std::string first;
  if (!ProtoValue::Serialize(first, value)) std::abort();  // decoded, so within the depth limit
  ProtoValue again;
  if (!ProtoValue::Deserialize(again, first)) std::abort();
  std::string second;
  if (!ProtoValue::Serialize(second, again) || second != first) std::abort();
  return 0;
}
