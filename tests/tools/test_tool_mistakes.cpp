// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tools on the mistakes a user makes, one table: what each
// answers on which stream with which exit code, and that a failure leaves
// no file behind (nor harms one that was there).
//   0  --help, --version, work done       (answer on standard output)
//   1  a file unreadable, unwritable or refused ("TOOL: FILE: reason")
//   2  a wrong command line (one line, then a hint to --help)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exit code -1 means the child did not exit normally, for instance it was ended by a signal; out
// and err hold the whole of what the tool wrote to each stream.
struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// stream reads nothing.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes text unchanged.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs tool with args in folder, its streams into files. asOtherUser runs it
// as "nobody" when the test runs as root, for whom no folder is read-only.
Ran RunTool(const std::string& tool, const std::vector<std::string>& args, const fs::path& folder, bool asOtherUser) {
  // The stream files sit in the scratch folder itself, so they must be removed before Check takes
  // its Tree, or every run would seem to leave two files behind.
  const fs::path outPath = folder / ".stdout", errPath = folder / ".stderr";
  const pid_t child = ::fork();
  // Changing into the folder makes relative arguments such as "dir", "old.wav" and "locked/x.wav"
  // name the fixtures made in SetUp.
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(125);
    // The child's own setup failures exit with 124 to 127, so they stay apart from the tool's
    // answers of 0, 1 and 2.
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) ::_exit(126);
    // The streams are opened before the identity drops, so the other user writes into files it
    // could not create. setgid comes first because after setuid to a non-root id the group could
    // no longer change. A user who is not root already cannot write into locked/, so nothing
    // changes for them.
    if (asOtherUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(124);
    // argv[0] is the tool's full path; the pointers stay valid because tool and args outlive
    // execv.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Ran r;
  // WEXITSTATUS is read only when the child exited; a signal leaves -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  // Removing both files here also keeps one case's output from being read by the next.
  fs::remove(outPath);
  fs::remove(errPath);
  return r;
}

// Every file under folder, as paths relative to it, sorted.
std::vector<std::string> Tree(const fs::path& folder) {
  // Directories are left out, so the list holds files only; right after SetUp it is bad.wsrc,
  // junk.sf2, old.wav.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), folder).string());
  // The iterator's order is unspecified, so sorting lets two snapshots compare equal.
  std::sort(files.begin(), files.end());
  return files;
}

// The scratch folder of each case holds:
//   old.wav      "old", a file a failed run must leave as it is
//   dir/         an empty folder
//   locked/      a folder nobody but root may write (0555)
//   junk.sf2     not a SoundFont
//   bad.wsrc     not a style source
struct Case {
  // File name of the tool inside RITMELLO_BIN; Check joins the two.
  const char* tool;
  std::vector<std::string> args;
  int exitCode;
  // regex_match must cover the whole stream, so an empty pattern accepts only empty output.
  std::string out;  // regex over the whole of standard output
  std::string err;  // regex over the whole of standard error
  // Needed only where a root test run would otherwise be allowed to write into locked/.
  bool asOtherUser = false;
};

// Three dot-separated numbers and a newline, appended to the tool's name for the --version answer.
const std::string kVersion = R"([0-9]+\.[0-9]+\.[0-9]+\n)";
// A regex piece: the dot is escaped, and the leading newline ends the error line, so
// Hint("stylec") is "\nTry 'stylec --help' for more information\\.\n".
std::string Hint(const std::string& tool) {
  return "\nTry '" + tool + " --help' for more information\\.\n";
}
// The line is a regex as well, so callers escape dots in it themselves, as with "1\\.5".
std::string UsageErr(const std::string& tool, const std::string& line) { return tool + ": " + line + Hint(tool); }

