#pragma once
// A light DAV framer for the speed test: yields only the IDs of frames whose CRC passes.
#include <cstdint>
#include <span>
#include <vector>

namespace quorl {

class DavIdScanner {
 public:
  // Consumes the next chunk and returns the IDs of the valid frames it completed, in stream
  // order. Bytes outside frames are dropped; a candidate counts only when its CRC matches (or its
  // CRC field is 0x0000), whatever its version and flag. Linear in the chunk's length.
  std::vector<std::uint32_t> feed(std::span<const std::uint8_t> bytes);
  // Forgets the bytes of an incomplete frame.
  void reset();

 private:
  std::vector<std::uint8_t> _pending;
  std::size_t _head = 0;
};

}  // namespace quorl
