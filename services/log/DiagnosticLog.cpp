// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/log/DiagnosticLog.h"

#include <cstdio>
#include <string>

namespace ritmello {

std::atomic<bool> LogEnabled{false};

void LogTagged(std::string_view tag, std::string_view text) {
  if (!LogEnabled.load(std::memory_order_relaxed)) return;
  std::string line;
  line.reserve(4 + tag.size() + 3 + text.size() + 1);
  line.append("LOG:").append(tag).append(" : ").append(text).push_back('\n');
  // One call per line: stdio serialises whole calls between threads. The text
  // is data, never a format.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void Log(std::string_view text) { LogTagged({}, text); }

void LogBool(std::string_view tag, bool value) {
  if (!LogEnabled.load(std::memory_order_relaxed)) return;
  LogTagged(tag, value ? "-1" : "0");
}

void LogInt(std::string_view tag, int32_t value) {
  if (!LogEnabled.load(std::memory_order_relaxed)) return;
  LogTagged(tag, std::to_string(value));
}

void LogUInt(std::string_view tag, uint32_t value) {
  if (!LogEnabled.load(std::memory_order_relaxed)) return;
  LogTagged(tag, std::to_string(value));
}

}  // namespace ritmello
