// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render run as a user runs it: long renders written as they
// render, files too long for a render without --seconds, files refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

struct RunResult {
  int exitCode = -1;
  long peakKb = 0;  // the child's largest resident size
  std::string err;
};

// Runs ritmello-render with args, stderr to a file (not a terminal).
RunResult Render(const std::vector<std::string>& args) {
  const std::string errPath = ::testing::TempDir() + "render-cli.err";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(RITMELLO_RENDER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen(errPath.c_str(), "w", stderr)) ::_exit(126);
    ::execv(RITMELLO_RENDER, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKb = usage.ru_maxrss;
  std::ifstream in(errPath);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

// One note, then its release `ticks` later (480 a beat at 120 a minute).
std::string NoteFile(const std::string& name, uint32_t ticks) {
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(0, 9, 36, 100).NoteOff(ticks, 9, 36).EndOfTrack();
  return WriteTempFile(name, w.Build());
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(RenderCommand, LongRenderIsWrittenAsItRendersInConstantMemory) {
  const std::string out = ::testing::TempDir() + "render-cli.wav";
  const RunResult shortRun = Render({"--font", TinySoundFontFile(), "--midi", NoteFile("two-s.mid", 4 * 480), "--out", out});
  ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err;
  // Three minutes: 63 MB of samples if they were kept until the end.
  const RunResult longRun =
      Render({"--font", TinySoundFontFile(), "--midi", NoteFile("three-min.mid", 360 * 480), "--out", out});
  ASSERT_EQ(longRun.exitCode, 0) << longRun.err;
  EXPECT_LT(longRun.peakKb, shortRun.peakKb + 20 * 1024) << "short render " << shortRun.peakKb << " kB";
  EXPECT_EQ(longRun.err, "");  // no progress line when stderr is not a terminal
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> wav{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);  // data size
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);    // RIFF size
  EXPECT_GE(wav.size() - 44, 180u * 44100u * 4u);
}

TEST(RenderCommand, FilesLongerThanAnHourNeedSeconds) {
  // 33 bytes: a note whose release comes 2^28 ticks later (about 78 hours).
  const std::string huge = NoteFile("huge.mid", 0x0FFFFFFF);
  const std::string out = ::testing::TempDir() + "render-huge.wav";
  const RunResult refused = Render({"--font", TinySoundFontFile(), "--midi", huge, "--out", out});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--seconds"), std::string::npos) << refused.err;
  const RunResult part = Render({"--font", TinySoundFontFile(), "--midi", huge, "--out", out, "--seconds", "2"});
  EXPECT_EQ(part.exitCode, 0) << part.err;
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(in.tellg()), 44u + 2 * 44100u * 4u);
}

TEST(RenderCommand, FileWithNothingPlayableIsRefused) {
  // A track of garbage from its first byte.
  const std::string garbage =
      WriteTempFile("garbage.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k', 0,
                                    0, 0, 7, 0x00, 36, 100, 0x00, 0xFF, 0x2F, 0});
  const std::string out = ::testing::TempDir() + "render-garbage.wav";
  std::remove(out.c_str());
  const RunResult r = Render({"--font", TinySoundFontFile(), "--midi", garbage, "--out", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("garbage.mid"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(out).good()) << "no WAV is left behind";
}

}  // namespace
}  // namespace ritmello::testing
