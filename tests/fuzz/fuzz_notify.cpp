// libFuzzer entry point for the server's replies: decoding, the notification
// file and the version reply, with no network. Build by hand, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/fuzz_notify.cpp services/upgrade/NotifyParse.cpp -o fuzz_notify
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
