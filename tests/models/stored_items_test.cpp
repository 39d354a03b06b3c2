// Book entries and stored session items: whole-item round trips, the defaults of {}, nested
// format errors with their key path, and the filtering of the quick-command list.
#include <gtest/gtest.h>

#include "models/expect_format_error.h"

#include "models/book_entry.h"
#include "models/session_item.h"

namespace quorl {
namespace {

// Sets the top-level fields to values other than those fromJson gives for an empty object: TCP
// instead of serial, protocol view, hex sending, two quick commands, autoConnect on. A key that
// toJson dropped would therefore come back as its default and break the equality in the round-trip
// test.
SessionItem sampleSession() {
  SessionItem item;
  item.id = "0b7f1c7e-3c1e-4a57-9f5e-0f1d2a3b4c5d";
  item.title = "Щит 2";
  item.connection = TcpServerConfig{.bindAddress = "127.0.0.1", .port = 15000, .broadcast = false};
  item.display = DisplaySettings{}.copyWith({.viewMode = ViewMode::protocol, .showTx = false});
  item.send = SendSettings{.mode = SendMode::hex, .lineEnding = LineEnding::none};
  // The second payload holds a backslash and the letter r as two characters, not a carriage
  // return. The JSON text has to escape that backslash, so the round trip also covers escaping.
  item.macros = {Macro{"a", "UPTIME", "7E 01 00", SendMode::hex, false, false},
                 Macro{"b", "ver", "ver\\r", SendMode::text, false, true}};
  item.autoConnect = true;
  return item;
}

TEST(SessionItemJson, EmptyObjectIsAFreshSerialSession) {
  const SessionItem item = SessionItem::fromJson(Json::object());
  // The id is generated while reading, so only its presence can be checked, not its value.
  EXPECT_FALSE(item.id.empty());
  EXPECT_EQ(item.title, "Сессия");
  // The assertion ends the test when another kind of connection is held; the next lines
  // dereference the same pointer.
  ASSERT_NE(item.connection.as<SerialConfig>(), nullptr);
  EXPECT_EQ(item.connection.summary(), "COM? · 115200 · 8N1");
  const SerialConfig& serial = *item.connection.as<SerialConfig>();
  EXPECT_EQ(serial.flowControl, FlowControlMode::none);
  EXPECT_TRUE(serial.dtr && serial.rts);
  EXPECT_EQ(item.display.viewMode, ViewMode::text);
  EXPECT_EQ(item.display.encoding, TextEncoding::utf8);
  EXPECT_TRUE(item.display.showTimestamps && item.display.showTx && item.display.autoscroll);
  EXPECT_EQ(item.display.newlineMode, NewlineMode::any);
  EXPECT_EQ(item.display.maxRows, 20000);
  EXPECT_EQ(item.display.maxBytes, 4 * 1024 * 1024);
  EXPECT_DOUBLE_EQ(item.display.fontSize, 13.0);
  EXPECT_EQ(item.send.mode, SendMode::text);
  EXPECT_EQ(item.send.lineEnding, LineEnding::crlf);
  EXPECT_TRUE(item.send.expandEscapes);
  EXPECT_TRUE(item.macros.empty());
  EXPECT_FALSE(item.autoConnect);
}

TEST(SessionItemJson, RoundTripKeepsEverythingWithKeysInOrder) {
  const SessionItem item = sampleSession();
  const Json json = item.toJson();
  std::vector<std::string> keys;
  // The keys are collected in iteration order. The expected list is not alphabetical, so a Json
  // type that sorted its keys would fail here, and so would a reordered toJson.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "connection", "display", "send",
                                            "macros", "autoConnect"}));
  // Going through dump and parse tests the written text rather than only the in-memory tree,
  // including the Cyrillic title and the escaped payload.
  EXPECT_EQ(SessionItem::fromJson(Json::parse(json.dump())), item);
}

TEST(BookEntryJson, RoundTripKeepsEverythingWithKeysInOrder) {
  // The outer values are positional and follow the key order checked below: id, name, note,
  // connection, display, send, macros. Reordering the fields of BookEntry means reordering them
  // here too.
  const BookEntry entry{"1700000000000000", "Котельная", "пароль у инженера",
                        SshTunnelConfig{.sshHost = "gw", .savePassword = false, .targetHost = "10.0.0.5",
                                        .targetPort = 502},
                        DisplaySettings{}.copyWith({.encoding = TextEncoding::cp1251}),
                        SendSettings{.keepInput = true},
                        {Macro{"m", "x", "41", SendMode::hex, false, false}}};
  const Json json = entry.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "note", "connection", "display", "send",
                                            "macros"}));
  EXPECT_EQ(BookEntry::fromJson(Json::parse(json.dump())), entry);
}

