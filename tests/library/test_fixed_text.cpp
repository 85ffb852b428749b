// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "library/FixedText.h"

namespace ritmello::library {
namespace {

// Text256 has 256 units, and SetText keeps at most 255 of them and writes a zero after them.
// Filling the buffer with '#' first shows that the zero is written each time rather than left
// over.
TEST(FixedTextTest, LongTextsAreCutTo255Units) {
  const struct {
    size_t length;
    size_t kept;
  } kCases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}};
  for (auto c : kCases) {
    Text256 buffer;
    buffer.fill(u'#');
    SetText(buffer, std::u16string(c.length, u'a'));
    EXPECT_EQ(TextView(buffer).size(), c.kept) << c.length;
    EXPECT_EQ(buffer[c.kept], 0) << c.length;
    // Unit 255 is zero even for short texts, so SetText clears the last unit as well as the one
    // after the text.
    EXPECT_EQ(buffer[255], 0) << c.length;
  }
}

// A cut that would keep only the high half of a pair drops that half too.
TEST(FixedTextTest, CutNeverSplitsASurrogatePair) {
  std::u16string text(254, u'a');
  // 254 units plus a two-unit pair needs 256 units, one more than can be kept.
  text += u"\U0001F941";  // drum: units 254 and 255
  Text256 buffer;
  SetText(buffer, text);
  // Keeping only the high half would leave a lone surrogate, which ToUtf8 turns into U+FFFD.
  EXPECT_EQ(TextView(buffer), std::u16string(254, u'a'));

  // 253 + 2 = 255 units, exactly the limit, so the pair is kept whole.
  text = std::u16string(253, u'a') + u"\U0001F941";  // fits exactly
  SetText(buffer, text);
  EXPECT_EQ(TextView(buffer), text);
}

// With no zero unit, TextView stops at 255 units. TerminateText zeroes unit 255, which keeps the
// same length.
TEST(FixedTextTest, BufferWithoutZeroUnitReadsItsFirst255Units) {
  Text256 buffer;
  buffer.fill(u'x');
  EXPECT_EQ(TextView(buffer).size(), 255u);
  TerminateText(buffer);
  EXPECT_EQ(buffer[255], 0);
  EXPECT_EQ(TextView(buffer).size(), 255u);
}

TEST(FixedTextTest, Utf8AndUtf16ConvertBothWays) {
  EXPECT_EQ(ToUtf8(std::u16string_view(u"")), "");
  EXPECT_EQ(ToUtf8(std::u16string_view(u"16 Beat 1")), "16 Beat 1");
  EXPECT_EQ(ToUtf8(std::u16string_view(u"Forr\u00f2")), "Forr\xc3\xb2");
  EXPECT_EQ(FromUtf8("Forr\xc3\xb2"), u"Forr\u00f2");
  EXPECT_EQ(ToUtf8(std::u16string_view(u"\U0001F941")), "\xf0\x9f\xa5\x81");
  EXPECT_EQ(FromUtf8("\xf0\x9f\xa5\x81"), u"\U0001F941");
  EXPECT_EQ(ToUtf8(std::u16string_view(u"\u20ac")), "\xe2\x82\xac");
}

TEST(FixedTextTest, BrokenInputBecomesReplacementCharacters) {
  const char16_t loneHigh[] = {u'a', 0xD83E, u'b', 0};
  const char16_t loneLow[] = {0xDD41, 0};
  const char16_t highAtEnd[] = {u'a', 0xD83E, 0};
  EXPECT_EQ(ToUtf8(std::u16string_view(loneHigh)), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(ToUtf8(std::u16string_view(loneLow)), "\xef\xbf\xbd");
  EXPECT_EQ(ToUtf8(std::u16string_view(highAtEnd)), "a\xef\xbf\xbd");

  // Overlong, surrogate and above-range sequences give one U+FFFD per byte, for example 3 bytes
  // giving 3, but a sequence cut off at the end gives only one.
  const std::pair<std::string, std::u16string> kUtf8[] = {
      {"\xff", u"\uFFFD"},
      {"a\xc3", u"a\uFFFD"},              // cut sequence at the end
      {"\xc3(", u"\uFFFD("},              // bad continuation
      {"\xc0\xaf", u"\uFFFD\uFFFD"},      // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& [in, out] : kUtf8) EXPECT_EQ(FromUtf8(in), out);
}

// TextEquals compares a buffer against either UTF-8 or UTF-16 text, and a prefix ("User") does not
// count as equal.
TEST(FixedTextTest, EqualityAndEmptiness) {
  Text256 buffer;
  SetText(buffer, std::string_view("User empty"));
  EXPECT_TRUE(TextEquals(buffer, std::string_view("User empty")));
  EXPECT_TRUE(TextEquals(buffer, std::u16string_view(u"User empty")));
  EXPECT_FALSE(TextEquals(buffer, std::string_view("User")));
  EXPECT_FALSE(TextIsEmpty(buffer));
  SetText(buffer, std::string_view(""));
  EXPECT_TRUE(TextIsEmpty(buffer));
}

}  // namespace
}  // namespace ritmello::library
