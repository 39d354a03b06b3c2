// Records typed by hand are read strictly: a mistake that a stored file would pass over with its
// default (a wrong-case kind, a misspelt key, a port past 65535) is refused, naming the key, while
// the stored files keep their lenient reading.
#include <gtest/gtest.h>

#include "models/strict_records.h"
#include "models/expect_format_error.h"

namespace quorl {
namespace {

// Runs the strict readers for connection, display and send records against the lenient fromJson
// readers. One table lists mistakes, each with the key the error must carry and a part of its
// message. Another set of records is correct and must give the same result from both readers, so
// strictness adds refusals without changing values. The last test feeds similar mistakes to the
// lenient readers and checks the defaults or the values they keep.
TEST(StrictRecords, HandTypedMistakesAreRefusedNamingTheKey) {
  // A record without a kind counts as serial, so its host is an unknown key. Ports start at 1,
  // except localPort, which may be 0. The port 18446744073709551615 is 2^64 - 1 and must be
  // reported as out of range; read as a signed 64-bit number it would wrap to -1.
  const struct {
    const char* reader;  // "connection", "display" or "send"
    const char* json;
    const char* key;
    const char* says;  // part of the message
  } cases[] = {
      {"connection", R"({"kind":"tcpclient","host":"h","port":1})", "kind", "«tcpclient»; допустимы: serial, tcpClient"},
      {"connection", R"({"kind":7})", "kind", "неизвестный вид подключения 7"},
      {"connection", R"({"kind":"tcpClient","hots":"h"})", "hots", "нет у подключения tcpClient; допустимы: kind, host, port"},
      {"connection", R"({"host":"10.0.0.5","port":502})", "host", "нет у подключения serial"},
      {"connection", R"({"kind":"tcpClient","port":70000})", "port", "70000 вне допустимого диапазона: нужно целое число от 1 до 65535"},
      {"connection", R"({"kind":"tcpClient","port":0})", "port", "от 1 до 65535"},
      {"connection", R"({"kind":"tcpClient","port":18446744073709551615})", "port", "от 1 до 65535"},
      {"connection", R"({"kind":"tcpClient","reconnectDelayMs":-5})", "reconnectDelayMs", "не меньше 1"},
      {"connection", R"({"kind":"tcpServer","port":65536})", "port", "от 1 до 65535"},
      {"connection", R"({"kind":"sshTunnel","sshPort":-22})", "sshPort", "от 1 до 65535"},
      {"connection", R"({"kind":"sshTunnel","localPort":65536})", "localPort", "от 0 до 65535"},
      {"connection", R"({"kind":"serial","parity":"EVEN"})", "parity", "«EVEN»; допустимы: none, odd, even, mark, space"},
      {"connection", R"({"kind":"serial","dataBits":9})", "dataBits", "от 5 до 8"},
      {"connection", R"({"kind":"serial","stopBits":3})", "stopBits", "от 1 до 2"},
      {"connection", R"({"kind":"serial","baudRate":0})", "baudRate", "не меньше 1"},
      {"connection", R"({"kind":"serial","flowControl":true})", "flowControl", "неизвестное значение true"},
      {"connection", R"({"kind":"tcpClient","port":"502"})", "port", "ожидается целое число"},
      {"display", R"({"viewMode":"table"})", "viewMode", "«table»; допустимы: text, hex, protocol"},
      {"display", R"({"encoding":"UTF-8"})", "encoding", "допустимы: utf8, ascii, cp1251"},
      {"display", R"({"maxRows":0})", "maxRows", "не меньше 1"},
      {"display", R"({"fontSize":0})", "fontSize", "больше 0"},
      {"display", R"({"showTS":true})", "showTS", "нет у настроек отображения"},
      {"send", R"({"lineEnding":"CRLF"})", "lineEnding", "допустимы: none, cr, lf, crlf"},
      {"send", R"({"mode":"text","ending":"lf"})", "ending", "нет у настроек отправки"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json json = Json::parse(c.json);
    // Kept as a lambda because it runs twice, once to check the key and once to check the message.
    // The names are turned into std::string since comparing two char pointers would compare
    // addresses.
    const auto read = [&] {
      if (std::string(c.reader) == "connection") strictConnection(json);
      if (std::string(c.reader) == "display") strictDisplay(json);
      if (std::string(c.reader) == "send") strictSend(json);
    };
    test::expectFormatErrorAt(read, c.key);
    // A run that throws nothing passes silently here, because the check above has already reported
    // it.
    try {
      read();
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(StrictRecords, WhatIsRightReadsAsTheStoredReaderReadsIt) {
  // Several values sit exactly on a limit: ports 1 and 65535, a reconnect delay of 1, 5 data bits,
  // 2 stop bits, localPort 0. A null passphrase and an empty object are accepted too.
  const char* const connections[] = {
      R"({"kind":"tcpClient","host":"h","port":65535,"autoReconnect":true,"reconnectDelayMs":1,"noDelay":false})",
      R"({"kind":"tcpServer","bindAddress":"127.0.0.1","port":1,"broadcast":false})",
      R"({"kind":"sshTunnel","sshHost":"gw","sshPort":22,"username":"u","password":"","savePassword":false,)"
      R"("privateKeyPath":"/k","passphrase":null,"targetHost":"t","targetPort":502,"localPort":0})",
      R"({"kind":"serial","portName":"/dev/ttyUSB0","baudRate":921600,"dataBits":5,"parity":"mark",)"
      R"("stopBits":2,"flowControl":"xonXoff","dtr":false,"rts":false,"autoReconnect":true})",
      R"({})",
  };
  for (const char* text : connections) {
    const Json json = Json::parse(text);
    // Expects the lenient reader's result instead of a written-out record, so the two readers
    // cannot drift apart unnoticed on these inputs.
    EXPECT_EQ(strictConnection(json), ConnectionConfig::fromJson(json)) << text;
  }
  // maxBytes may be 0, while maxRows must be at least 1, the value used here.
  const Json display = Json::parse(
      R"({"viewMode":"protocol","encoding":"cp1251","showTimestamps":false,"showTx":false,)"
      R"("newlineMode":"crlf","autoscroll":false,"maxRows":1,"maxBytes":0,"fontSize":9.5})");
  EXPECT_EQ(strictDisplay(display), DisplaySettings::fromJson(display));
  const Json send = Json::parse(R"({"mode":"hex","lineEnding":"none","expandEscapes":false,"keepInput":true})");
  EXPECT_EQ(strictSend(send), SendSettings::fromJson(send));
}

// The window's files keep their documented defaults for the same mistakes.
TEST(StrictRecords, StoredFilesStayLenient) {
  // The kind differs by case alone, so the record becomes serial, and the port and the unknown x
  // raise no error.
  const ConnectionConfig wrongCase = ConnectionConfig::fromJson(Json::parse(R"({"kind":"tcpclient","port":70000,"x":1})"));
  ASSERT_NE(wrongCase.as<SerialConfig>(), nullptr);
  const ConnectionConfig wide = ConnectionConfig::fromJson(Json::parse(R"({"kind":"tcpClient","port":70000,"x":1})"));
  // The lenient reader neither refuses nor clamps the port: 70000 is kept although it is past
  // 65535, so code that uses a stored record cannot rely on the range.
  EXPECT_EQ(wide.as<TcpClientConfig>()->port, 70000);
  EXPECT_EQ(DisplaySettings::fromJson(Json::parse(R"({"viewMode":"table"})")).viewMode, ViewMode::text);
}

}  // namespace
}  // namespace quorl
