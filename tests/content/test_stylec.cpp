// SPDX-License-Identifier: GPL-3.0-or-later
// The style compiler: grid timing, swing, velocities, channels and the file
// it writes, and the line-numbered errors of bad sources.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "tools/stylec/StyleMidi.h"
#include "tools/stylec/StyleSource.h"
#include "tools/stylecheck/StyleCheck.h"
#include "tools/stylecheck/StyleVariety.h"

using namespace ritmello::content;

namespace {

// Builds a catalogue row from the given file, signature, resolution, tempo and metronome flag. The
// other fields are fixed.
CatalogueStyle Entry(const char* file, const char* sig, int tpb, int tempo = 100, bool metro = false) {
    return {"Test", file, sig, 1, 0, tempo, tpb, metro};
}

SourceEnv FakeEnv(std::map<std::string, std::string> files = {}) {
    SourceEnv env;
    // Only these four files are in the catalogue. Any other name makes the style line fail.
    env.lookup = [](const std::string& f) -> std::optional<CatalogueStyle> {
        if (f == "a.mid") return Entry("a.mid", "4/4", 480);
        if (f == "e.mid") return Entry("e.mid", "6/8", 240, 72);
        if (f == "m.mid") return Entry("m.mid", "3/8", 96, 120, true);
        if (f == "r.mid") return Entry("r.mid", "4/4", 120);
        return std::nullopt;
    };
    // Serves files from the map and throws for any other path. The include-error cases depend on
    // that throw.
    env.readFile = [files](const std::string& p) {
        auto it = files.find(p);
        if (it == files.end()) throw std::runtime_error("no such file");
        return it->second;
    };
    return env;
}

CompiledStyle Parse(const std::string& text, std::map<std::string, std::string> files = {}) {
    // Every source is named "src/t.wsrc", so an include of "lib/x.wlib" is looked up as
    // "src/lib/x.wlib", and every error begins "src/t.wsrc:".
    return ParseStyle(text, "src/t.wsrc", FakeEnv(files));
}

std::vector<int> Ticks(const std::vector<DrumNote>& notes, int key) {
    std::vector<int> t;
    for (const auto& n : notes) if (n.key == key) t.push_back(n.tick);
    return t;
}

// This source has one of each section, so the channel test below sees all six. VARIATION copies
// STANDARD, drops the hats and adds the ride.
const char* kFullStyle = R"(style a.mid
kit 40
[STANDARD]
HH x-x-
BD X---|----|X---|----
[VARIATION]
copy STANDARD
drop HH
RD x-x-
[INTRO]
SN x---
[END]
CR@1 X
[FILL]
SN xxxx
[PERCS]
TAMB --x-
)";

}  // namespace

TEST(StyleSource, GridStepsLandOnTheirTicks) {
    struct Case { const char* name; std::string src; int key; std::vector<int> ticks; };
    // Example: a.mid has 480 ticks a beat, so a 4/4 bar is 1920 ticks and a default step is a
    // sixteenth of 120. "x--x" repeats each beat: 0, 360, 480, 840 and so on. Swing 66 moves an
    // off-beat eighth to 0.66 × 480 ≈ 317. "HT@3" starts at (3 − 1) × 480 = 960. With shift 4,
    // "BD@2" lands at (2 − 1 + 4) × 480 = 2400. Triplets at resolution 96 take 32 ticks a step.
    const std::vector<Case> cases = {
        {"sixteenths repeat over the bar", "style a.mid\n[STANDARD]\nHH x--x\n", 42, {0, 360, 480, 840, 960, 1320, 1440, 1800}},
        {"eighths", "style a.mid\n[STANDARD]\nsteps 2\nSN -x\n", 38, {240, 720, 1200, 1680}},
        {"swung eighths", "style a.mid\n[STANDARD]\nsteps 2\nswing 66\nRD xx-x\n", 51, {0, 317, 797, 960, 1277, 1757}},
        {"swung sixteenths", "style a.mid\n[STANDARD]\nswing 60\nHH -x-x|----|----|----\n", 42, {144, 384}},
        {"triplets at resolution 96", "style m.mid\n[STANDARD]\nsteps 3\nHH x-xx--x--\n", 42, {0, 64, 96, 192}},
        {"placed at a beat", "style a.mid\n[STANDARD]\nBD X\nHT@3 xx\nLT@4.5 x\n", 50, {960, 1080}},
        {"placed at a half beat", "style a.mid\n[STANDARD]\nBD X\nLT@4.5 xx\n", 45, {1680, 1800}},
        {"shifted placement", "style a.mid\nbeats 8\n[STANDARD]\nshift 4\nBD@2 x\n", 36, {2400}},
        {"two-bar pattern", "style a.mid\nbeats 8\n[STANDARD]\nsteps 1\nBD x---\n", 36, {0, 1920}},
        {"bars are only visual", "style a.mid\n[STANDARD]\nsteps 1\nBD x | - | x | -\n", 36, {0, 960}},
        {"clear from a beat", "style a.mid\n[STANDARD]\nsteps 1\nBD x\nclear from 3\n", 36, {0, 480}},
        {"odd resolution rounds", "style r.mid\n[STANDARD]\nsteps 8\nHH -x\n", 42, {15, 45, 75, 105, 135, 165, 195, 225,
                                                                                      255, 285, 315, 345, 375, 405, 435, 465}},
    };
    // Only section 0 (STANDARD) is checked, and only the notes of the case's key.
    for (const auto& c : cases) {
        auto style = Parse(c.src);
        EXPECT_EQ(Ticks(style.sections[0], c.key), c.ticks) << c.name;
    }
}

