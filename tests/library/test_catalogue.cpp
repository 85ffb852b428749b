// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "library/StyleCatalogue.h"

namespace ritmello::library {
namespace {

// Each test reads the process-wide StyleCatalogue as LoadCatalogue fills it, and it is reloaded
// before every test.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
};

// One expected catalogue row: resolution is compared with TicksPerBeat and metronome with
// IsMetronome.
struct EntryCase {
  int family, index;
  const char* name;
  const char* file;
  const char* timeSig;
  int tempo, resolution;
  bool metronome;
};

// Rows as the catalogue tables give them: the first and last of each family,
// every per-family meter and resolution exception, and the odd cases.
const EntryCase kEntries[] = {
    {0, 0, "Metronome 4/4", "metro_std.mid", "4/4", 120, 192, true},
    {0, 11, "Metronome 3/8", "metro_3_8.mid", "3/8", 120, 96, true},
    {0, 12, "Metr. Comp 12/8", "metro_12_8.mid", "12/8", 120, 96, true},
    {0, 15, "Metro 8/4 Vocal", "metro_vocal_8_4.mid", "8/4", 120, 480, true},
    {0, 21, "Metr. Comp 9/8", "metro_9_8_combo.mid", "9/8", 120, 96, true},
    {1, 0, "16 Beat 1", "16beat1.mid", "4/4", 100, 480, false},
    {1, 19, "Beats Forever Yes", "055_beats_forever.mid", "4/4", 123, 480, false},
    {2, 21, "Thrill Beat", "051_thriller_beat.mid", "4/4", 118, 480, false},
    {3, 0, "Swing Fast", "fast_swing.mid", "8/4", 240, 480, false},
    {3, 1, "Jazz 5/4", "5_4.mid", "5/4", 168, 480, false},
    {3, 7, "Jazz Waltz", "jazz_waltz.mid", "3/4", 165, 480, false},
    {3, 8, "Tarvo 5-4", "tarvo_5_4.mid", "5/4", 160, 480, false},
    {3, 9, "Gems Big Band 1", "gems_bigband1.mid", "4/4", 108, 480, false},
    {3, 10, "Gems Big Band 2", "gems_bigband1.mid", "4/4", 122, 480, false},
    {4, 7, "Salsa", "salsa.mid", "4/4", 106, 1920, false},
    {4, 9, "Double Bolero", "bolerodoub.mid", "6/4", 120, 480, false},
    {4, 38, "Anima Latin", "049_anima_latin.mid", "4/4", 118, 480, false},
    {5, 6, "12/8 Slow", "12_8ballad.mid", "4/4", 72, 480, false},
    {5, 12, "6/8 Hours", "6_8hours.mid", "6/8", 72, 240, false},
    {5, 13, "Rock Ballad", "057_rock_ballad.mid", "4/8", 70, 480, false},
    {5, 14, "Folk Soft Rock", "058_folk_soft_rock.mid", "4/8", 96, 480, false},
    {6, 8, "Boogie", "boogie1.mid", "4/4", 120, 480, false},
    {6, 18, "Shuffle Reaggae", "038_shuffle_reggae.mid", "4/4", 125, 480, false},
    {7, 3, "Waltz 6/4", "6_4waltz.mid", "6/4", 100, 480, false},
    {7, 4, "Waltz Standard", "waltzer_std.mid", "3/4", 178, 480, false},
    {7, 10, "Waltz Moderato", "waltz_moderato.mid", "3/4", 110, 480, false},
    {8, 7, "Country Swing", "countryswing.mid", "4/4", 150, 480, false},
    {8, 10, "Country 2/4", "country_2_4.mid", "2/4", 100, 480, false},
    {8, 12, "Country Swing", "country_swing.mid", "4/4", 188, 480, false},
    {8, 13, "Country Waltz", "country_waltz.mid", "3/4", 86, 480, false},
    {9, 0, "Waltzer Italian", "waltzer_ita.mid", "3/4", 160, 480, false},
    {9, 7, "Boogie", "boogie.mid", "4/4", 150, 480, false},
    {9, 9, "Orchestral Waltz", "orchestral_waltz.mid", "3/4", 96, 480, false},
    {9, 10, "Italian Mazurka", "italian_mazurka.mid", "3/4", 148, 480, false},
    {9, 11, "Musette Waltz", "musette_waltz.mid", "3/4", 204, 480, false},
    {9, 14, "Tarvo & Quenzo", "tarvo_e_quenzo.mid", "4/4", 142, 480, false},
    {9, 17, "Vienna Waltz", "vienna_waltz.mid", "3/4", 146, 480, false},
    {9, 22, "Flamenco 3/4", "044_flamenco_3_4.mid", "3/4", 167, 384, false},
    {10, 29, "House & Funk", "046_funk_house.mid", "4/4", 112, 384, false},
    {11, 17, "Forr\u00f2", "006_forro_1_t180.mid", "4/4", 180, 480, false},
    {11, 21, "Tarantella Napoli", "013_napoli_tarantella_t128.mid", "4/4", 165, 480, false},
    {11, 23, "Tamurriata Black", "045_tammuriata.mid", "4/4", 120, 384, false},
    {11, 24, "Forr\u00f2 Brazilian", "047_forro2.mid", "4/4", 95, 120, false},
    {11, 25, "Guaguanc\u00f2", "040_guaguanco.mid", "4/4", 110, 120, false},
    {11, 29, "Cafe Cubano", "053_cafe_cubano.mid", "4/4", 100, 480, false},
};

TEST_F(CatalogueTest, EntriesReadAsTabled) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(::testing::Message() << "entry (" << c.family << "," << c.index << ")");
    // Each field is checked on its own, so a row that differs reports every field that differs.
    // SCOPED_TRACE tags each failure with the cell.
    const StyleEntry& e = CatalogueEntry(c.family, c.index);
    EXPECT_EQ(ToUtf8(e.Name), c.name);
    EXPECT_EQ(ToUtf8(e.FileName), c.file);
    EXPECT_EQ(ToUtf8(e.TimeSig), c.timeSig);
    EXPECT_EQ(e.Tempo, c.tempo);
    EXPECT_EQ(e.TicksPerBeat, c.resolution);
    EXPECT_EQ(e.IsMetronome, c.metronome);
    EXPECT_EQ(e.Family, c.family);
    EXPECT_EQ(e.Index, c.index);
  }
}

