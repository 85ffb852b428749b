// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render run as a user runs it: long renders written as they
// render, files too long for a render without --seconds, files refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

struct RunResult {
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
  long peakKb = 0;  // the child's largest resident size
  std::string out;
  std::string err;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs ritmello-render with args, stdout and stderr to files (not a
// terminal). fileSizeLimit > 0 stands in for a full disk: writes past it fail.
RunResult Render(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
  const std::string errPath = ::testing::TempDir() + "render-cli.err";
  const std::string outPath = ::testing::TempDir() + "render-cli.out";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(RITMELLO_RENDER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen(errPath.c_str(), "w", stderr)) ::_exit(126);
    if (!std::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
    if (fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(RITMELLO_RENDER, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.peakKb = usage.ru_maxrss;
  r.err = ReadText(errPath);
  r.out = ReadText(outPath);
  return r;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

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

// A style file of the test's own: STANDARD (channel 0) on every beat of a
// four-beat pattern.
std::string StyleFile() {
  SmfWriter w(0, 480);
  SmfTrack& t = w.AddTrack();
  t.TimeSig(0, 4, 2).Tempo(0, 500000);
  for (int beat = 0; beat < 4; ++beat) t.NoteOn(beat == 0 ? 0 : 400, 0, 36, 100).NoteOff(80, 0, 36);
  t.EndOfTrack(0);
  return WriteTempFile("render-style.mid", w.Build());
}

// The style still plays when the render ends: freeing it renders a short
// fade whose callbacks still send events; they must neither reach a
// collector that is gone (it crashed) nor join the log, and both files are
// written. A catalogue style whose pattern starts again at the last frame,
// as a musician renders it.
TEST(RenderCommand, EventsOfAStyleStillPlayingAtTheEndAreWritten) {
#ifndef RITMELLO_STYLE_DIR
  GTEST_SKIP() << "the catalogue styles are not built";
#else
  const std::string out = ::testing::TempDir() + "render-playing.wav";
  const std::string events = ::testing::TempDir() + "render-playing.tsv";
  std::remove(out.c_str());
  std::remove(events.c_str());
  const RunResult r = Render({"--style", "2:0", "--tempo", "120", "--script", "start@0", "--seconds", "8",
                              "--styles", RITMELLO_STYLE_DIR, "--font", RITMELLO_DRUM_FONT, "--events", events,
                              "--out", out});
  ASSERT_EQ(r.signal, 0) << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Exists(out));
  const std::string log = ReadText(events);
  EXPECT_NE(log.find("\tnote\t"), std::string::npos) << log;
  std::istringstream lines(log);
  size_t lastFrame = 0;
  for (std::string line; std::getline(lines, line);) lastFrame = std::max<size_t>(lastFrame, std::stoul(line));
  EXPECT_LT(lastFrame, 8u * 44100u) << "an event of the clean-up in the log";
#endif
}

// Each answer of the command line: --help and --version with 0, a file that
// cannot be opened with its reason and 1, a bad command line with 2.
TEST(RenderCommand, CommandLineAnswers) {
  const RunResult version = Render({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("ritmello-render 1.", 0), 0u) << version.out;
  const RunResult help = Render({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--events"), std::string::npos);

  const std::string out = ::testing::TempDir() + "render-refused.wav";
  std::remove(out.c_str());
  const RunResult folder = Render({"--font", TinySoundFontFile(), "--midi", ::testing::TempDir(), "--out", out});
  EXPECT_EQ(folder.signal, 0);
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;
  const RunResult missing =
      Render({"--font", ::testing::TempDir() + "no-such.sf2", "--midi", NoteFile("one.mid", 480), "--out", out});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
  EXPECT_FALSE(Exists(out));
  const RunResult unwritable =
      Render({"--font", TinySoundFontFile(), "--midi", NoteFile("one.mid", 480), "--out", "/proc/no-such/x.wav"});
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;

  // "-" is standard output (here a pipe), never a file of that name.
  const RunResult dash = Render({"--font", TinySoundFontFile(), "--midi", NoteFile("one.mid", 480), "--out", "-"});
  EXPECT_EQ(dash.exitCode, 0) << dash.err;
  EXPECT_EQ(dash.out.substr(0, 4), "RIFF");
  EXPECT_FALSE(Exists("-"));
}

// A disk that fills up during the render: exit 1, the reason, and no cut-off
// WAV left behind.
TEST(RenderCommand, FullDiskLeavesNoFile) {
  const std::string out = ::testing::TempDir() + "render-full.wav";
  std::remove(out.c_str());
  const RunResult r =
      Render({"--font", TinySoundFontFile(), "--midi", NoteFile("four-s.mid", 8 * 480), "--out", out}, 64 * 1024);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(out));
}

}  // namespace
}  // namespace ritmello::testing
