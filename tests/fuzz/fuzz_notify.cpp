// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry point for the server's replies: decoding, the notification
// file and the version reply, with no network. Built with RITMELLO_FUZZ=ON
// and run by tools/fuzz.sh like the other targets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/upgrade/NotifyParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ritmello::services;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto text = DecodeReplyText(bytes)) {
    if (const auto record = ParseNotifications(*text)) {
      (void)ActionIsWebAddress(record->Action);
      (void)PrintableForLog(record->Text);
    }
    (void)ParseVersionReply(*text);
  }
  // The raw bytes too: the parsers must hold whatever reaches them.
  (void)ParseNotifications(bytes);
  (void)ParseVersionReply(bytes);
  (void)ActionIsWebAddress(bytes);
  return 0;
}