TEST(StyleSource, VelocityLettersAndHumanize) {
    // Step letters and digits give velocities; a digit d gives 14 × d, so 1, 5 and 9 give 14, 70
    // and 126. Only the first beat is collected, which holds the eight steps once.
    auto style = Parse("style a.mid\n[STANDARD]\nsteps 8\nHH goxX!159\n");
    std::vector<int> v;
    for (const auto& n : style.sections[0]) if (n.tick < 480) v.push_back(n.velocity);
    EXPECT_EQ(v, (std::vector<int>{36, 64, 92, 116, 127, 14, 70, 126}));

    auto human = Parse("style a.mid\nhumanize 5\n[STANDARD]\nHH xxxx\nCR !\n");
    std::set<int> distinct;
    for (const auto& n : human.sections[0]) {
        // With humanize 5, "x" strays at most 5 from 92, while "!" (key 49) stays at 127.
        if (n.key == 49) EXPECT_EQ(n.velocity, 127);
        else { EXPECT_NEAR(n.velocity, 92, 5); distinct.insert(n.velocity); }
    }
    EXPECT_GT(distinct.size(), 2u);
    // The same source gives the same velocities on every build.
    auto again = Parse("style a.mid\nhumanize 5\n[STANDARD]\nHH xxxx\nCR !\n");
    // The jitter follows from the source alone, so two parses must match note for note.
    for (size_t i = 0; i < human.sections[0].size(); ++i) EXPECT_EQ(again.sections[0][i].velocity, human.sections[0][i].velocity);
}

TEST(StyleSource, BlocksIncludesCopyAndDrop) {
    std::map<std::string, std::string> files = {{"src/lib/x.wlib", "define beat\nBD x---\nHH x-x-\nend\n"}};
    // The block plays BD once a beat (4 per bar) and HH on the eighths (8 per bar). FILL is
    // sections[4]: it copies STANDARD, drops BD and adds SN from beat 4, at 1440 + 120 × k.
    auto style = Parse("style a.mid\ninclude lib/x.wlib\n[STANDARD]\nuse beat\n[FILL]\ncopy STANDARD\ndrop BD\nSN@4 xxxx\n", files);
    EXPECT_EQ(Ticks(style.sections[0], 36).size(), 4u);
    EXPECT_EQ(Ticks(style.sections[4], 36).size(), 0u);
    EXPECT_EQ(Ticks(style.sections[4], 42).size(), 8u);
    EXPECT_EQ(Ticks(style.sections[4], 38), (std::vector<int>{1440, 1560, 1680, 1800}));
}

TEST(StyleSource, KitByNameOrProgram) {
    // Kit names match whatever their capitals, so "Kit Brush 1" gives 40 and "kit tr-808" gives
    // 25. A number is taken as the program.
    EXPECT_EQ(Parse("style a.mid\nkit Kit Brush 1\n[STANDARD]\nBD x\n").kit, 40);
    EXPECT_EQ(Parse("style a.mid\nkit kit tr-808\n[STANDARD]\nBD x\n").kit, 25);
    EXPECT_EQ(Parse("style a.mid\nkit 8\n[STANDARD]\nBD x\n").kit, 8);
}

