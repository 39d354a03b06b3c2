// The DAV lens and the ID scanner: framing, junk, acceptance, fields, texts, split streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "protocol/dav_id_scanner.h"
#include "protocol/dav_lens.h"
#include "protocol/dav_vocabulary.h"

namespace quorl {
namespace {

ByteArray hex(std::string_view text) { return Bytes::parseHexInput(text); }

// A frame with a correct CRC, or with `crc` written in its CRC field.
ByteArray frame(int flag, std::uint32_t id, int command, const ByteArray& data, int version = 2,
                std::optional<std::uint16_t> crc = std::nullopt) {
  // Multi-byte fields are written high byte first. The length counts the command byte plus the
  // data, so a whole frame takes length + 11 bytes: nine before the command and two of CRC. Five
  // data bytes give length 6 and a frame of 17 bytes.
  ByteArray f = {0x7E, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(flag),
                 static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                 static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                 static_cast<std::uint8_t>((data.size() + 1) >> 8),
                 static_cast<std::uint8_t>(data.size() + 1), static_cast<std::uint8_t>(command)};
  f.insert(f.end(), data.begin(), data.end());
  // The CRC covers everything from the version to the last data byte and leaves out the start
  // byte.
  const std::uint16_t value = crc.value_or(Dav::crc16(std::span(f).subspan(1)));
  f.push_back(static_cast<std::uint8_t>(value >> 8));
  f.push_back(static_cast<std::uint8_t>(value));
  return f;
}

ByteArray join(std::initializer_list<ByteArray> parts) {
  ByteArray all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every observable field of a frame in one text, so that a mismatch prints readably.
std::string dump(const ProtocolFrame& f) {
  // The CRC verdict has three states: passed, failed, and absent for junk, where there is no frame
  // to check. The optional must therefore be tested before it is dereferenced.
  std::string out = Bytes::toHexString(f.bytes()) + " | " + f.summary() + " | " + f.detail().value_or("<none>") +
                    " | crc " + (f.crcOk() ? (*f.crcOk() ? "ok" : "FAILED") : "n/a") + " | " +
                    f.problem().value_or("<none>");
  for (const auto& s : f.segments()) {
    out += "\n  " + std::to_string(s.start) + "+" + std::to_string(s.length) + " " +
           std::string(enumName(s.role)) + " " + s.label.value_or("<none>");
  }
  return out;
}

// Junk is reported per call, so a run cut by a chunk boundary comes out in pieces: join
// neighbouring junk before comparing a split feed with a whole one.
std::vector<std::string> normalized(const std::vector<ProtocolFrame>& frames) {
  std::vector<std::string> out;
  ByteArray junk;
  // Emits the collected run of junk, if there is one, as a single entry. It has to run before a
  // real frame is added, to keep the stream order, and once more after the loop for junk at the
  // end.
  auto flush = [&] {
    if (!junk.empty()) out.push_back("junk " + Bytes::toHexString(junk));
    junk.clear();
  };
  for (const auto& f : frames) {
    // A problem text marks junk. A kept frame with a failed CRC has none, so it goes through dump
    // like the other frames.
    if (f.problem()) {
      junk.insert(junk.end(), f.bytes().begin(), f.bytes().end());
    } else {
      flush();
      out.push_back(dump(f));
    }
  }
  flush();
  return out;
}

std::vector<std::string> roles(const ProtocolFrame& f) {
  std::vector<std::string> out;
  for (const auto& s : f.segments()) out.emplace_back(enumName(s.role));
  return out;
}

const ByteArray kUptimeRequest = hex("7E 02 00 00 00 00 01 00 01 FE 95 41");

TEST(DavLens, UptimeRequestReadByAnOutgoingLens) {
  // Checks the frame helper against fixed bytes first. The other tests build their input with it,
  // and a CRC mistake shared by the helper and the lens would otherwise go unnoticed.
  EXPECT_EQ(frame(0, 1, 0xFE, {}), kUptimeRequest);
  DavLens lens(true);
  const auto frames = lens.feed(kUptimeRequest);
  ASSERT_EQ(frames.size(), 1U);
  const auto& f = frames[0];
  // The segments cover the 12 bytes without gaps or overlaps. A sent request has no status
  // segment, and with length 1 there is no payload either.
  const std::vector<FieldSpan> expected = {
      {0, 1, FieldRole::delimiter, "разделитель 0x7E"}, {1, 1, FieldRole::version, "версия 2"},
      {2, 1, FieldRole::flag, "GET"},                   {3, 4, FieldRole::id, "ID 0x00000001"},
      {7, 2, FieldRole::length, "длина 1"},             {9, 1, FieldRole::command, "0xFE UPTIME"},
      {10, 2, FieldRole::crc, "CRC 0x9541"},
  };
  EXPECT_EQ(f.segments(), expected);
  EXPECT_EQ(f.summary(), "GET · 0xFE UPTIME · #00000001");
  EXPECT_EQ(f.detail(), std::nullopt);
  EXPECT_EQ(f.crcOk(), true);
  EXPECT_EQ(f.problem(), std::nullopt);
  EXPECT_EQ(f.bytes(), kUptimeRequest);
  EXPECT_TRUE(f.isVerified());
  EXPECT_FALSE(f.isSuspicious());
  // An outgoing row starts with ">" and an incoming one with "<". The line for the detail is left
  // out when there is none.
  EXPECT_EQ(exportFrameRow(f, true), "> GET · 0xFE UPTIME · #00000001\n    7E 02 00 00 00 00 01 00 01 FE 95 41\n");
}

TEST(DavLens, UptimeReplyHasStatusPayloadAndDetail) {
  DavLens lens(false);
  // After the status byte FF, the four bytes 00 01 5F 90 are 90000 seconds, read high byte first:
  // 86400 for one day plus 3600 for one hour.
  const auto frames = lens.feed(frame(0, 42, 0xFE, hex("FF 00 01 5F 90")));
  ASSERT_EQ(frames.size(), 1U);
  const auto& f = frames[0];
  EXPECT_EQ(f.summary(), "GET · 0xFE UPTIME · #0000002A");
  ASSERT_EQ(f.segments().size(), 9U);
  EXPECT_EQ(f.segments()[6], (FieldSpan{10, 1, FieldRole::status, "errCode 0xFF — успех"}));
  EXPECT_EQ(f.segments()[7], (FieldSpan{11, 4, FieldRole::payload, "данные"}));
  // The CRC starts at 15: ten bytes up to and including the command, one of status and four of
  // payload.
  EXPECT_EQ(f.segments()[8].start, 15);
  EXPECT_EQ(f.detail(), "аптайм 1 д 1 ч 0 мин 0 с (90000 с)");
  EXPECT_EQ(exportFrameRow(f, false),
            "< GET · 0xFE UPTIME · #0000002A\n    " + Bytes::toHexString(f.bytes()) +
                "\n    аптайм 1 д 1 ч 0 мин 0 с (90000 с)\n");
}

TEST(DavLens, StatusSegmentSizes) {
  struct Case {
    const char* name;
    bool outgoing;
    int flag;
    const char* data;
    std::vector<std::string> roles;
    int statusLength;  // 0: none
  };
  const std::vector<std::string> head = {"delimiter", "version", "flag", "id", "length", "command"};
  auto with = [&](std::initializer_list<const char*> tail) {
    auto r = head;
    for (const char* t : tail) r.emplace_back(t);
    return r;
  };
  // A status is split off only in received frames that are not events. FE takes the following byte
  // with it as the error number when there is one; other codes take one byte. What remains becomes
  // the payload, and an empty remainder gives no segment.
  const Case cases[] = {
      {"error with number", false, 1, "FE 05", with({"status", "crc"}), 2},
      {"error alone", false, 1, "FE", with({"status", "crc"}), 1},
      {"error with number and more", false, 0, "FE 05 01", with({"status", "payload", "crc"}), 2},
      {"success with data", false, 0, "FF 01", with({"status", "payload", "crc"}), 1},
      {"other status", false, 0, "05 01", with({"status", "payload", "crc"}), 1},
      {"no data", false, 0, "", with({"crc"}), 0},
      {"received event", false, 2, "FE 05", with({"payload", "crc"}), 0},
      {"sent event", true, 2, "FE 05", with({"payload", "crc"}), 0},
      {"sent request", true, 1, "FE 05", with({"payload", "crc"}), 0},
  };
  for (const auto& c : cases) {
    DavLens lens(c.outgoing);
    const auto frames = lens.feed(frame(c.flag, 7, 0x05, hex(c.data)));
    ASSERT_EQ(frames.size(), 1U) << c.name;
    EXPECT_EQ(roles(frames[0]), c.roles) << c.name;
    if (c.statusLength > 0) {
      // Six header segments come first, so the status, when present, is at index 6.
      EXPECT_EQ(frames[0].segments()[6].length, c.statusLength) << c.name;
    }
  }
}

TEST(DavLens, ReplyErrorTextsReachLabelAndDetail) {
  DavLens lens(false);
  const auto frames = lens.feed(frame(1, 3, 0x34, hex("FE 03")));
  ASSERT_EQ(frames.size(), 1U);
  // The label shows both codes with the text in parentheses, while the detail keeps only the error
  // number and the same text.
  EXPECT_EQ(frames[0].segments()[6].label,
            "errCode 0xFE — ошибка, errNum 0x03 (яркость вне границ или канал вне 1–5)");
  EXPECT_EQ(frames[0].detail(), "ошибка 0x03 — яркость вне границ или канал вне 1–5");
}

TEST(DavLens, EventDetailInBothDirectionsAndNoReplyDetailWhenSent) {
  // The relay number is zero-based in the data and one-based in the text, so 02 is shown as relay
  // 3; 01 means on.
  const auto event = frame(2, 9, 0x05, hex("02 01"));
  for (bool outgoing : {false, true}) {
    DavLens lens(outgoing);
    const auto frames = lens.feed(event);
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0].summary(), "EVENT · 0x05 RELAY · #00000009");
    EXPECT_EQ(frames[0].detail(), "реле 3 → вкл");
  }
  DavLens sent(true);
  // The same bytes get a detail only when received: in the outgoing direction the frame is a
  // request, so FF is not read as a result code.
  EXPECT_EQ(sent.feed(frame(1, 9, 0x05, hex("FF")))[0].detail(), std::nullopt);
  DavLens received(false);
  EXPECT_EQ(received.feed(frame(1, 9, 0x05, hex("FF")))[0].detail(), "ок");
}

TEST(DavLens, FrameSplitAcrossTwoCallsWaitsWithoutJunk) {
  DavLens lens(false);
  const auto reply = frame(0, 1, 0xFE, hex("FF 00 00 00 3B"));
  // Five bytes end in the middle of the ID, before the length is known. The lens must hold them
  // back rather than report them as junk, and the second call completes the frame.
  EXPECT_TRUE(lens.feed(std::span(reply).first(5)).empty());
  EXPECT_EQ(lens.pendingBytes(), 5U);
  const auto frames = lens.feed(std::span(reply).subspan(5));
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].detail(), "аптайм 59 с (59 с)");
  EXPECT_EQ(lens.pendingBytes(), 0U);
}

