// SPDX-License-Identifier: GPL-3.0-or-later
// The server's replies read with no network: notification files, version
// replies, the decoding of the bytes, which actions may be opened, and where
// the settings send the checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/ProgramSettings.h"
#include "services/upgrade/NotifyParse.h"
#include "services/upgrade/ServerConfig.h"

namespace {

using namespace ritmello::services;

// The member order matches the brace initialisers below. The defaults describe a successful parse
// with Show true and Hide false. When fails is set, ParseNotifications must return nullopt and the
// other fields go unchecked.
struct FileCase {
  const char* name;
  std::string file;
  bool fails = false;  // the whole fetch fails
  int32_t id = 0;
  std::string title;
  std::string action;
  std::string text;
  bool show = true;
  bool hide = false;
};

TEST(NotificationFile, Records) {
  // A line counts only if it begins with case-sensitive "RL2AF". Lowercase "<br>" becomes a blank.
  // "#" is removed and clears Show. Of the two escaped markers, one is only removed and the other
  // sets Hide. "$" clears Show, sets Hide and cuts the text at the first "$" after the other
  // markers are removed: "a#b$c" becomes "ab$c", then "ab". Quotes work CSV-style, with doubled
  // quotes. The last record wins, but markers from earlier records persist.
  const std::vector<FileCase> cases = {
      {"plain record", "RL2AF|x|Title|http://a.it/n|7|y|Hello\n", false, 7, "Title",
       "http://a.it/n", "Hello"},
      {"other products skipped", "XX|x|T|A|9|y|M\nRL2AF|x|T|A|7|y|M\nRL2AB|x|T|A|8|y|M\n", false,
       7, "T", "A", "M"},
      {"code followed by more characters", "RL2AFX2|x|T|A|7|y|M", false, 7, "T", "A", "M"},
      {"code compared case-sensitively", "rl2af|x|T|A|7|y|M", false, 0, "", "", ""},
      {"code must begin the line", " RL2AF|x|T|A|7|y|M", false, 0, "", "", ""},
      {"<br> is one blank", "RL2AF|x|T|A|7|y|two<br>words<br><br>end", false, 7, "T", "A",
       "two words  end"},
      {"<BR> is not a break", "RL2AF|x|T|A|7|y|a<BR>b", false, 7, "T", "A", "a<BR>b"},
      {"# hides", "RL2AF|x|T|A|7|y|a#b#", false, 7, "T", "A", "ab", false, false},
      {"\xC2\xA7 only removed", "RL2AF|x|T|A|7|y|a\xC2\xA7" "b", false, 7, "T", "A", "ab"},
      {"\xC2\xA3 hides", "RL2AF|x|T|A|7|y|\xC2\xA3" "ab", false, 7, "T", "A", "ab", true, true},
      {"$ hides and cuts", "RL2AF|x|T|A|7|y|keep$drop#$", false, 7, "T", "A", "keep", false,
       true},
      {"markers removed before the cut", "RL2AF|x|T|A|7|y|a#b$c", false, 7, "T", "A", "ab",
       false, true},
      {"number 0", "RL2AF|x|T|A|0|y|M", false, 0, "T", "A", "M"},
      {"number with blanks and sign", "RL2AF|x|T|A| +12 |y|M", false, 12, "T", "A", "M"},
      {"number no integer", "RL2AF|x|T|A|7a|y|M", true, 0, "", "", ""},
      {"number empty", "RL2AF|x|T|A||y|M", true, 0, "", "", ""},
      {"number beyond 32 bits", "RL2AF|x|T|A|2147483648|y|M", true, 0, "", "", ""},
      {"number at the 32-bit limit", "RL2AF|x|T|A|-2147483648|y|M", false, INT32_MIN, "T", "A",
       "M"},
      {"six fields", "RL2AF|x|T|A|7|y", true, 0, "", "", ""},
      {"empty seventh field", "RL2AF|x|T|A|7|y|", false, 7, "T", "A", ""},
      {"quoted fields", "RL2AF|x|\"a|b \"\"c\"\"\"|A|7|\"y|z\"|\"M\"", false, 7, "a|b \"c\"", "A",
       "M"},
      {"text after a closing quote stays in its field", "RL2AF|x|\"T\"rest|A|7|y|M", false, 7,
       "Trest", "A", "M"},
      {"unterminated quote runs to the end", "RL2AF|x|T|A|7|y|\"M|N", false, 7, "T", "A", "M|N"},
      {"carriage return stays on the line", "RL2AF|x|T|A|7|y|M\r\n", false, 7, "T", "A", "M\r"},
      {"last record wins, markers collect",
       "RL2AF|x|T1|A1|5|y|first#\nRL2AF|x|T2|A2|6|y|second\n", false, 6, "T2", "A2", "second",
       false, false},
      {"a later damaged record fails all", "RL2AF|x|T|A|7|y|M\nRL2AF|x|T|A|z|y|M\n", true, 0, "", "", ""},
      {"damaged line of another product ignored", "XX|broken\nRL2AF|x|T|A|7|y|M", false, 7, "T",
       "A", "M"},
      {"empty file", "", false, 0, "", "", ""},
      {"error reply", "-1", false, 0, "", "", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NotifyRecord> r = ParseNotifications(c.file);
    ASSERT_EQ(!r.has_value(), c.fails);
    if (!r) continue;
    EXPECT_EQ(r->Id, c.id);
    EXPECT_EQ(r->Title, c.title);
    EXPECT_EQ(r->Action, c.action);
    EXPECT_EQ(r->Text, c.text);
    EXPECT_EQ(r->Show, c.show);
    EXPECT_EQ(r->Hide, c.hide);
  }
}

// Only exact lowercase "it" selects the _i file. "IT" and the empty string fall to _e.
TEST(NotificationFile, LanguagePicksTheFile) {
  EXPECT_EQ(NotifyFilePath("it"), "/temp/tcvn_i.csv");
  for (const char* other : {"en", "de", "fr", "IT", ""}) {
    EXPECT_EQ(NotifyFilePath(other), "/temp/tcvn_e.csv") << other;
  }
}

// The reply with a number placed at characters 76 to 80.
std::string VersionReply(const std::string& head, const std::string& number) {
  // Padding with 'x' puts the number at character 76, and the "tail" that follows checks that the
  // parse takes only five characters. A head longer than 75 is not shortened.
  std::string reply = head;
  while (reply.size() < 75) reply += 'x';
  return reply + number + "tail";
}

// Positions count decoded characters, not bytes: 75 two-byte characters, 150 bytes in all, still
// put the number at character 76. A shorter tail gives what is there, so "012" gives 12. Error
// replies, empty text, nothing after position 75, and dotted or hex forms give no value.
TEST(VersionReply, CharactersSeventySixToEighty) {
  EXPECT_EQ(ParseVersionReply(VersionReply("", "01101")), 1101);
  EXPECT_EQ(ParseVersionReply(VersionReply("", "01100")), 1100);
  EXPECT_EQ(ParseVersionReply(VersionReply("", "00999")), 999);
  // Characters, not bytes: "è" takes two bytes but is one character.
  std::string wide;
  for (int i = 0; i < 75; ++i) wide += "\xC3\xA8";
  EXPECT_EQ(ParseVersionReply(wide + "01101"), 1101);
  // Shorter replies give what is there.
  EXPECT_EQ(ParseVersionReply(std::string(75, 'x') + "012"), 12);
  for (const std::string& bad : {std::string("-1"), std::string("-2"), std::string(),
                                std::string(75, 'x'), VersionReply("", "1.1.0"),
                                VersionReply("", "0x10F")}) {
    EXPECT_FALSE(ParseVersionReply(bad).has_value()) << bad;
  }
}

// Valid UTF-8 is kept and a leading UTF-8 byte order mark is dropped. Any invalid UTF-8 makes the
// whole text be reread as Latin-1, one character per byte. The single byte A3 then becomes C2 A3,
// which the parser reads as its hide marker. Binary bytes with NULs give no text.
TEST(ReplyDecoding, Utf8KeptLatin1FallbackBinaryRefused) {
  EXPECT_EQ(DecodeReplyText("caf\xC3\xA9 \xC2\xA3"), "caf\xC3\xA9 \xC2\xA3");
  EXPECT_EQ(DecodeReplyText("\xEF\xBB\xBFRL2AF"), "RL2AF");
  // Latin-1: the pound sign of a Latin-1 file still hides its record.
  const std::optional<std::string> latin = DecodeReplyText("RL2AF|x|Citt\xE0|A|7|y|\xA3M");
  ASSERT_TRUE(latin.has_value());
  EXPECT_EQ(*latin, "RL2AF|x|Citt\xC3\xA0|A|7|y|\xC2\xA3M");
  EXPECT_TRUE(ParseNotifications(*latin)->Hide);
  // Invalid UTF-8 forms fall back to Latin-1 as a whole.
  EXPECT_EQ(DecodeReplyText("\xC0\xAF"), "\xC3\x80\xC2\xAF");      // overlong
  EXPECT_EQ(DecodeReplyText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // surrogate
  EXPECT_FALSE(DecodeReplyText(std::string("\x89PNG\r\n\x1A\n\0\0", 10)).has_value());
}

// Accepted: http or https in any case, followed by "//" and a non-empty host. A blank in the host
// refuses, though one later in the path is accepted. Other schemes, an empty host, a leading blank
// or dash, and an embedded newline all refuse.
TEST(Actions, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* action;
    bool opened;
  };
  const Case cases[] = {
      {"http://example.org", true},
      {"https://example.org/page?a=1;b=\"2\" c", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"http://a", true},
      {"http:/", false},          // 6 characters, no host
      {"12345", false},           // short word
      {"abcdef", false},          // 6 characters but no address
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"ritmello://x", false},
      {"http:///etc/passwd", false},
      {" http://example.org", false},
      {"http://exa mple.org", false},
      {"http://example.org/\nnext", false},
      {"-http://example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionIsWebAddress(c.action), c.opened) << c.action;
}

// ESC, CR, DEL and the two-byte control sequence each become one "?". Newline, tab and non-ASCII
// letters stay as they are.
TEST(Log, ControlCharactersCannotReachTheTerminal) {
  EXPECT_EQ(PrintableForLog("a\x1B[2Jb\r\nc\x7F\xC2\x9B" "d\tè"), "a?[2Jb?\nc??d\tè");
}

TEST(ServerSettings, AddressesAndSwitches) {
  struct Case {
    const char* setting;
    std::optional<std::string> base;
  };
  const Case cases[] = {
      {"example.org", "http://example.org"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"HTTPS://example.org/sub", "https://example.org/sub"},
      {"  example.org  ", "http://example.org"},
      {"file:///etc", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"http://", std::nullopt},
      {"http:///x", std::nullopt},
      {"exa mple.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseServerAddress(c.setting), c.base) << c.setting;

  ritmello::library::ProgramSettings settings;
  // Nothing set, nothing built in: no checks, and the reason names the key.
  ServerConfig config = ReadServerConfig(settings, "", "");
  EXPECT_FALSE(config.ChecksOn());
  EXPECT_NE(config.WhyOff.find("server.address"), std::string::npos);
  // The distributor's defaults apply until the user sets a key.
  config = ReadServerConfig(settings, "srv.example", "probe.example");
  EXPECT_TRUE(config.ChecksOn());
  EXPECT_EQ(config.Address, "http://srv.example");
  EXPECT_EQ(config.ProbeHost, "probe.example");
  settings.Set(std::string(kKeyServerAddress), "https://mine.example");
  settings.Set(std::string(kKeyProbeHost), "127.0.0.1:81");
  config = ReadServerConfig(settings, "srv.example", "probe.example");
  EXPECT_EQ(config.Address, "https://mine.example");
  EXPECT_EQ(config.ProbeHost, "127.0.0.1:81");
  // A user may empty the address the distributor built in, or switch off.
  settings.Set(std::string(kKeyServerAddress), "");
  EXPECT_FALSE(ReadServerConfig(settings, "srv.example", "").ChecksOn());
  settings.Set(std::string(kKeyServerAddress), "https://mine.example");
  settings.SetBool(std::string(kKeyServerChecks), false);
  config = ReadServerConfig(settings, "srv.example", "");
  EXPECT_FALSE(config.ChecksOn());
  EXPECT_NE(config.WhyOff.find("server.checks"), std::string::npos);
}

}  // namespace
