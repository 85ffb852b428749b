// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own settings file: what survives a save and a load, and what
// happens to a file that is not ours to read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library/ProgramSettings.h"
#include "tests/library/LibraryTestSupport.h"

namespace ritmello::library {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ProgramSettingsTest : public testing::LibraryTest {
 protected:
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("ritmello-cfg-" + std::to_string(::getpid())) /
                                kProgramSettingsFileName;
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(path_.parent_path(), error);
    LibraryTest::TearDown();
  }
};

TEST_F(ProgramSettingsTest, SavedValuesLoadBackAndForeignKeysAreKept) {
  ProgramSettings first;
  first.SetPath(path_);
  ASSERT_TRUE(first.Set("server.address", "https://example.invalid/ritmello"));
  ASSERT_TRUE(first.SetInt("countin.bars", 2));
  ASSERT_TRUE(first.SetBool("midi.in.enabled", true));
  ASSERT_TRUE(first.Set("midi.map.start", "note any 36"));
  ASSERT_TRUE(first.Save());

  ProgramSettings second;
  ASSERT_EQ(second.Load(path_), SettingsLoad::Ok);
  EXPECT_EQ(second.GetString("server.address", ""), "https://example.invalid/ritmello");
  EXPECT_EQ(second.GetInt("countin.bars", 0, 0, 2), 2);
  EXPECT_TRUE(second.GetBool("midi.in.enabled", false));
  // A module that rewrites only its own keys keeps everybody else's.
  second.RemoveWithPrefix("midi.");
  ASSERT_TRUE(second.Save());
  ProgramSettings third;
  ASSERT_EQ(third.Load(path_), SettingsLoad::Ok);
  EXPECT_EQ(third.GetString("server.address", "-"), "https://example.invalid/ritmello");
  EXPECT_FALSE(third.Get("midi.map.start"));
}

TEST_F(ProgramSettingsTest, ValuesOutsideTheirRangeFallBack) {
  ProgramSettings s;
  s.Set("a", "7");
  s.Set("b", "x7");
  s.Set("c", "maybe");
  EXPECT_EQ(s.GetInt("a", 1, 0, 7), 7);  // the limit itself is in range
  EXPECT_EQ(s.GetInt("a", 1, 0, 6), 1);
  EXPECT_EQ(s.GetInt("b", 1, 0, 9), 1);
  EXPECT_TRUE(s.GetBool("c", true));
  EXPECT_FALSE(s.Set("Upper.Case", "x"));
  EXPECT_FALSE(s.Set("format", "9"));  // the format line is the file's own
  // A line break in a value would start a new setting when read back.
  s.SetPath(path_);
  ASSERT_TRUE(s.Set("server.address", "a\nmidi.map.start = evil"));
  ASSERT_TRUE(s.Save());
  ProgramSettings back;
  ASSERT_EQ(back.Load(path_), SettingsLoad::Ok);
  EXPECT_FALSE(back.Get("midi.map.start"));
}

TEST_F(ProgramSettingsTest, DamagedAndFutureFilesAreKeptAsideAndDefaultsApply) {
  struct Case {
    const char* text;
    SettingsLoad expected;
    const char* aside;
  };
  const Case cases[] = {
      {"format = 1\nthis line is no setting\n", SettingsLoad::Damaged, ".damaged"},
      {"format = 1\nkey = a\x01" "b\n", SettingsLoad::Damaged, ".damaged"},
      {"format = x\n", SettingsLoad::Damaged, ".damaged"},
      {"format = 2\nserver.address = new\n", SettingsLoad::Future, ".future"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::create_directories(path_.parent_path());
    WriteText(path_, c.text);
    ProgramSettings s;
    s.Set("stale", "1");
    EXPECT_EQ(s.Load(path_), c.expected);
    EXPECT_TRUE(s.KeysWithPrefix("").empty());
    std::filesystem::path aside = path_;
    aside += c.aside;
    EXPECT_EQ(ReadText(aside), c.text);
    EXPECT_EQ(ReadText(path_), c.text);  // nothing is deleted by a load
  }
}

TEST_F(ProgramSettingsTest, NoFileIsAnEmptySettingsAndADefaultPathUnderConfig) {
  ProgramSettings s;
  EXPECT_EQ(s.Load(path_), SettingsLoad::Ok);
  EXPECT_TRUE(s.KeysWithPrefix("").empty());
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(DefaultProgramSettingsPath(), "/tmp/xdg-test/ritmello/ritmello.conf");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the standard says
  setenv("HOME", "/home/player", 1);
  EXPECT_EQ(DefaultProgramSettingsPath(), "/home/player/.config/ritmello/ritmello.conf");
}

}  // namespace
}  // namespace ritmello::library
