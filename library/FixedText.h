// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed text buffers of catalogue entries and user bank slots: 256 UTF-16
// code units, at most 255 characters and a zero unit. Longer texts are cut
// to 255 units when copied in. Pure functions; any thread.

#include <array>
#include <string>
#include <string_view>

namespace ritmello::library {

inline constexpr int kTextUnits = 256;
inline constexpr int kTextMaxLength = kTextUnits - 1;

using Text256 = std::array<char16_t, kTextUnits>;

// Copies text in, cut to 255 units, and zero-fills the rest. A cut that would
// split a surrogate pair drops its high half too.
void SetText(Text256& buffer, std::u16string_view text);
void SetText(Text256& buffer, std::string_view utf8);

// The text up to the first zero unit; a buffer with no zero unit in its first
// 255 units yields those 255.
std::u16string_view TextView(const Text256& buffer);
std::u16string ToU16String(const Text256& buffer);
std::string ToUtf8(const Text256& buffer);

bool TextEquals(const Text256& buffer, std::u16string_view text);
bool TextEquals(const Text256& buffer, std::string_view utf8);
bool TextIsEmpty(const Text256& buffer);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; every malformed sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view utf8);

// Makes a buffer that came from a file safe to read: unit 255 is forced to
// zero, so every reader stops within the buffer.
void TerminateText(Text256& buffer);

}  // namespace ritmello::library