TEST(DavLens, JunkBeforeAFrameComesFirst) {
  DavLens lens(false);
  const auto frames = lens.feed(join({hex("AA BB"), frame(0, 1, 0xFE, hex("FF 00 00 00 01"))}));
  ASSERT_EQ(frames.size(), 2U);
  const auto& junk = frames[0];
  EXPECT_EQ(junk.bytes(), hex("AA BB"));
  EXPECT_EQ(junk.segments(), (std::vector<FieldSpan>{{0, 2, FieldRole::junk, std::nullopt}}));
  EXPECT_EQ(junk.summary(), "НЕ РАЗОБРАНО");
  EXPECT_EQ(junk.detail(), "2 байт вне кадра");
  // Junk has no CRC verdict at all, which differs from a failed one. It still counts as
  // suspicious, and its exported row carries no CRC mark.
  EXPECT_EQ(junk.crcOk(), std::nullopt);
  EXPECT_EQ(junk.problem(), "нет валидного кадра");
  EXPECT_TRUE(junk.isSuspicious());
  EXPECT_FALSE(junk.isVerified());
  EXPECT_EQ(exportFrameRow(junk, false), "< НЕ РАЗОБРАНО\n    AA BB\n    2 байт вне кадра\n");
  EXPECT_EQ(frames[1].summary(), "GET · 0xFE UPTIME · #00000001");
}

