// Fuzz target: a message as it arrives from another program. Every value is
// read, typed reads are tried, and the wire form is rebuilt unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sharemem/ShareMsg.h"
#include "sharemem/ShareValue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CShareMsg msg;
  if (msg.BinRead(data, static_cast<unsigned int>(size)) == 0) return 0;
  CShareValue value;
  while (msg.ReadValue(value)) {
  }
  msg.ResetPos();
  // Typed reads either take a value of their kind or leave the position.
  for (;;) {
    const unsigned int before = msg.RemainLength();
    int i;
    std::int64_t l;
    std::string s;
    std::u16string w;
    if (!msg.ReadInt(i) && !msg.ReadInt64(l) && !msg.ReadStrAssign(s) && !msg.ReadWStrAssign(w) && !msg.ReadNull() &&
        !msg.ReadValue(value))
      break;
    if (msg.RemainLength() >= before) std::abort();
  }
  std::vector<char> wire(msg.BinRequire());
  if (msg.BinWrite(wire.data(), static_cast<unsigned int>(wire.size())) != wire.size()) std::abort();
  if (std::string(wire.begin(), wire.end()) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