TEST(StyleSource, BadLinesNameTheirLine) {
    struct Case { std::string src; int line; const char* message; };
    const std::vector<Case> cases = {
        {"[STANDARD]\nBD x\n", 1, "first statement must be 'style"},
        {"style nothere.mid\n", 1, "catalogue has no style file"},
        {"style a.mid\n\n# comment\n[STANDARD]\nBD x--\n", 5, "does not divide"},
        {"style a.mid\n[STANDARD]\nZZ x---\n", 3, "unknown instrument 'ZZ'"},
        {"style a.mid\n[STANDARD]\nBD x-q-\n", 3, "'q' is not a step"},
        {"style a.mid\n[STANDARD]\nBD@4 x-x-x\n", 3, "runs past the end"},
        {"style a.mid\n[STANDARD]\nBD@5 x\n", 3, "not within the pattern"},
        {"style a.mid\nkit 11\n", 2, "not a kit"},
        {"style a.mid\nkit Kit Nonsense\n", 2, "unknown kit"},
        {"style a.mid\n[CHORUS]\n", 2, "unknown section"},
        {"style a.mid\n[STANDARD]\nBD x\n[STANDARD]\n", 4, "given twice"},
        {"style a.mid\nBD x\n", 2, "inside a section"},
        {"style a.mid\n[STANDARD]\nuse nope\n", 3, "unknown block"},
        {"style a.mid\ndefine a\nBD x\n", 2, "has no 'end'"},
        {"style a.mid\nswing 90\n", 2, "swing must be"},
        {"style a.mid\nbeats 0\n", 2, "beats must be"},
        {"style a.mid\n[STANDARD]\ncopy STANDARD\n", 3, "cannot copy itself"},
        {"style a.mid\n[STANDARD]\nshift 2\nBD@3.5 x\n", 4, "past the pattern"},
        {"style a.mid\ninclude missing.wlib\n", 2, "cannot include"},
        {"style a.mid\n[STANDARD]\nSN@nan X\n", 3, "not within the pattern"},
        {"style a.mid\n[STANDARD]\nBD x\nclear from nan\n", 4, "not within the pattern"},
        {"style a.mid\n[STANDARD]\nBD x\nclear from inf\n", 4, "not within the pattern"},
        {"", 1, "no 'style' line"},
        {"# only a comment\n", 1, "no 'style' line"},
    };
    for (const auto& c : cases) {
        try {
            Parse(c.src);
            ADD_FAILURE() << "accepted: " << c.src;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.line, c.line) << c.src;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind with position 0 checks the prefix: the message must begin with the file and
            // line.
            EXPECT_EQ(std::string(e.what()).rfind("src/t.wsrc:" + std::to_string(c.line) + ":", 0), 0u) << e.what();
        }
    }
    // An error inside an included file names that file and its line.
    try {
        // The bad line is the fifth line of the included file. The error names that file, not the
        // one that includes it.
        Parse("style a.mid\ninclude l.wlib\n", {{"src/l.wlib", "define b\nBD x\nend\n\nbogus line\n"}});
        ADD_FAILURE();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.file, "src/l.wlib");
        EXPECT_EQ(e.line, 5);
    }
}