TEST(DavLens, ChunkWithoutStartByteIsOneJunkFrame) {
  DavLens lens(false);
  ByteArray bytes(1000);
  // The remainder runs from 0 to 0x7D, so no start byte occurs. The lens then has nothing to wait
  // for and reports the whole chunk at once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 0x7E);
  const auto frames = lens.feed(bytes);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].bytes(), bytes);
  EXPECT_EQ(frames[0].detail(), "1000 байт вне кадра");
  EXPECT_EQ(lens.pendingBytes(), 0U);
}

TEST(DavLens, BadLengthMakesOnlyTheStartByteJunk) {
  const auto good = frame(0, 5, 0xFE, {});
  // These lengths are 0, 513 and 65535, just outside or far outside the accepted range of 1 to
  // 512.
  for (const char* length : {"00 00", "02 01", "FF FF"}) {
    DavLens lens(false);
    const auto bad = join({hex("7E 02 00 00 00 00 01"), hex(length)});
    const auto frames = lens.feed(join({bad, good}));
    ASSERT_EQ(frames.size(), 2U) << length;
    // The candidate is dropped as soon as its length is read, and the search resumes one byte
    // later. The other eight bytes hold no start byte, so they join the same junk run, which ends
    // where the good frame begins.
    EXPECT_EQ(frames[0].bytes(), bad) << length;
    EXPECT_EQ(frames[1].bytes(), good) << length;
  }
  // Length 512 is the largest frame.
  DavLens lens(false);
  // With the command byte, 511 data bytes give length 512 and a frame of 523 bytes. Filling the
  // data with 7E shows that start bytes inside an accepted frame do not begin new candidates.
  const auto largest = frame(1, 5, 0x2A, ByteArray(511, 0x7E));
  const auto frames = lens.feed(largest);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].bytes().size(), 523U);
  EXPECT_EQ(frames[0].crcOk(), true);
}