class ToolMistakes : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    std::string pattern = ::testing::TempDir() + "tool-mistakes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // mkdtemp creates the folder for its owner only; opening it to group and others lets the tool
    // run as another user chdir in and read the fixtures.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    Write(folder_ / "old.wav", "old");
    fs::create_directory(folder_ / "dir");
    fs::create_directory(folder_ / "locked");
    // 0555: readable and enterable by all, writable by none but root.
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // 4096 bytes of 'x', enough to read yet not a SoundFont.
    Write(folder_ / "junk.sf2", std::string(4096, 'x'));
    Write(folder_ / "bad.wsrc", "style nothing.mid\n[NOWHERE]\n");
    // The snapshot every failed run is compared with.
    before_ = Tree(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // Write permission comes back first so remove_all can delete whatever a run left inside
    // locked/; the error_code forms keep cleanup from throwing.
    fs::permissions(folder_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
  }
  void Check(const Case& c) {
    const std::string tool = std::string(RITMELLO_BIN) + "/" + c.tool;
    // The tool and its arguments as a user would type them; SCOPED_TRACE puts the line on each
    // failure, so the case can be found in the table.
    std::string shown = c.tool;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const Ran r = RunTool(tool, c.args, folder_, c.asOtherUser);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Only the first 300 characters are printed, since stdout can be a long list such as
    // --list-styles.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout: " << r.out.substr(0, 300);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << "stderr: " << r.err;
    // Only failed runs are held to this; a successful run may write files.
    if (c.exitCode != 0) {
      EXPECT_EQ(Tree(folder_), before_) << "a failed run left a file behind or took one away";
      EXPECT_EQ(Slurp(folder_ / "old.wav"), "old");
    }
  }
  fs::path folder_;
  std::vector<std::string> before_;
};