TEST(BookEntryJson, EmptyObjectAndCopyWith) {
  const BookEntry entry = BookEntry::fromJson(Json::object());
  EXPECT_FALSE(entry.id.empty());
  EXPECT_EQ(entry.name, "");
  EXPECT_EQ(entry.note, "");
  // A missing connection reads as a serial one with default settings. The name stays empty, unlike
  // the session title, which gets a default text.
  EXPECT_EQ(entry.connection, ConnectionConfig(SerialConfig{}));
  EXPECT_EQ(entry.display, DisplaySettings{});
  EXPECT_EQ(entry.send, SendSettings{});
  EXPECT_TRUE(entry.macros.empty());

  // Only the name and the note are passed; the id and the connection have to come over from the
  // source, so the copy keeps the identity of the entry.
  const BookEntry renamed = entry.copyWith("Щит", "этаж 3");
  EXPECT_EQ(renamed.name, "Щит");
  EXPECT_EQ(renamed.note, "этаж 3");
  EXPECT_EQ(renamed.id, entry.id);
  EXPECT_EQ(renamed.connection, entry.connection);
}

TEST(StoredItemJson, MacroElementsThatAreNotObjectsAreSkipped) {
  const Json json = Json::parse(
      R"({"macros":[1,{"id":"a","name":"first"},"text",null,[],{"id":"b","name":"second"}]})");
  // Both item types read the same array of six elements and must keep the two objects in their
  // stored order. The braced list owns its vectors for the whole loop, so the temporary items they
  // come from may be destroyed.
  for (const auto& macros : {SessionItem::fromJson(json).macros, BookEntry::fromJson(json).macros}) {
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].name, "first");
    EXPECT_EQ(macros[1].name, "second");
  }
}

TEST(StoredItemJson, WrongTypeIsAFormatErrorNamingTheKeyPath) {
  struct Case {
    const char* json;
    const char* key;
  };
  // Nested objects add a dot to the path and list elements a zero-based index, so a bad name in
  // the second quick command gives macros[1].name. Skipping applies only to elements that are not
  // objects; an object with a badly typed field makes the whole read fail.
  const Case cases[] = {
      {R"({"id":5})", "id"},
      {R"({"title":["a"]})", "title"},
      {R"({"autoConnect":"true"})", "autoConnect"},
      {R"({"connection":5})", "connection"},
      {R"({"connection":[]})", "connection"},
      {R"({"connection":{"kind":"tcpClient","port":"502"}})", "connection.port"},
      {R"({"display":"hex"})", "display"},
      {R"({"display":{"fontSize":"big"}})", "display.fontSize"},
      {R"({"send":{"expandEscapes":"no"}})", "send.expandEscapes"},
      {R"({"macros":{"id":"a"}})", "macros"},
      {R"({"macros":[{"name":"ok"},{"name":3}]})", "macros[1].name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    test::expectFormatErrorAt([&] { SessionItem::fromJson(Json::parse(c.json)); }, c.key);
  }
  EXPECT_THROW(BookEntry::fromJson(Json::parse(R"({"note":false})")), FormatError);
  // The mode is valid, so the error must come from keepInput: the number 1 is not accepted as a
  // boolean.
  EXPECT_THROW(BookEntry::fromJson(Json::parse(R"({"send":{"mode":"hex","keepInput":1}})")),
               FormatError);
}

TEST(StoredItemJson, NullsReadAsMissing) {
  const Json json = Json::parse(
      R"({"id":null,"title":null,"connection":null,"display":null,"send":null,"macros":null,)"
      R"("autoConnect":null})");
  // An explicit null gives the same result as an absent key, whereas another wrong type throws.
  // The id is again generated.
  const SessionItem item = SessionItem::fromJson(json);
  EXPECT_EQ(item.title, "Сессия");
  EXPECT_FALSE(item.id.empty());
  EXPECT_EQ(item.connection, ConnectionConfig{});
  EXPECT_TRUE(item.macros.empty());
  EXPECT_FALSE(item.autoConnect);
}

}  // namespace
}  // namespace quorl