TEST(DavLens, CrcVerdictAndAcceptance) {
  struct Case {
    const char* name;
    int version;
    int flag;
    std::optional<std::uint16_t> crc;
    bool accepted;
    std::optional<bool> crcOk;
  };
  // A matching CRC or a zero CRC field is enough, whatever the version and flag. With a wrong CRC
  // the frame is kept only if the rest looks familiar: here version 2 with SET or EVENT passes,
  // while version 1 or flag 3 does not.
  const Case cases[] = {
      {"correct", 1, 7, std::nullopt, true, true},
      {"zero field passes", 1, 3, 0x0000, true, true},
      {"wrong, version 2 SET", 2, 1, 0x1234, true, false},
      {"wrong, version 2 EVENT", 2, 2, 0x1234, true, false},
      {"wrong, version 1", 1, 1, 0x1234, false, std::nullopt},
      {"wrong, flag 3", 2, 3, 0x1234, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto bytes = frame(c.flag, 0x01020304, 0x05, hex("FF 02 01"), c.version, c.crc);
    DavLens lens(false);
    const auto frames = lens.feed(bytes);
    ASSERT_EQ(frames.size(), 1U) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(frames[0].problem(), "нет валидного кадра") << c.name;
      // No byte after the first is 7E, so a rejected frame comes out as one junk run containing
      // exactly its bytes.
      EXPECT_EQ(frames[0].bytes(), bytes) << c.name;
      continue;
    }
    EXPECT_EQ(frames[0].crcOk(), c.crcOk) << c.name;
    EXPECT_EQ(frames[0].problem(), std::nullopt) << c.name;
  }

  DavLens lens(false);
  const auto zero = lens.feed(frame(0, 1, 0xFE, {}, 2, 0x0000));
  EXPECT_EQ(zero[0].segments().back().label, "CRC 0x0000");
  const auto good = frame(1, 7, 0x05, hex("FF 02 01"));
  // The expected CRC is taken from the last two bytes of a correct frame with the same content,
  // high byte first.
  const std::uint16_t expected = static_cast<std::uint16_t>((good[good.size() - 2] << 8) | good.back());
  const auto bad = lens.feed(frame(1, 7, 0x05, hex("FF 02 01"), 2, 0x1234));
  EXPECT_EQ(bad[0].segments().back().label, "CRC 0x1234, ожидалась 0x" + Dav::_hex4(expected));
  EXPECT_TRUE(bad[0].isSuspicious());
  const std::string row = exportFrameRow(bad[0], false);
  EXPECT_EQ(row.substr(0, row.find('\n')), "< SET · 0x05 RELAY · #00000007  [CRC!]");
}

