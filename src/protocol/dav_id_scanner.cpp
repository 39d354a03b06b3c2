/*
 * Finds frames in a byte stream by searching for the start byte, reading the length field and
 * checking the CRC, and keeps just the IDs. Bytes of an unfinished frame stay in the buffer
 * between calls, so a frame may be split across chunks.
 */
#include "protocol/dav_id_scanner.h"

#include <cstring>

#include "protocol/dav_vocabulary.h"

namespace quorl {

namespace {

unsigned be16(const std::uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

}  // namespace

std::vector<std::uint32_t> DavIdScanner::feed(std::span<const std::uint8_t> bytes) {
  _pending.insert(_pending.end(), bytes.begin(), bytes.end());
  std::vector<std::uint32_t> ids;

  while (_head < _pending.size()) {
    const std::size_t available = _pending.size() - _head;
    const std::uint8_t* head = _pending.data() + _head;
    const auto* start = static_cast<const std::uint8_t*>(std::memchr(head, kDavStartByte, available));
    if (start == nullptr) {
      _head = _pending.size();
      break;
    }
    _head += static_cast<std::size_t>(start - head);
    const std::size_t left = _pending.size() - _head;
    if (left < kDavHeaderSize) break;

    const std::size_t length = be16(start + 7);
    if (length < kDavMinLength || length > kDavMaxLength) {
      // Steps over this start byte alone, because a real frame may begin inside the bytes the
      // false candidate seemed to cover.
      ++_head;
      continue;
    }
    const std::size_t size = length + kDavFrameOverhead;
    if (left < size) break;

    const std::uint16_t received = static_cast<std::uint16_t>(be16(start + size - 2));
    // A zero CRC field is accepted before any CRC is computed.
    if (received == 0 || Dav::crc16({start + 1, kDavHeaderSize - 1 + length}) == received) {
      ids.push_back((std::uint32_t{start[3]} << 24) | (std::uint32_t{start[4]} << 16) |
                    (std::uint32_t{start[5]} << 8) | start[6]);
      _head += size;
    } else {
      ++_head;
    }
  }

  if (_head == _pending.size()) {
    _pending.clear();
    _head = 0;
  } else if (_head >= _pending.size() - _head) {
    // Erasing waits until the consumed prefix is at least as long as the rest: with 100 bytes
    // buffered, 60 consumed are erased, but 30 stay.
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(_head));
    _head = 0;
  }
  return ids;
}

void DavIdScanner::reset() {
  _pending.clear();
  _head = 0;
}

}  // namespace quorl
