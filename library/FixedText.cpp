// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/FixedText.h"

#include <algorithm>

namespace ritmello::library {
namespace {

// A high unit (D800–DBFF) followed by a low unit (DC00–DFFF) is one surrogate pair, which encodes
// a single code point above U+FFFF.
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The range of cp picks 1 to 4 bytes; for example U+00E9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For U+1F600, subtracting 0x10000 leaves 0xF600, which gives the high unit 0xD800+(0xF600>>10) =
// 0xD83D and the low unit 0xDC00+(0xF600&0x3FF) = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at pos; advances pos past it (or past one byte
// when it is malformed, yielding U+FFFD).
char32_t DecodeUtf8At(std::string_view s, size_t& pos) {
  // The caller must keep pos < s.size(); the loop in FromUtf8 does.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the number of continuation bytes and the smallest value that length may
  // carry, so overlong forms can be rejected below.
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // If the last continuation byte would lie past the end, only one byte is skipped, so the bytes
  // after the lead are still decoded in turn.
  if (pos + extra >= s.size()) {
    ++pos;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // This rejects overlong forms (C0 80 decodes to 0, below 0x80), values beyond U+10FFFF and
  // encoded surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += extra + 1;
  return cp;
}

}  // namespace

void SetText(Text256& buffer, std::u16string_view text) {
  // Given 300 units with a pair at units 254 and 255, n becomes 254, so the buffer never ends in a
  // lone high surrogate.
  size_t n = std::min<size_t>(text.size(), kTextMaxLength);
  if (n < text.size() && n > 0 && IsHighSurrogate(text[n - 1]) &&
      IsLowSurrogate(text[n])) {
    --n;
  }
  // Zero-filling first puts a terminator at unit n (n is at most 255) and clears what an earlier,
  // longer text left behind.
  buffer.fill(0);
  std::copy_n(text.begin(), n, buffer.begin());
}

void SetText(Text256& buffer, std::string_view utf8) {
  // The 255 limit applies to UTF-16 units after decoding, not to UTF-8 bytes.
  SetText(buffer, std::u16string_view(FromUtf8(utf8)));
}

std::u16string_view TextView(const Text256& buffer) {
  // Only the first 255 units are searched, so a buffer with no zero still yields a bounded view.
  const auto end = buffer.begin() + kTextMaxLength;
  const auto zero = std::find(buffer.begin(), end, u'\0');
  return {buffer.data(), static_cast<size_t>(zero - buffer.begin())};
}

std::u16string ToU16String(const Text256& buffer) {
  return std::u16string(TextView(buffer));
}

std::string ToUtf8(const Text256& buffer) { return ToUtf8(TextView(buffer)); }

bool TextEquals(const Text256& buffer, std::u16string_view text) {
  return TextView(buffer) == text;
}

bool TextEquals(const Text256& buffer, std::string_view utf8) {
  return TextView(buffer) == FromUtf8(utf8);
}

// This is correct only because a buffer holding text never starts with a zero unit.
bool TextIsEmpty(const Text256& buffer) { return buffer[0] == 0; }

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only a high unit directly followed by a low unit is joined; either half standing alone becomes
  // U+FFFD.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      const char32_t cp =
          0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) AppendUtf16(out, DecodeUtf8At(utf8, pos));
  return out;
}

// Only unit 255 is changed, so a shorter text with its own zero reads the same as before.
void TerminateText(Text256& buffer) { buffer[kTextMaxLength] = 0; }

}  // namespace ritmello::library
