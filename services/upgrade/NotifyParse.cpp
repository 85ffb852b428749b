// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/upgrade/NotifyParse.h"

#include <algorithm>
#include <limits>

namespace ritmello::services {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included).
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  // Bytes are read as unsigned, so comparisons with 0x80 and above hold whatever the signedness of
  // char.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // E0 followed by 80..9F would encode a character below U+0800 in three bytes, an overlong
    // form.
    if (b0 == 0xE0) lo = 0xA0;
    // ED followed by A0..BF would encode U+D800..U+DFFF, the surrogates.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // F0 followed by 80..8F would be an overlong form below U+10000.
    if (b0 == 0xF0) lo = 0x90;
    // F4 followed by 90..BF would encode a code point above U+10FFFF.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so no byte past s is read.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  // The third and fourth bytes only need to be plain continuation bytes.
  for (size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

// Stops at the first invalid sequence; an empty text is valid.
bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t len = Utf8SequenceAt(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The search resumes after the inserted text, so a replacement that contains what, such as "a" by
// "aa", does not loop.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Removes every occurrence; true when there was one.
bool RemoveAll(std::string& text, std::string_view marker) {
  // Presence is tested before the text changes, since ReplaceAll itself reports nothing.
  const bool found = text.find(marker) != std::string::npos;
  if (found) ReplaceAll(text, marker, "");
  return found;
}

}  // namespace

std::optional<std::string> DecodeReplyText(std::string_view bytes) {
  // A single NUL byte anywhere refuses the whole reply, valid UTF-8 or not.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  if (IsValidUtf8(bytes)) {
    // Only a byte order mark at the very start is dropped; one further in stays in the text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      // Latin-1 byte to two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29), so the
      // size at most doubles.
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

// After the optional sign only digits are accepted; an empty or sign-only text gives nothing.
std::optional<int32_t> ParseInt32(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping once the magnitude passes 2147483648 keeps the int64 from overflowing on long digit
    // strings and still lets -2147483648 through.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Only the positive side can be out of range here: "2147483648" is refused, "-2147483648"
  // accepted.
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseVersionReply(std::string_view text) {
  // Characters, not bytes: the reply may carry letters outside ASCII.
  size_t at = 0;
  // An invalid byte counts as one character, so skipping always moves forward; in a 100-character
  // ASCII reply the number is read from bytes 75..79.
  for (int skipped = 0; skipped < 75 && at < text.size(); ++skipped) {
    const size_t len = Utf8SequenceAt(text, at);
    at += len == 0 ? 1 : len;
  }
  size_t end = at;
  // A reply of 75 characters or fewer leaves an empty slice, which ParseInt32 turns into nothing.
  for (int taken = 0; taken < 5 && end < text.size(); ++taken) {
    const size_t len = Utf8SequenceAt(text, end);
    end += len == 0 ? 1 : len;
  }
  return ParseInt32(text.substr(std::min(at, text.size()), end - std::min(at, text.size())));
}

// Exact comparison: an empty or upper-case code gets the other file.
std::string_view NotifyFilePath(std::string_view language) {
  return language == "it" ? kNotifyPathItalian : kNotifyPathOther;
}

// An empty line gives one empty field; a quote opens a quoted field only at the field's start and
// is an ordinary character elsewhere.
std::vector<std::string> SplitRecordFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] != '"') {
          field += line[i++];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      // Anything between the closing quote and the next "|" stays with the
      // field, so the fields after it keep their positions.
    }
    while (i < line.size() && line[i] != '|') field += line[i++];
    fields.push_back(std::move(field));
    if (i >= line.size()) break;
    ++i;  // the "|"; a "|" at the very end leaves one empty field after it
  }
  return fields;
}

// The record is made once outside the loop: each later matching line overwrites title, action, id
// and text, while Show is only ever cleared and Hide only ever set.
std::optional<NotifyRecord> ParseNotifications(std::string_view text,
                                               std::string_view productCode) {
  NotifyRecord record;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    // A last line without a line feed is still read; a carriage return before a line feed stays at
    // the end of the last field.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A prefix test: any line that merely begins with productCode counts as a record of the
    // product.
    if (line.substr(0, productCode.size()) != productCode) continue;

    std::vector<std::string> fields = SplitRecordFields(line);
    // The message is field 6, so seven fields are needed; fields 0, 1 and 5 are not read.
    if (fields.size() < 7) return std::nullopt;
    const std::optional<int32_t> id = ParseInt32(fields[4]);
    if (!id) return std::nullopt;
    record.Title = std::move(fields[2]);
    record.Action = std::move(fields[3]);
    record.Id = *id;
    std::string message = std::move(fields[6]);
    ReplaceAll(message, "<br>", " ");
    // Markers are removed wherever they stand: "New #version" gives "New version" with Show
    // cleared.
    if (RemoveAll(message, "#")) record.Show = false;
    RemoveAll(message, "\xC2\xA7");  // §
    if (RemoveAll(message, "\xC2\xA3")) record.Hide = true;  // £
    // The first "$" also cuts the text: "Hi$there" gives "Hi".
    if (const size_t cut = message.find('$'); cut != std::string::npos) {
      record.Hide = true;
      record.Show = false;
      message.resize(cut);
    }
    record.Text = std::move(message);
  }
  return record;
}

bool ActionIsWebAddress(std::string_view action) {
  size_t characters = 0;
  // Counts characters, not bytes, for the minimum, an invalid byte counting as one.
  for (size_t i = 0; i < action.size(); ++characters) {
    const size_t len = Utf8SequenceAt(action, i);
    i += len == 0 ? 1 : len;
  }
  if (characters < 6) return false;
  for (const char c : action) {
    const auto b = static_cast<unsigned char>(c);
    // Any control byte, a line feed or tab included, refuses the address.
    if (b < 0x20 || b == 0x7F) return false;
  }
  const size_t sep = action.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme(action.substr(0, sep));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = action.substr(sep + 3);
  // The host runs to the first "/", "?" or "#"; a port or user part stays inside it unchecked.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  return !host.empty() && host.find_first_of(" \\") == std::string_view::npos;
}

std::string PrintableForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on bytes; multi-byte sequences other than C1 controls are copied unchanged.
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
      out += '?';
    } else if (b == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';  // a C1 control character
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ritmello::services