TEST(DavLens, RejectedCandidateResumesAtTheNextByte) {
  // A version-1 candidate with a wrong CRC whose length covers a good frame starting inside it.
  const auto good = frame(0, 2, 0xFE, {});
  // The candidate takes in the first seven bytes of the good frame, and its CRC field falls on the
  // low half of that frame's ID, 00 02. The ID must not end in two zero bytes, because a zero
  // field would pass and swallow the start of the good frame.
  const auto lead = hex("7E 01 00 00 00 00 01 00 05");  // length 5: 16 bytes from its 7E
  DavLens lens(false);
  const auto frames = lens.feed(join({lead, good, hex("33 44")}));
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[0].bytes(), lead);
  EXPECT_EQ(frames[1].bytes(), good);
  EXPECT_EQ(frames[2].bytes(), hex("33 44"));
}

TEST(DavLens, CopiesShareTextsBuiltOnFirstUse) {
  DavLens lens(false);
  const auto frames = lens.feed(frame(0, 1, 0xFE, hex("FF 00 00 00 3B")));
  const ProtocolFrame copy = frames[0];
  // Comparing addresses, not contents, proves the sharing. The texts are first requested through
  // the copy, and the original must then return the same objects.
  EXPECT_EQ(&copy.summary(), &frames[0].summary());
  EXPECT_EQ(&copy.segments(), &frames[0].segments());
  EXPECT_EQ(ProtocolFrame().bytes().size(), 0U);
  EXPECT_TRUE(ProtocolFrame().segments().empty());
}

// A stream with every kind of input: junk, replies, events, a failed-CRC frame kept, a
// failed-CRC frame dissolved, bad lengths, a zero CRC, stray start bytes and a tail that waits.
ByteArray mixedStream() {
  // The lens keeps the frames with IDs 1, 2, 3, 4, 5 and 7. ID 6 has flag 3 and a wrong CRC, so it
  // dissolves and merges with the stray bytes after it into one run of junk. The last five bytes
  // are too short to hold a length and stay pending.
  return join({hex("AA BB"), frame(0, 1, 0xFE, hex("FF 00 01 5F 90")), frame(2, 2, 0x05, hex("00 01")),
               hex("7E 02 00 00 00 00 01 00 00"), frame(1, 3, 0x34, hex("FE 03"), 2, 0x1234),
               hex("7E 01 00 00 00 00 01 00 05"), frame(0, 4, 0xFE, {}), frame(1, 5, 0x05, hex("FF"), 2, 0),
               frame(3, 6, 0x05, hex("FF"), 2, 0x4444), hex("7E 7E 7E 00"), frame(0, 7, 0x07, hex("FF 00 01")),
               hex("7E 02 00 00 00")});
}