// Rows fill indexes 0.. without gaps; the cell after the last row and all of
// families 12..15 keep their defaults.
TEST_F(CatalogueTest, FamiliesHoldTheirRowsWithoutGaps) {
  // Rows per family, as the tables give them. 22+20+22+17+39+15+19+16+15+23+30+30 = 268, the total
  // that RowTextsSitInTheirSlots expects, and families 12 to 15 hold none.
  const int kRows[kFamilies] = {22, 20, 22, 17, 39, 15, 19, 16, 15, 23, 30, 30,
                                0,  0,  0,  0};
  for (int f = 0; f < kFamilies; ++f) {
    for (int i = 0; i < kStylesPerFamily; ++i) {
      SCOPED_TRACE(::testing::Message() << "cell (" << f << "," << i << ")");
      const StyleEntry& e = StyleCatalogue[f][i];
      // A cell is in use exactly when its index is below the row count. Family 3 with 17 rows has
      // cells 0 to 16 in use and 17 onward not, so a gap or an extra row fails here.
      EXPECT_EQ(IsEntryInUse(e), i < kRows[f]);
      // Family and Index are set on every cell, in use or not.
      EXPECT_EQ(e.Family, f);
      EXPECT_EQ(e.Index, i);
      if (i >= kRows[f]) {
        EXPECT_EQ(ToUtf8(e.Name), "empty");
        EXPECT_TRUE(TextIsEmpty(e.FileName));
        EXPECT_EQ(ToUtf8(e.TimeSig), "4/4");
        EXPECT_EQ(e.Tempo, 120);
        EXPECT_EQ(e.TicksPerBeat, 480);
        EXPECT_FALSE(e.IsMetronome);
      }
    }
  }
}

