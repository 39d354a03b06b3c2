// `quorl decode` run as a process: export text, JSON, stdin input and bad input.
#include <gtest/gtest.h>

#include <QProcess>
#include <string>

#include "models/json.h"

namespace {

// What one run left behind. The two streams stay apart so the tests can match results on stdout
// exactly while warnings and errors go to stderr.
struct DecodeRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command to its end and collects the result. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value, so after a timeout the caller
// still gets a result to compare.
DecodeRun decode(const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.start(QUORL_CLI_PATH, QStringList{"decode"} + args);
  EXPECT_TRUE(process.waitForStarted(10000)) << "could not start " << QUORL_CLI_PATH;
  process.write(input);
  // Closing the channel gives the child end of input, even when nothing was written; a run that
  // reads stdin to its end would otherwise wait until the timeout.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000)) << "quorl decode did not finish";
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(QuorlDecode, PrintsFramesAsTheBufferExportsProtocolRows) {
  // Junk, then an UPTIME reply; the arguments are joined however they are split.
  const DecodeRun run = decode({"AA", "BB 7E 02 00 00 00 00", "2A 00 06 FE FF 00 01 5F 90 00 00"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The uptime comes from the bytes 00 01 5F 90: 0x15F90 is 90000 s, that is 86400 + 3600, one day
  // and one hour.
  EXPECT_EQ(run.out,
            "< НЕ РАЗОБРАНО\n"
            "    AA BB\n"
            "    2 байт вне кадра\n"
            "< GET · 0xFE UPTIME · #0000002A\n"
            "    7E 02 00 00 00 00 2A 00 06 FE FF 00 01 5F 90 00 00\n"
            "    аптайм 1 д 1 ч 0 мин 0 с (90000 с)\n");

  // The last byte is 42, while the JSON test has the same frame ending in 41 with a good CRC. The
  // mismatch only marks the frame; the status stays 0.
  const DecodeRun sent = decode({"--outgoing", "7E 02 00 00 00 00 01 00 01 FE 95 42"});
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.out, "> GET · 0xFE UPTIME · #00000001  [CRC!]\n    7E 02 00 00 00 00 01 00 01 FE 95 42\n");
}

TEST(QuorlDecode, JsonListsEveryFieldOfEveryFrame) {
  const DecodeRun run = decode({"--json", "--outgoing", "7E02000000000100 01FE9541 55"});
  ASSERT_EQ(run.status, 0) << run.err;
  const quorl::Json json = quorl::Json::parse(run.out);
  ASSERT_TRUE(json.is_array());
  // The twelve-byte frame and the stray 55 give one entry each. Both are indexed below, so a wrong
  // count has to stop the test here.
  ASSERT_EQ(json.size(), 2U);
  const auto& f = json[0];
  EXPECT_EQ(f["bytes"], "7E 02 00 00 00 00 01 00 01 FE 95 41");
  EXPECT_EQ(f["summary"], "GET · 0xFE UPTIME · #00000001");
  EXPECT_TRUE(f["detail"].is_null());
  EXPECT_EQ(f["crcOk"], true);
  EXPECT_TRUE(f["problem"].is_null());
  ASSERT_EQ(f["segments"].size(), 7U);
  EXPECT_EQ(f["segments"][0], quorl::Json::parse(R"({"start":0,"length":1,"role":"delimiter","label":"разделитель 0x7E"})"));
  EXPECT_EQ(f["segments"][6]["role"], "crc");
  EXPECT_EQ(f["segments"][6]["label"], "CRC 0x9541");
  const auto& junk = json[1];
  EXPECT_EQ(junk["bytes"], "55");
  // Null, not false: junk has no CRC to judge.
  EXPECT_TRUE(junk["crcOk"].is_null());
  EXPECT_EQ(junk["problem"], "нет валидного кадра");
  EXPECT_EQ(junk["segments"][0], quorl::Json::parse(R"({"start":0,"length":1,"role":"junk","label":null})"));
}

TEST(QuorlDecode, ReadsRawBytesFromStdinAndRejectsBadHex) {
  // The explicit length is needed because the data holds zero bytes; without it the array would
  // end before the first one, after three bytes. The first 14 bytes are a whole frame, the last
  // two start another.
  const QByteArray raw("\x7E\x02\x02\x00\x00\x00\x09\x00\x03\x05\x02\x01\x00\x00\x7E\x02", 16);
  const DecodeRun run = decode({}, raw);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "< EVENT · 0x05 RELAY · #00000009\n    7E 02 02 00 00 00 09 00 03 05 02 01 00 00\n    реле 3 → вкл\n");
  EXPECT_NE(run.err.find("последние байты (2) начинают неполный кадр"), std::string::npos) << run.err;  // the incomplete tail is named

  // Stdout must stay empty on bad input, so a caller never takes part of a decode for a result.
  const DecodeRun bad = decode({"7E 0G"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_NE(bad.err.find("Недопустимый символ \"G\" в HEX-строке"), std::string::npos) << bad.err;

  EXPECT_EQ(decode({"--bogus"}).status, 2);
}

}  // namespace
