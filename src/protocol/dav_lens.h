#pragma once
// The DAV lens: cuts a byte stream into DAV frames and runs of junk, and describes every frame
// as coloured fields with a heading and an interpretation line.
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/protocol_lens.h"

namespace quorl {

class DavLens final : public ProtocolLens {
 public:
  // `outgoing`: the lens reads bytes this program sent (requests), so data carry no status.
  explicit DavLens(bool outgoing);

  bool outgoing() const { return _outgoing; }
  // Bytes of an incomplete frame candidate waiting for the rest of the frame.
  std::size_t pendingBytes() const { return _available(); }

  // Consumes the next chunk and returns the frames it completed, in stream order. Junk found in
  // the chunk is always reported by this call (before the frame that follows it); only an
  // incomplete frame candidate (at most 522 bytes, starting with 0x7E) waits for more bytes.
  // Linear in the chunk's length whatever it holds.
  std::vector<ProtocolFrame> feed(std::span<const std::uint8_t> bytes) override;

  // The frame of one accepted candidate; its texts are built on first use.
  ProtocolFrame _decode(std::span<const std::uint8_t> frame, std::uint16_t computedCrc,
                        std::uint16_t receivedCrc, bool crcOk) const;

 private:
  std::size_t _available() const { return _pending.size() - _head; }
  void _skipOne();
  void _flushJunk(std::vector<ProtocolFrame>& output);

  bool _outgoing;
  // Bytes received but not yet resolved start at `_head`; the consumed prefix is dropped once it
  // outweighs the rest, so that moving junk never shifts the whole list per byte.
  std::vector<std::uint8_t> _pending;
  std::size_t _head = 0;
  std::vector<std::uint8_t> _junk;  // known to lie outside any frame, not yet reported
};

}  // namespace quorl