TEST_F(CatalogueTest, RowTextsSitInTheirSlots) {
  // CatalogueRows is indexed by family * 64 + index. Each row gives name, file, time signature,
  // family, index, tempo, resolution and metronome flag, separated by commas.
  EXPECT_EQ(CatalogueRows[1 * 64 + 0], "16 Beat 1,16beat1.mid,4/4,1,0,100,480,0");
  EXPECT_EQ(CatalogueRows[0], "Metronome 4/4,metro_std.mid,4/4,0,0,120,192,1");
  // Slot 3 * 64 + 10 = 202. This row reuses the file of Gems Big Band 1 with its own tempo.
  EXPECT_EQ(CatalogueRows[3 * 64 + 10], "Gems Big Band 2,gems_bigband1.mid,4/4,3,10,122,480,0");
  EXPECT_EQ(CatalogueRows[5 * 64 + 12], "6/8 Hours,6_8hours.mid,6/8,5,12,72,240,0");
  // Slot 84 is the cell just past family 1's last row, which sits at index 19.
  EXPECT_TRUE(CatalogueRows[1 * 64 + 20].empty());
  for (int slot = 12 * 64; slot < 16 * 64; ++slot) EXPECT_TRUE(CatalogueRows[slot].empty());
  int filled = 0;
  for (std::string_view row : CatalogueRows) filled += !row.empty();
  // 268 non-empty slots in all, the sum of the row counts, so no row exists beyond those counted
  // per family.
  EXPECT_EQ(filled, 268);
}

TEST_F(CatalogueTest, MetronomeFlagBelongsToFamilyZeroOnly) {
  for (int f = 0; f < kCatalogueFamiliesWithButtons; ++f) {
    for (int i = 0; i < kStylesPerFamily; ++i) {
      const StyleEntry& e = StyleCatalogue[f][i];
      // Unused cells are skipped, since an unused cell's file name is empty and would fail the
      // suffix check.
      if (!IsEntryInUse(e)) continue;
      SCOPED_TRACE(::testing::Message() << "cell (" << f << "," << i << ")");
      EXPECT_EQ(e.IsMetronome, f == 0);
      if (f == 0) {
        EXPECT_EQ(e.Tempo, 120);
      }
      const std::string file = ToUtf8(e.FileName);
      // ASSERT comes first because substr(size - 4) on a shorter name would throw; the test ends
      // here instead.
      ASSERT_GE(file.size(), 4u);
      EXPECT_EQ(file.substr(file.size() - 4), ".mid");
    }
  }
}

TEST_F(CatalogueTest, ResolutionsRangeFrom96To1920) {
  // The start values lie outside any resolution, so the first cell in use sets both.
  int smallest = 1 << 30, largest = 0;
  for (const auto& family : StyleCatalogue)
    for (const StyleEntry& e : family)
      if (IsEntryInUse(e)) {
        smallest = std::min(smallest, e.TicksPerBeat);
        largest = std::max(largest, e.TicksPerBeat);
      }
  EXPECT_EQ(smallest, 96);
  // 96 comes from metronome rows such as Metronome 3/8, and 1920 from Salsa in the table above.
  EXPECT_EQ(largest, 1920);
}

TEST_F(CatalogueTest, CellsOutsideTheGridAnswerAnEntryNotInUse) {
  // Negative, one past the grid and far past it, on either coordinate.
  const std::pair<int, int> kOutside[] = {{-1, 0}, {16, 0}, {255, 0}, {255, 255},
                                          {0, -1}, {0, 64}, {1, 255}};
  for (auto [f, i] : kOutside) {
    SCOPED_TRACE(::testing::Message() << "cell (" << f << "," << i << ")");
    EXPECT_FALSE(IsCatalogueCell(f, i));
    // Outside cells still give a reference: an entry not in use, named "empty", with Family 255
    // rather than the family asked for.
    const StyleEntry& e = CatalogueEntry(f, i);
    EXPECT_FALSE(IsEntryInUse(e));
    EXPECT_EQ(ToUtf8(e.Name), "empty");
    EXPECT_EQ(e.Family, 255);
  }
  // Inside the grid the result is the grid cell itself, compared by address rather than as a copy;
  // 15,63 is the last cell.
  EXPECT_EQ(&CatalogueEntry(15, 63), &StyleCatalogue[15][63]);
}