TEST(DavLens, SplitAtEveryByteGivesTheSameFrames) {
  const ByteArray stream = mixedStream();
  for (bool outgoing : {false, true}) {
    DavLens whole(outgoing);
    const auto expected = normalized(whole.feed(stream));
    ASSERT_EQ(expected.size(), 10U);  // 6 frames and 4 runs of junk
    // The cut runs from 0 to the full size, so feeding an empty span before or after the whole
    // stream is covered too.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      DavLens lens(outgoing);
      auto frames = lens.feed(std::span(stream).first(cut));
      for (auto& f : lens.feed(std::span(stream).subspan(cut))) frames.push_back(std::move(f));
      ASSERT_EQ(normalized(frames), expected) << "cut at " << cut;
      // The waiting tail does not appear among the frames, so it has to be compared separately.
      EXPECT_EQ(lens.pendingBytes(), whole.pendingBytes());
    }
    DavLens bytewise(outgoing);
    std::vector<ProtocolFrame> frames;
    for (std::uint8_t b : stream) {
      // The one-byte buffer is gone by the time the frames are compared, so a frame must not refer
      // to the caller's memory.
      for (auto& f : bytewise.feed(std::span(&b, 1))) frames.push_back(std::move(f));
    }
    EXPECT_EQ(normalized(frames), expected);
  }
}

TEST(DavLens, LargeDegenerateStreamsDecodeCompletely) {
  // The same outcome whatever the chunking: start bytes only, frames with bad CRCs.
  const ByteArray starts(100000, 0x7E);
  DavLens lens(false);
  auto frames = lens.feed(starts);
  ASSERT_EQ(frames.size(), 1U);
  // Two start bytes read as a length give 0x7E7E, or 32382, so the candidates are rejected. The
  // last few cannot reach a length field yet and stay pending, which is why only the sum is fixed.
  EXPECT_EQ(frames[0].bytes().size() + lens.pendingBytes(), starts.size());

  ByteArray badFrames;
  for (int i = 0; i < 2000; ++i) {
    // Version 1 with a wrong CRC is rejected, so the 2000 frames of 17 bytes become one run of
    // junk. For some values, such as i = 126, the low ID byte is itself 7E and starts a further
    // candidate inside the frame, which must fail as well.
    const auto f = frame(0, static_cast<std::uint32_t>(i), 0xFE, hex("FF 00 00 00 01"), 1, 0x1111);
    badFrames.insert(badFrames.end(), f.begin(), f.end());
  }
  DavLens other(false);
  frames = other.feed(badFrames);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].bytes(), badFrames);
}

TEST(DavIdScanner, OnlyFramesWithAPassingCrcCount) {
  DavIdScanner scanner;
  const auto ids = scanner.feed(join({hex("00 7E 11"), frame(0, 0x0101FE00, 0xFE, hex("FF 00 00 00 01")),
                                      frame(1, 0xAA, 0x05, hex("FF"), 2, 0x1234), frame(0, 0x0101FE01, 0xFE, {}),
                                      frame(7, 0xBB, 0x01, {}, 9, 0x0000), hex("7E 02 00 00 00 00 01 00 00")}));
  // 0xAA is missing because its CRC is wrong, although the lens would keep such a version 2 frame.
  // 0xBB counts despite its version 9 and flag 7, because a zero CRC field passes.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x0101FE00, 0x0101FE01, 0xBB}));
}

TEST(DavIdScanner, SplitAtEveryByteAndReset) {
  const ByteArray stream = mixedStream();
  DavIdScanner whole;
  const auto expected = whole.feed(stream);
  // ID 3 is left out here but kept by the lens: the scanner makes no exception for a wrong CRC.
  EXPECT_EQ(expected, (std::vector<std::uint32_t>{1, 2, 4, 5, 7}));
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    DavIdScanner scanner;
    auto ids = scanner.feed(std::span(stream).first(cut));
    for (auto id : scanner.feed(std::span(stream).subspan(cut))) ids.push_back(id);
    ASSERT_EQ(ids, expected) << "cut at " << cut;
  }
  DavIdScanner scanner;
  const auto reply = frame(0, 9, 0xFE, {});
  EXPECT_TRUE(scanner.feed(std::span(reply).first(6)).empty());
  // Reset discards the six bytes held so far, so the remainder of the frame finds no beginning and
  // yields nothing. The full frame fed afterwards shows that the scanner is usable again.
  scanner.reset();
  EXPECT_TRUE(scanner.feed(std::span(reply).subspan(6)).empty());
  EXPECT_EQ(scanner.feed(reply), (std::vector<std::uint32_t>{9}));
}

}  // namespace
}  // namespace quorl
