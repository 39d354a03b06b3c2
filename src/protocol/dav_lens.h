#pragma once
// The DAV lens: cuts a byte stream into DAV frames and runs of junk, and describes every frame
// as coloured fields with a heading and an interpretation line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/protocol_lens.h"

namespace quorl {

// Where the lens cut the stream: the next `size` bytes are one frame, or one run of junk.
struct DavCut {
  std::uint32_t size = 0;
  bool junk = false;
};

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
  // The same cutting without building the frames: appends to `out` where the frames and runs of
  // junk that this chunk completed lie, in stream order.
  void cut(std::span<const std::uint8_t> bytes, std::vector<DavCut>& out);
  // The frame, or the run of junk, of bytes the lens cut (`junk` as the cut said), the same as
  // `feed` gave for them; its texts are built on first use.
  static ProtocolFrame frameOf(std::span<const std::uint8_t> bytes, bool outgoing, bool junk);
  // Only the summary and the detail of that frame, into the caller's strings: what a find reads.
  static void headlineOf(std::span<const std::uint8_t> bytes, bool outgoing, bool junk,
                         std::string& summary, std::optional<std::string>& detail);

  // The frame of one accepted candidate; its texts are built on first use.
  ProtocolFrame _decode(std::span<const std::uint8_t> frame, std::uint16_t computedCrc,
                        std::uint16_t receivedCrc, bool crcOk) const;

 private:
  std::size_t _available() const { return _pending.size() - _head; }
  // Cuts the bytes received so far: `frame(candidate, computedCrc, receivedCrc, crcOk)` for each
  // accepted frame and `junk(bytes)` for each run of junk, in stream order.
  template <class Frame, class Junk>
  void _scan(std::span<const std::uint8_t> bytes, Frame&& frame, Junk&& junk);

  bool _outgoing;
  // Bytes received but not yet resolved start at `_head`; the consumed prefix is dropped once it
  // outweighs the rest, so that moving junk never shifts the whole list per byte.
  std::vector<std::uint8_t> _pending;
  std::size_t _head = 0;
  std::size_t _junkFrom = 0;  // bytes from here to `_head` lie outside any frame, not yet reported
};

}  // namespace quorl