TEST_F(CatalogueTest, FamilyCaptions) {
  EXPECT_EQ(FamilyName(0), "Metronome");
  EXPECT_EQ(FamilyName(6), "Rhytm and blues");
  EXPECT_EQ(FamilyName(11), "World");
  // Families without a caption, 12 onward and negative ones, give an empty name.
  EXPECT_EQ(FamilyName(12), "");
  EXPECT_EQ(FamilyName(-1), "");
}

// A row goes to the cell its own fields name; fields are taken as written,
// blanks included, and long texts are cut to 255 units.
// The meter a musician reads in the browser: the one the name gives, where
// the time signature only counts the beats lit.
TEST_F(CatalogueTest, MeterShownIsTheOneTheNameGives) {
  // Each case pairs a cell with the meter MeterText should give for it.
  const struct {
    int family, index;
    std::u16string meter;
  } cases[] = {
      {5, 6, u"12/8"},   // "12/8 Slow", listed 4/4
      {3, 1, u"5/4"},    // "Jazz 5/4"
      {0, 12, u"12/8"},  // "Metr. Comp 12/8"
      {5, 13, u"4/8"},   // no meter in the name: its time signature
      {1, 0, u"4/4"},
      {3, 8, u"5/4"},    // "Tarvo 5-4": not a meter word
  };
  for (const auto& c : cases) {
    // MeterText answers a UTF-16 string, so the expected meters are u"" literals.
    EXPECT_EQ(MeterText(CatalogueEntry(c.family, c.index)), c.meter)
        << c.family << "/" << c.index;
  }
}

TEST(CatalogueRowTest, RowIsPlacedByItsOwnFields) {
  // A grid of its own, reset first, so the rows written here touch no shared catalogue.
  auto grid = std::make_unique<StyleCatalogueGrid>();
  ResetCatalogue(*grid);
  // The row is placed at family 13 index 63 from its own fields, a cell the tabled catalogue
  // leaves empty. The spaces around the name, the negative tempo and flag 1 are all kept as
  // written.
  ASSERT_TRUE(ApplyCatalogueRow(*grid, " Spaced ,x.mid,7/8,13,63,-5,960,1"));
  const StyleEntry& e = (*grid)[13][63];
  EXPECT_EQ(ToUtf8(e.Name), " Spaced ");
  EXPECT_EQ(ToUtf8(e.TimeSig), "7/8");
  EXPECT_EQ(e.Tempo, -5);
  EXPECT_EQ(e.TicksPerBeat, 960);
  EXPECT_TRUE(e.IsMetronome);

  // 300 units of name, cut to the 255 that a text field holds.
  const std::string longName(300, 'n');
  ASSERT_TRUE(ApplyCatalogueRow(*grid, longName + ",y.mid,4/4,12,0,90,480,0"));
  EXPECT_EQ(TextView((*grid)[12][0].Name).size(), 255u);
}

TEST(CatalogueRowTest, MalformedRowsChangeNothing) {
  // Each row is bad in one way only: the field count, family or index outside the grid, a field
  // that is not a number, a space inside a number, or a flag other than 0 or 1.
  const char* kBad[] = {
      "",
      "a,b.mid,4/4,1,0,100,480",          // seven fields
      "a,b.mid,4/4,1,0,100,480,0,extra",  // nine fields
      "a,b.mid,4/4,16,0,100,480,0",       // family outside the grid
      "a,b.mid,4/4,1,64,100,480,0",       // index outside the grid
      "a,b.mid,4/4,x,0,100,480,0",        // family not a number
      "a,b.mid,4/4,1,0,10 0,480,0",       // tempo not a whole number
      "a,b.mid,4/4,1,0,100,480,2",        // flag neither 0 nor 1
  };
  auto grid = std::make_unique<StyleCatalogueGrid>();
  ResetCatalogue(*grid);
  for (const char* row : kBad) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(ApplyCatalogueRow(*grid, row));
  }
  // After every row is rejected, the freshly reset grid still has no cell in use, so a rejected
  // row writes nothing, not even part of itself.
  for (const auto& family : *grid)
    for (const StyleEntry& e : family) EXPECT_FALSE(IsEntryInUse(e));
}

}  // namespace
}  // namespace ritmello::library
