// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/log/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ritmello;

// Each test starts with the global LogEnabled switch on, and TearDown turns it off again. A test
// that turns it off itself, such as NothingIsWrittenWhileOff, therefore leaves no state behind for
// the next test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { LogEnabled = true; }
  void TearDown() override { LogEnabled = false; }

  // Capture runs write between gtest's internal CaptureStdout and GetCapturedStdout and returns
  // everything printed in between. Only one stdout capture may be active at a time, so calls to
  // Capture must not nest.
  template <typename F>
  static std::string Capture(F&& write) {
    ::testing::internal::CaptureStdout();
    write();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(LogTest, LinesHaveTheFourParts) {
  struct Case {
    std::function<void()> call;
    const char* line;
  };
  // Every line has the form "LOG:" + tag + " : " + value + newline. Log has no tag, so it prints
  // "LOG: : ". LogBool prints -1 for true and 0 for false. The last case checks that printf-style
  // sequences in the text come out literally.
  const std::vector<Case> cases = {
      {[] { Log("timerStart"); }, "LOG: : timerStart\n"},
      {[] { Log("dopo di init"); }, "LOG: : dopo di init\n"},
      {[] { LogTagged("TFormMain", "created"); }, "LOG:TFormMain : created\n"},
      {[] { LogBool("sbankdrum EXIST", true); }, "LOG:sbankdrum EXIST : -1\n"},
      {[] { LogBool("font free", false); }, "LOG:font free : 0\n"},
      {[] { LogInt("key", -1); }, "LOG:key : -1\n"},
      {[] { LogInt("key", INT32_MIN); }, "LOG:key : -2147483648\n"},
      {[] { LogUInt("BassMidi Error", 0); }, "LOG:BassMidi Error : 0\n"},
      {[] { LogUInt("BassMidi Error", static_cast<uint32_t>(-1)); },
       "LOG:BassMidi Error : 4294967295\n"},
      {[] { LogTagged("url", "100% %s %n"); }, "LOG:url : 100% %s %n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Capture(c.call), c.line);
}

TEST_F(LogTest, NothingIsWrittenWhileOff) {
  LogEnabled = false;
  EXPECT_EQ(Capture([] {
              Log("a");
              LogTagged("b", "c");
              LogBool("d", true);
              LogInt("e", 1);
              LogUInt("f", 2);
            }),
            "");
}

// Two threads each log 2000 numbered lines at the same time. The parse below requires every line
// to be whole. For each tag, the numbers must rise by exactly one from 0, while the A and B lines
// may interleave in any order.
TEST_F(LogTest, LinesOfTwoThreadsStayWholeAndInOrder) {
  const int kLines = 2000;
  std::string out = Capture([&] {
    auto writer = [&](const char* tag) {
      for (int i = 0; i < kLines; ++i) LogInt(tag, i);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
  });
  int nextA = 0, nextB = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    // rfind with start 0 is a starts-with test. Any line that does not begin with "LOG:A : " must
    // be an exact B line, so a torn or mixed line fails one of the two asserts.
    if (line.rfind("LOG:A : ", 0) == 0) {
      ASSERT_EQ(line, "LOG:A : " + std::to_string(nextA++));
    } else {
      ASSERT_EQ(line, "LOG:B : " + std::to_string(nextB++));
    }
  }
  // The final counts show that no line was dropped.
  EXPECT_EQ(nextA, kLines);
  EXPECT_EQ(nextB, kLines);
}

}  // namespace