// Sources that once crashed the compiler or took all memory end in an error
// naming a file and line like any other fault.
TEST(StyleSource, RunawaySourcesEndInALineNumberedError) {
    struct Case { const char* name; std::string src; std::map<std::string, std::string> files; int line; const char* message; };
    // Ten uses of the block below, eight deep: 10^8 grid lines.
    std::string bomb = "style a.mid\ndefine b0\nBD x\nend\n";
    // Each block b1 to b7 uses the block before it ten times, so the last STANDARD line expands
    // multiplicatively.
    for (int d = 1; d <= 7; ++d) {
        bomb += "define b" + std::to_string(d) + "\n";
        for (int k = 0; k < 10; ++k) bomb += "use b" + std::to_string(d - 1) + "\n";
        bomb += "end\n";
    }
    bomb += "[STANDARD]\nuse b7\n";
    // In the first case src/t.wsrc includes itself until the depth limit is reached. For the block
    // case no line is required (0), but the error must still carry a positive line and the top
    // file's name.
    const std::vector<Case> cases = {
        {"empty include at the depth limit", "include e.wlib\ninclude t.wsrc\n",
         {{"src/e.wlib", ""}, {"src/t.wsrc", "include e.wlib\ninclude t.wsrc\n"}}, 1, "nested too deep"},
        {"blocks expanding without end", bomb, {}, 0, "too many"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Parse(c.src, c.files);
            ADD_FAILURE() << "accepted";
        } catch (const SourceError& e) {
            EXPECT_EQ(e.file, "src/t.wsrc");
            if (c.line > 0) {
                EXPECT_EQ(e.line, c.line);
            }
            EXPECT_GT(e.line, 0);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(StyleMidi, SectionsOnTheirChannelsAndTheFileIsValid) {
    auto style = Parse(kFullStyle);
    auto bytes = WriteStyleMidi(style);
    EXPECT_TRUE(CheckStyle(bytes, style.entry).empty());
    MidiFile f = ReadMidi(bytes);
    EXPECT_EQ(f.division, 480);
    EXPECT_EQ(f.endTick, 1920);
    std::map<int, std::set<int>> keysByChannel;
    for (const auto& e : f.events)
        if (e.Kind() == 0x90) keysByChannel[e.Channel()].insert(e.data[0]);
    // Each section is on its own channel: STANDARD on 0, VARIATION on 1 (kick and ride, no hats),
    // INTRO on 4, END on 6, FILL on 8 and PERCS on 10.
    EXPECT_EQ(keysByChannel, (std::map<int, std::set<int>>{{0, {36, 42}}, {1, {36, 51}}, {4, {38}}, {6, {49}}, {8, {38}}, {10, {54}}}));
    // A stroke lasts until the next one of its key, the last to the pattern's end.
    std::vector<int> offs;
    for (const auto& e : f.events)
        if (e.Kind() == 0x80 && e.Channel() == 6) offs.push_back(e.tick);
    // END's only stroke (the crash at beat 1) ends one tick before the 1920-tick pattern end.
    EXPECT_EQ(offs, (std::vector<int>{1919}));
}

TEST(StyleMidi, EighthNoteMetersDoubleTheDivision) {
    // e.mid is 6/8 at 240 ticks a beat and tempo 72.
    auto style = Parse("style e.mid\n[STANDARD]\nsteps 1\nBD x\n");
    MidiFile f = ReadMidi(WriteStyleMidi(style));
    EXPECT_EQ(f.division, 480);
    // The file division doubles to 480, while the end stays at 6 eighths × 240 = 1440 ticks.
    EXPECT_EQ(f.endTick, 6 * 240);
    for (const auto& e : f.events) {
        if (e.status == 0xff && e.metaType == 0x58) {
            EXPECT_EQ(e.data[0], 6);
            // The time-signature meta stores the denominator as a power of two, so 3 means
            // eighths.
            EXPECT_EQ(e.data[1], 3);
        } else if (e.status == 0xff && e.metaType == 0x51) {
            // 60,000,000 / 72 = 833,333 microseconds a quarter.
            EXPECT_EQ(e.data[0] << 16 | e.data[1] << 8 | e.data[2], 833333);
        }
    }
}

TEST(StyleMidi, AuditionPutsOneSectionOnTheDrumChannel) {
    auto style = Parse(kFullStyle);
    MidiOptions o;
    o.auditionSection = 4;  // FILL
    o.loops = 3;
    // Section 4 is FILL, played three times.
    MidiFile f = ReadMidi(WriteStyleMidi(style, o));
    int notes = 0;
    for (const auto& e : f.events) {
        if (e.status >= 0xf0) continue;
        EXPECT_EQ(e.Channel(), 9);
        // Controller 7 is channel volume, and the audition must write none.
        EXPECT_FALSE(e.Kind() == 0xb0 && e.data[0] == 7);
        notes += e.Kind() == 0x90;
    }
    // FILL's "SN xxxx" gives 16 strokes a bar, 48 over three loops, ending after three 1920-tick
    // bars.
    EXPECT_EQ(notes, 3 * 16);
    EXPECT_EQ(f.endTick, 3 * 1920);
    // So many loops that the ticks would not fit a MIDI file: refused.
    o.loops = 140000;  // 140,000 x 1,920 ticks: past 2^28
    EXPECT_THROW(WriteStyleMidi(style, o), std::runtime_error);
}

TEST(StyleCheck, FindsBrokenFiles) {
    auto style = Parse(kFullStyle);
    auto good = WriteStyleMidi(style);
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> spoil; CatalogueStyle entry; const char* fault; };
    // Most cases keep the good file and check it against a mismatched catalogue row. Two cases
    // damage the bytes instead.
    const std::vector<Case> cases = {
        {"tempo", [](auto&) {}, Entry("a.mid", "4/4", 480, 120), "no tempo of 120"},
        {"resolution", [](auto&) {}, Entry("a.mid", "4/4", 240), "division 480"},
        {"meter", [](auto&) {}, Entry("a.mid", "3/4", 480), "pattern of 4 beats under a 3/4"},
        {"channel 9", [](auto& b) { for (size_t i = 20; i + 2 < b.size(); ++i) if (b[i] == 0x9a) { b[i] = 0x99; break; } },
         Entry("a.mid", "4/4", 480), "event on channel 9"},
        {"truncated", [](auto& b) { b.resize(b.size() - 10); }, Entry("a.mid", "4/4", 480), "track"},
        {"metronome rules", [](auto&) {}, Entry("a.mid", "4/4", 480, 100, true), "metronome's first beat not accented"},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.spoil(bytes);
        auto faults = CheckStyle(bytes, c.entry);
        bool found = false;
        for (const auto& f : faults) found |= f.find(c.fault) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": " << (faults.empty() ? std::string("no fault") : faults[0]);
    }
    // Two bars of three under a four-beat row are a pattern the player handles.
    auto sixBeats = Parse("style a.mid\nkit 0\nbeats 6\n[STANDARD]\nBD x\n[VARIATION]\nBD x\n[INTRO]\nBD x\n[END]\nBD x\n"
                          "[FILL]\nSN x\n[PERCS]\nCB x\n");
    EXPECT_TRUE(CheckStyle(WriteStyleMidi(sixBeats), sixBeats.entry).empty());
    auto fiveBeats = Parse("style a.mid\nkit 0\nbeats 5\n[STANDARD]\nBD x\n");
    auto five = CheckStyle(WriteStyleMidi(fiveBeats), fiveBeats.entry);
    EXPECT_NE(std::find(five.begin(), five.end(), "pattern of 5 beats under a 4/4 entry"), five.end()) << (five.empty() ? "" : five[0]);
    // FILL strikes only at beat 1, so beat 2 is reported silent. PERCS plays the snare key 38,
    // which is also reported.
    auto emptyFill = Parse("style a.mid\nkit 0\n[STANDARD]\nBD x\n[VARIATION]\nBD x\n[INTRO]\nBD x\n[END]\nBD x\n[FILL]\nSN@1 x\n[PERCS]\nSN x\n");
    auto faults = CheckStyle(WriteStyleMidi(emptyFill), emptyFill.entry);
    EXPECT_NE(std::find(faults.begin(), faults.end(), "FILL silent in beat 2"), faults.end());
    EXPECT_NE(std::find(faults.begin(), faults.end(), "PERCS plays kick or snare key 38"), faults.end());
}

namespace {

// Compiles the source, writes it and reads it back, then takes its shapes at the entry's own
// resolution, so a style at 120 ticks a beat compares with one at 480.
StyleShapes ShapesOfSource(const std::string& name, const std::string& text) {
    CompiledStyle s = Parse(text);
    return ShapesOf(name, ReadMidi(WriteStyleMidi(s)), s.entry.ticksPerBeat);
}

}  // namespace

// Two styles a listener cannot tell apart count as one shape, whatever their
// kit, velocities or resolution; a moved stroke or a changed key tells them apart.
TEST(StyleVariety, SharedSectionsAreFoundByPlaceAndKey) {
    // STANDARD: the first three styles form one shape, while the late hats and the ride each stand
    // alone, giving 3 distinct shapes with a largest group of 3. FILL: four styles share "xxxx"
    // whatever the velocities or resolution, and the ride style's "xxx-" differs.
    const std::vector<StyleShapes> styles = {
        ShapesOfSource("base", "style a.mid\nkit 0\n[STANDARD]\nHH x-x-\nSN ----X---\n[FILL]\nSN xxxx\n"),
        ShapesOfSource("other kit and velocities", "style a.mid\nkit 16\nhumanize 9\n[STANDARD]\nHH X-o-\nSN ----x---\n[FILL]\nSN xxxx\n"),
        ShapesOfSource("resolution 120", "style r.mid\n[STANDARD]\nHH x-x-\nSN ----X---\n[FILL]\nSN oxoX\n"),
        ShapesOfSource("hats a sixteenth late", "style a.mid\n[STANDARD]\nHH -x-x\nSN ----X---\n[FILL]\nSN xxxx\n"),
        ShapesOfSource("ride for hats", "style a.mid\n[STANDARD]\nRD x-x-\nSN ----X---\n[FILL]\nSN xxx-\n"),
    };
    const VarietyReport r = MeasureVariety(styles, 0);
    EXPECT_EQ(r.styles, 5);
    const auto& standard = r.sections[0];
    EXPECT_EQ(standard.distinct, 3);
    EXPECT_EQ(standard.largestGroup, 3);
    EXPECT_EQ(standard.largestMembers, (std::vector<std::string>{"base", "other kit and velocities", "resolution 120"}));
    EXPECT_EQ(standard.shared.size(), 1u);
    EXPECT_EQ(r.sections[3].distinct, 2) << "FILL";
    EXPECT_EQ(r.sections[3].largestGroup, 4) << "FILL";
    // A section no style has counts no shape at all.
    EXPECT_EQ(r.sections[2].distinct, 0) << "INTRO";
    EXPECT_EQ(r.sections[2].largestGroup, 0) << "INTRO";
    EXPECT_NE(VarietyTable(r).find("| STANDARD | 3 | 3 |"), std::string::npos) << VarietyTable(r);
}

// The same groove written over eight beats (a "4/8" row: two beats a
// quarter) is the groove of a four-beat style: Beat Cycle and Rock Ballad
// shared their STANDARD this way and the places in beats told them apart.
TEST(StyleVariety, SameGrooveOverTwiceTheBeatsIsShared) {
    // The first two share a groove once the eight-beat places are halved. The third adds a kick
    // and stays apart, which gives two distinct shapes.
    const std::vector<StyleShapes> styles = {
        ShapesOfSource("four beats", "style a.mid\n[STANDARD]\nsteps 2\nHH XxXxXxXx\nSN --X---X-\nBD X--xX---\n"),
        ShapesOfSource("eight beats, half the places",
                       "style a.mid\nbeats 8\n[STANDARD]\nsteps 2\nHH x-o-x-o-x-o-x-o-\nSN ----X-------X---\n"
                       "BD X-----x-X-------\n"),
        ShapesOfSource("eight beats, another groove",
                       "style a.mid\nbeats 8\n[STANDARD]\nsteps 2\nHH x-o-x-o-x-o-x-o-\nSN ----X-------X---\n"
                       "BD X-----x-X---x---\n"),
    };
    const VarietyReport r = MeasureVariety(styles, 0);
    EXPECT_EQ(r.sections[0].distinct, 2);
    EXPECT_EQ(r.sections[0].largestMembers,
              (std::vector<std::string>{"four beats", "eight beats, half the places"}));
}

// The lift is the share of strokes that only one of STANDARD and VARIATION
// plays; a VARIATION below the asked share is named, one at it is not.
TEST(StyleVariety, VariationLiftAgainstItsStandard) {
    // STANDARD has 12 strokes: 8 hats, 2 snares and 2 kicks.
    const std::string standard = "style a.mid\n[STANDARD]\nsteps 2\nHH xxxxxxxx\nSN --X---X-\nBD X---X---\n";
    struct Case { const char* name; std::string variation; double lift; };
    // Lift is the strokes in only one section divided by the strokes in either. One added kick
    // gives 1/13, and moving the 8 hats to the ride gives (8 + 8)/(12 + 8) = 16/20. Loudness alone
    // gives 0.
    const std::vector<Case> cases = {
        {"the same groove louder", "steps 2\nHH XXXXXXXX\nSN --!---!-\nBD !---!---\n", 0.0},
        {"one kick more: 1 of 13", "copy STANDARD\nsteps 2\nBD -------x\n", 1.0 / 13},
        {"crash and kick: 3 of 15, a quarter is not reached", "copy STANDARD\nsteps 2\nCR x-------\nBD ---x--x-\n", 3.0 / 15},
        {"four strokes more: exactly a quarter", "copy STANDARD\nsteps 2\nBD -x-x-x-x\n", 4.0 / 16},
        {"hats moved to the ride: 16 of 20", "copy STANDARD\ndrop HH\nsteps 2\nRD xxxxxxxx\n", 16.0 / 20},
    };
    std::vector<StyleShapes> styles;
    for (const auto& c : cases) {
        styles.push_back(ShapesOfSource(c.name, standard + "[VARIATION]\n" + c.variation));
        EXPECT_NEAR(Lift(styles.back().sections[0], styles.back().sections[1]), c.lift, 1e-9) << c.name;
    }
    // With a 0.25 threshold the first three cases fall below it and are listed in source order.
    // Exactly a quarter is not listed.
    const VarietyReport r = MeasureVariety(styles, 0.25);
    ASSERT_EQ(r.weakLifts.size(), 3u);
    EXPECT_EQ(r.weakLifts[0].first, "the same groove louder");
    EXPECT_EQ(r.weakLifts[2].first, "crash and kick: 3 of 15, a quarter is not reached");
}
