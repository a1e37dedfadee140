// Machine code under construction: bytes appended in order, immediates in
// little-endian order. The scalar and the vector code generators write
// through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fast {

struct TByteSink {
  std::vector<uint8_t> Code;

  void Byte(uint8_t b) { Code.push_back(b); }
  void Bytes(std::initializer_list<uint8_t> List) {
    Code.insert(Code.end(), List.begin(), List.end());
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i)
      Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  size_t Size() const { return Code.size(); }
};

} // namespace fast