TEST_F(ToolMistakes, Render) {
  // The drum font from the build tree, for cases that must get past the font to reach the fault
  // under test.
  const std::string font = RITMELLO_BIN "/sbankdrum.dat";
  const std::string t = "ritmello-render";
  // Successful answers: -h after other options still prints the usage, and --list-styles prints a
  // table that starts with family 0 and ends with family 11.
  const std::vector<Case> cases = {
      {"ritmello-render", {"--help"}, 0, "Usage: ritmello-render [^]*--list-styles[^]*", ""},
      {"ritmello-render", {"--style", "1:0", "-h"}, 0, "Usage: ritmello-render [^]*", ""},
      {"ritmello-render", {"--version"}, 0, ("ritmello-render " + kVersion), ""},
      {"ritmello-render", {"--list-styles"}, 0, "STYLE +NAME +TIME +TEMPO\n# 0 Metronome\n0:0 [^]*\n1:0 +[^\n]+ +4/4 +[0-9]+\n[^]*# 11 World\n[^]*", ""},
  };
  for (const Case& c : cases) Check(c);
  // Usage errors: the line, then the hint.
  const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
      {{}, "nothing to render: give --style or --midi, and --out"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--list-styles", "--out", "x.wav"}, "--list-styles goes alone"},
      {{"--style", "16:0", "--seconds", "1", "--out", "x.wav"}, "--style wants FAMILY:INDEX, 0..15:0..63, not \"16:0\""},
      {{"--style", "1:0", "--tempo", "abc", "--seconds", "1", "--out", "x.wav"}, "--tempo wants 1..999"},
      {{"--style", "1:0", "--script", "start@0 jump@1", "--out", "x.wav"}, "--script: .*jump.*"},
      {{"--style", "1:0", "--seconds", "1"}, "--out is needed"},
      {{"--style", "1:0", "--out", "x.wav"}, "nothing is pressed: give --script, --seconds or both"},
      {{"--style", "1:0", "--seconds", "1", "--out", "x.wav", "--events", "x.wav"}, "--out and --events name the same file"},
      {{"--style", "1:0", "--out"}, "--out needs a value"},
      {{"--style", "1:0", "--seconds", "1", "--out", "x.wav", "--rate", "48k"}, "--rate wants a sample rate in Hz, 8000..192000, not \"48k\""},
      {{"--style", "1:0", "--seconds", "1", "--out", "x.wav", "--rate", "7999"}, "--rate wants .*"},
      {{"--style", "1:0", "--seconds", "1", "--out", "x.wav", "--rate"}, "--rate needs a value"},
      {{"--style", "1:0", "--midi", "a.mid", "--out", "x.wav"}, "--midi renders a MIDI file, not a style"},
      {{"--midi", "a.mid", "--out", "x.wav"}, "--font, --midi and --out are all needed"},
      {{"--midi", "a.mid", "--font", font, "--out", "x.wav", "--seconds", "0"}, "--seconds wants .*"},
  };
  // Every usage mistake: exit 2, nothing on stdout, and stderr exactly the one line and the hint.
  for (const auto& [args, line] : usage) Check({"ritmello-render", args, 2, "", UsageErr(t, line)});
  // Files: named, with the system's reason; nothing left behind.
  const std::string style[] = {"--style", "1:0", "--script", "start@0 end@1", "--seconds", "1"};
  // Puts a complete style render in front of the extra options, so only the file option added by a
  // case can fail.
  auto withStyle = [&](std::vector<std::string> more) {
    std::vector<std::string> args(std::begin(style), std::end(style));
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Every case expects exit 1, empty stdout and "ritmello-render: FILE: reason" naming the file at
  // fault; the locked/ case runs as the other user.
  const std::vector<Case> files = {
      {"ritmello-render", withStyle({"--out", "dir"}), 1, "", "ritmello-render: dir: Is a directory\n"},
      {"ritmello-render", withStyle({"--out", "missing/x.wav"}), 1, "", "ritmello-render: missing/x.wav: No such file or directory\n"},
      {"ritmello-render", withStyle({"--out", "locked/x.wav"}), 1, "", "ritmello-render: locked/x.wav: Permission denied\n", true},
      {"ritmello-render", withStyle({"--out", "old.wav", "--events", "dir"}), 1, "", "ritmello-render: dir: Is a directory\n"},
      {"ritmello-render", withStyle({"--out", "old.wav", "--font", "none.sf2"}), 1, "", "ritmello-render: none.sf2: No such file or directory\n"},
      {"ritmello-render", withStyle({"--out", "old.wav", "--font", "dir"}), 1, "", "ritmello-render: dir: Is a directory\n"},
      // Refused contents, found only while rendering: the old file stays.
      {"ritmello-render", withStyle({"--out", "old.wav", "--events", "x.txt", "--font", "junk.sf2"}), 1, "",
       "ritmello-render: junk\\.sf2: not a SoundFont \\(.*\\)\n"},
      {"ritmello-render", withStyle({"--out", "old.wav", "--styles", "none"}), 1, "", "ritmello-render: none: No such file or directory\n"},
      {"ritmello-render", {"--midi", "none.mid", "--font", font, "--out", "old.wav"}, 1, "",
       "ritmello-render: none.mid: No such file or directory\n"},
      {"ritmello-render", {"--midi", "junk.sf2", "--font", font, "--out", "old.wav"}, 1, "",
       "ritmello-render: junk\\.sf2: not a Standard MIDI File.*\n"},
  };
  for (const Case& c : files) Check(c);
}

// The little-endian 32-bit field of a WAV header at byte `at`.
uint32_t HeaderField(const std::string& wav, size_t at) {
  // Each char goes to uint8_t first so bytes of 0x80 and above do not sign-extend; bytes 24 00 00
  // 00 give 36.
  return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
         uint32_t(uint8_t(wav[at + 3])) << 24;
}

// A render to standard output is a whole WAV file there, and nothing else.
TEST_F(ToolMistakes, RenderToStandardOutput) {
  // "-" sends the WAV to stdout, here the redirected file.
  const Ran r = RunTool(RITMELLO_BIN "/ritmello-render", {"--style", "1:0", "--script", "start@0", "--seconds", "0.5", "--out", "-"},
                    folder_, false);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_GT(r.out.size(), 44u);
  EXPECT_EQ(r.out.substr(0, 4), "RIFF");
  // Half a second at 44100 Hz is 22050 frames of 4 bytes each: 44 + 88200 = 88244 bytes.
  EXPECT_EQ(r.out.size(), 44u + 22050u * 4u);
  // Writing to "-" creates no file in the folder.
  EXPECT_EQ(Tree(folder_), before_);

  // Through a pipe, which cannot be gone back over: the header's sizes are
  // right from the start.
  std::FILE* pipe = ::popen(RITMELLO_BIN "/ritmello-render --style 1:0 --script start@0 --seconds 0.5 --out -", "r");
  ASSERT_NE(pipe, nullptr);
  std::string piped;
  char buffer[65536];
  // Reads until fread returns 0 at end of stream.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) piped.append(buffer, n);
  // pclose gives the wait status, 0 only when the tool exited with 0.
  EXPECT_EQ(::pclose(pipe), 0);
  ASSERT_EQ(piped.size(), 44u + 22050u * 4u);
  // The RIFF size at byte 4 is the total less 8 and the data size at byte 40 the total less 44; a
  // pipe cannot be rewritten, so both had to be right when first written.
  EXPECT_EQ(HeaderField(piped, 4), piped.size() - 8);
  EXPECT_EQ(HeaderField(piped, 40), piped.size() - 44);
  // Everything after the 44-byte header must match the render into a file byte for byte.
  EXPECT_EQ(piped.substr(44), r.out.substr(44)) << "the same audio as into a file";
}

// --rate renders and writes at that rate: half a second is half as many
// frames as the rate, and the header says the rate.
TEST_F(ToolMistakes, RenderAtAnotherRate) {
  for (const uint32_t rate : {48000u, 96000u}) {
    const Ran r = RunTool(RITMELLO_BIN "/ritmello-render",
                          {"--style", "1:0", "--script", "start@0", "--seconds", "0.5", "--rate", std::to_string(rate),
                           "--out", "-"},
                          folder_, false);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 48000 Hz gives 44 + 24000 × 4 = 96044 bytes; 96000 Hz gives 44 + 48000 × 4 = 192044.
    ASSERT_EQ(r.out.size(), 44u + rate / 2 * 4u) << rate;
    // The sample rate is the header's field at byte 24.
    EXPECT_EQ(HeaderField(r.out, 24), rate);
  }
}

TEST_F(ToolMistakes, Stylec) {
  const std::string t = "stylec";
  // A style source from the source tree that compiles, so each case fails only on the mistake it
  // adds.
  const std::string source = RITMELLO_SOURCE "/styles/metronome/metro_3_4.wsrc";
  const std::vector<Case> cases = {
      {"stylec", {"--help"}, 0, "Usage: stylec [^]*--audition[^]*", ""},
      {"stylec", {"--version"}, 0, ("stylec " + kVersion), ""},
      {"stylec", {}, 2, "", UsageErr(t, "a SOURCE and an output are needed")},
      {"stylec", {source, "dir", "more"}, 2, "", UsageErr(t, "too many arguments")},
      {"stylec", {"--bogus", "x", source, "dir"}, 2, "", UsageErr(t, "unknown option \"--bogus\"")},
      {"stylec", {"--audition", "CHORUS", source, "x.mid"}, 2, "",
       UsageErr(t, "--audition wants one of STANDARD, VARIATION, INTRO, END, FILL, PERCS, not \"CHORUS\"")},
      {"stylec", {"--audition", "FILL", "--loops", "0", source, "x.mid"}, 2, "",
       UsageErr(t, "--loops wants a whole number from 1 to 10000, not \"0\"")},
      {"stylec", {"--loops", "2", source, "dir"}, 2, "", UsageErr(t, "--loops goes with --audition")},
      {"stylec", {"none.wsrc", "dir"}, 1, "", "stylec: none.wsrc: No such file or directory\n"},
      {"stylec", {"dir", "dir"}, 1, "", "stylec: dir: Is a directory\n"},
      {"stylec", {source, "old.wav"}, 1, "", "stylec: old.wav: Not a directory\n"},
      {"stylec", {source, "none"}, 1, "", "stylec: none: No such file or directory\n"},
      {"stylec", {source, "locked"}, 1, "", "stylec: locked/metro_3_4\\.wsty: Permission denied\n", true},
      {"stylec", {"bad.wsrc", "dir"}, 1, "", "stylec: bad\\.wsrc.*\n"},
      {"stylec", {"--audition", "FILL", source, "dir"}, 1, "", "stylec: dir: Is a directory\n"},
  };
  for (const Case& c : cases) Check(c);
  // A successful run writes one .wsty into dir, named after the source's base name.
  const Ran made = RunTool(RITMELLO_BIN "/stylec", {source, "dir"}, folder_, false);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(Tree(folder_ / "dir"), std::vector<std::string>{"metro_3_4.wsty"});
}

TEST_F(ToolMistakes, Stylecheck) {
  const std::string t = "stylecheck";
  const std::string styles = RITMELLO_BIN "/styles";
  // An empty folder is a fault reported on stdout with exit 1 and nothing on stderr; the built
  // styles folder passes with 0 faults.
  const std::vector<Case> cases = {
      {"stylecheck", {"--help"}, 0, "Usage: stylecheck [^]*--min-lift[^]*", ""},
      {"stylecheck", {"--version"}, 0, ("stylecheck " + kVersion), ""},
      {"stylecheck", {}, 2, "", UsageErr(t, "a STYLEDIR is needed")},
      {"stylecheck", {"--bogus"}, 2, "", UsageErr(t, "unknown option \"--bogus\"")},
      {"stylecheck", {styles, "--list"}, 2, "", UsageErr(t, "the check takes one STYLEDIR; the options belong to --variety")},
      {"stylecheck", {"--variety"}, 2, "", UsageErr(t, "--variety needs a STYLEDIR")},
      {"stylecheck", {"--variety", styles, "--min-lift", "abc"}, 2, "",
       UsageErr(t, "--min-lift wants a fraction from 0 to 1, not \"abc\"")},
      {"stylecheck", {"--variety", styles, "--min-lift", "25%"}, 2, "",
       UsageErr(t, "--min-lift wants a fraction from 0 to 1, not \"25%\"")},
      {"stylecheck", {"--variety", styles, "--min-lift", "1.5"}, 2, "",
       UsageErr(t, "--min-lift wants a fraction from 0 to 1, not \"1\\.5\"")},
      {"stylecheck", {"--variety", styles, "--min-lift"}, 2, "", UsageErr(t, "--min-lift needs a value")},
      {"stylecheck", {"--variety", styles, "--max-group", "STANDARD"}, 2, "",
       UsageErr(t, "--max-group wants SECTION=N, N a whole number, not \"STANDARD\"")},
      {"stylecheck", {"--variety", styles, "--max-group", "STANDARD=two"}, 2, "",
       UsageErr(t, "--max-group wants SECTION=N, N a whole number, not \"STANDARD=two\"")},
      {"stylecheck", {"--variety", styles, "--max-group", "CHORUS=1"}, 2, "", UsageErr(t, "--max-group: no section \"CHORUS\"")},
      {"stylecheck", {"none"}, 1, "", "stylecheck: none: No such file or directory\n"},
      {"stylecheck", {"old.wav"}, 1, "", "stylecheck: old.wav: Not a directory\n"},
      {"stylecheck", {"--variety", "none"}, 1, "", "stylecheck: none: No such file or directory\n"},
      // An empty folder: every style missing, a fault.
      {"stylecheck", {"dir"}, 1, "[^]*missing\n[^]*stylecheck: 0 files checked, [0-9]+ expected, [1-9][0-9]* faults\n", ""},
      {"stylecheck", {styles}, 0, "stylecheck: [0-9]+ files checked, [0-9]+ expected, 0 faults\n", ""},
  };
  // As in Render, each failing case must leave the fixtures as they were.
  for (const Case& c : cases) Check(c);
}

}  // namespace
