// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stylec/StyleSource.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "tools/sf2drums/DrumKits.h"

namespace ritmello::content {
namespace {

// One non-blank source line with its comment already cut off, together with the file it came from
// and its 1-based line number, so that any later fault can point back to the exact place.
struct Line {
    std::string file;
    int number = 0;
    std::string text;
};

// Every check in the evaluator ends here, so the first fault aborts the whole parse with a
// SourceError that carries the line's file and number.
[[noreturn]] void Fail(const Line& l, const std::string& msg) { throw SourceError(l.file, l.number, msg); }

// Splits on any run of whitespace. Lines from SplitLines are never blank, so callers can read w[0]
// safely.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Goes through unsigned char because passing a negative char to std::toupper is undefined
// behaviour.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// std::stoi throws when there are no digits or the value overflows int, and the catch turns both
// cases into a failed parse. Checking `used` rejects trailing text: "4x" stops after 1 of its 2
// characters and so fails.
int ParseInt(const Line& l, const std::string& s, int lo, int hi, const char* what) {
    size_t used = 0;
    int v = 0;
    try { v = std::stoi(s, &used); } catch (...) { used = 0; }
    if (used != s.size() || v < lo || v > hi)
        Fail(l, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + s + "'");
    return v;
}

// A '#' starts a comment anywhere on the line, even in the middle of a word. Trailing whitespace
// and leading spaces or tabs are then trimmed. Blank lines are dropped, but n keeps counting them,
// so the stored numbers still match the file.
std::vector<Line> SplitLines(const std::string& text, const std::string& file) {
    std::vector<Line> out;
    std::istringstream in(text);
    int n = 0;
    for (std::string s; std::getline(in, s);) {
        ++n;
        if (auto hash = s.find('#'); hash != std::string::npos) s.erase(hash);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        out.push_back({file, n, s.substr(first)});
    }
    return out;
}

// Keeps the trailing slash, so DirOf("a/b.wsrc") + "c" gives "a/c". A path with no slash gives an
// empty prefix, and the include name is then used as written.
std::string DirOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Limits that no real style comes near, so that a source whose blocks use
// each other many times over ends in an error instead of taking all memory.
constexpr int kMaxDepth = 8;
// Counts every fed line, and a block's lines count again each time the block is used.
constexpr long kMaxStatements = 200'000;
// This cap applies to the notes of all six sections added together (see NeedRoom).
constexpr size_t kMaxNotes = 500'000;

// The running state of the evaluation of one source.
class Evaluator {
public:
    Evaluator(const SourceEnv& env, const std::string& sourcePath) : env_(env), source_{sourcePath, 1, {}} {}

    // Runs the top-level lines at depth 0, then checks the source as a whole and sorts each
    // section by tick.
    CompiledStyle Run(const std::vector<Line>& lines) {
        Feed(lines, 0, source_);
        // Faults of the whole source are reported on its first line.
        if (!haveStyle_) Fail(source_, "no 'style' line names the catalogue file");
        // Index 0 is STANDARD, the only section that must not end up empty.
        if (out_.sections[0].empty()) Fail(source_, "the STANDARD section has no notes");
        for (auto& notes : out_.sections)
            std::stable_sort(notes.begin(), notes.end(), [](const DrumNote& a, const DrumNote& b) { return a.tick < b.tick; });
        return out_;
    }

private:
    // `from` is the line that brought these lines in (an include or a use).
    void Feed(const std::vector<Line>& lines, int depth, const Line& from) {
        // Includes and uses share one depth count. The top level is 0, so eight nested levels pass
        // and a ninth fails. A block that uses itself therefore stops here.
        if (depth > kMaxDepth) Fail(from, "blocks or includes nested too deep (a block using itself?)");
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            // At definition time only the 'define' line is counted, because the body lines are
            // skipped by the inner loop below.
            if (++statements_ > kMaxStatements)
                Fail(l, "too many statements once blocks are expanded (more than " + std::to_string(kMaxStatements) + ")");
            auto w = Words(l.text);
            const std::string cmd = w[0];
            if (cmd == "define") {
                if (w.size() != 2) Fail(l, "write 'define NAME'");
                std::vector<Line> body;
                // The first line whose first word is "end" closes the block, so a block body
                // cannot itself contain a nested define. The outer loop's ++i then steps past that
                // "end" line.
                for (++i; i < lines.size() && Words(lines[i].text)[0] != "end"; ++i) body.push_back(lines[i]);
                if (i == lines.size()) Fail(l, "block '" + w[1] + "' has no 'end'");
                if (body.empty()) Fail(l, "block '" + w[1] + "' is empty");
                // The body is stored as raw lines and evaluated only at each 'use'. It therefore
                // sees the steps, swing, shift and section in force at the point of use. Defining
                // the same name again replaces the earlier body.
                blocks_[w[1]] = body;
            } else if (cmd == "end") {
                Fail(l, "'end' without 'define'");
            } else {
                Statement(l, w, depth);
            }
        }
    }

    void Statement(const Line& l, const std::vector<std::string>& w, int depth) {
        const std::string& cmd = w[0];
        if (cmd == "include") {
            if (w.size() != 2) Fail(l, "write 'include FILE'");
            // The include name is resolved against the directory of the including file, not the
            // working directory.
            std::string path = DirOf(l.file) + w[1];
            std::string text;
            // Any exception from readFile is rethrown as a SourceError on the include line.
            try { text = env_.readFile(path); } catch (const std::exception& e) { Fail(l, "cannot include " + path + ": " + e.what()); }
            Feed(SplitLines(text, path), depth + 1, l);
        } else if (cmd == "use") {
            if (w.size() != 2) Fail(l, "write 'use BLOCK'");
            auto it = blocks_.find(w[1]);
            if (it == blocks_.end()) Fail(l, "unknown block '" + w[1] + "'");
            // Copies the body first, because a 'define' inside it can reassign this same map entry
            // while Feed is still iterating over it.
            auto body = it->second;
            Feed(body, depth + 1, l);
        } else if (cmd == "style") {
            StyleLine(l, w);
        } else if (cmd == "kit") {
            KitLine(l, w);
        } else if (cmd == "beats") {
            if (w.size() != 2) Fail(l, "write 'beats N'");
            NeedStyle(l);
            if (section_) Fail(l, "'beats' belongs before the first section");
            // Overrides the numerator that 'style' set. It must come after 'style' and before any
            // section, so every section shares one pattern length.
            out_.beats = ParseInt(l, w[1], 1, 61, "beats");
        } else if (cmd == "steps") {
            if (w.size() != 2) Fail(l, "write 'steps N'");
            // This can change anywhere and applies to the grid lines that follow it, across
            // sections.
            steps_ = ParseInt(l, w[1], 1, 48, "steps per beat");
        } else if (cmd == "swing") {
            if (w.size() != 2) Fail(l, "write 'swing PERCENT'");
            // 50 leaves the steps straight. Higher values push every second step of a pair later
            // (see StepTick).
            swing_ = ParseInt(l, w[1], 50, 80, "swing");
        } else if (cmd == "shift") {
            if (w.size() != 2) Fail(l, "write 'shift BEATS'");
            NeedStyle(l);
            // The allowed range depends on the beat count at this point. Each section header
            // resets shift to 0.
            shift_ = ParseInt(l, w[1], 0, out_.beats - 1, "shift");
        } else if (cmd == "humanize") {
            if (w.size() != 2) Fail(l, "write 'humanize N'");
            humanize_ = ParseInt(l, w[1], 0, 30, "humanize");
        } else if (cmd.front() == '[') {
            SectionLine(l);
        } else if (cmd == "copy") {
            if (w.size() != 2) Fail(l, "write 'copy SECTION'");
            // Appends the other section's notes as they stand at this line, so later changes to
            // that section do not reach this one.
            int from = SectionIndex(l, w[1]);
            auto& to = Current(l);
            // Compares addresses to find the case where the current section is the source itself.
            if (&to == &out_.sections[from]) Fail(l, "a section cannot copy itself");
            NeedRoom(l, out_.sections[from].size());
            to.insert(to.end(), out_.sections[from].begin(), out_.sections[from].end());
        } else if (cmd == "drop") {
            if (w.size() < 2) Fail(l, "write 'drop INSTRUMENT...'");
            auto& notes = Current(l);
            for (size_t k = 1; k < w.size(); ++k) {
                int key = Key(l, w[k]);
                notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const DrumNote& n) { return n.key == key; }), notes.end());
            }
        } else if (cmd == "clear") {
            if (w.size() != 3 || w[1] != "from") Fail(l, "write 'clear from BEAT'");
            // The beat is 1-based and may be fractional. With 480 ticks per beat, "clear from 2.5"
            // gives lround(1.5 × 480) = 720, and every note at tick 720 or later is removed.
            int from = int(std::lround((BeatNumber(l, w[2]) - 1) * out_.entry.ticksPerBeat));
            auto& notes = Current(l);
            notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const DrumNote& n) { return n.tick >= from; }), notes.end());
        } else {
            // Any other first word is an instrument name, so the line is treated as a grid.
            GridLine(l, w);
        }
    }

    void StyleLine(const Line& l, const std::vector<std::string>& w) {
        if (w.size() != 2) Fail(l, "write 'style FILE.mid' with the catalogue's file name");
        if (haveStyle_) Fail(l, "a source builds one style; 'style' given twice");
        auto entry = env_.lookup(w[1]);
        if (!entry) Fail(l, "the catalogue has no style file '" + w[1] + "'");
        out_.entry = *entry;
        // The pattern length defaults to the catalogue row's time-signature numerator.
        out_.beats = entry->Numerator();
        haveStyle_ = true;
    }

    void KitLine(const Line& l, const std::vector<std::string>& w) {
        if (w.size() < 2) Fail(l, "write 'kit PROGRAM' or 'kit NAME'");
        // Takes the raw text after the three letters of "kit", so a kit name may contain spaces.
        // Because w has at least two words, a non-blank character exists there.
        std::string rest = l.text.substr(l.text.find_first_not_of(" \t", 3));
        // Text starting with a digit is read as a program number. Otherwise it is a kit name
        // compared case-insensitively, and the last slot with that name wins.
        if (std::isdigit(static_cast<unsigned char>(rest[0]))) {
            out_.kit = ParseInt(l, rest, 0, 127, "kit program");
        } else {
            out_.kit = -1;
            for (const auto& slot : sf2::KitSlots())
                if (Upper(slot.name) == Upper(rest)) out_.kit = slot.program;
            if (out_.kit < 0) Fail(l, "unknown kit '" + rest + "'");
        }
        // Both paths must end on a program that some kit slot uses. A program number given
        // directly is checked only here.
        bool named = false;
        for (const auto& slot : sf2::KitSlots()) named |= slot.program == out_.kit;
        if (!named) Fail(l, "program " + std::to_string(out_.kit) + " is not a kit of the drum font");
    }

    void SectionLine(const Line& l) {
        NeedStyle(l);
        const std::string& t = l.text;
        if (t.back() != ']') Fail(l, "write a section as [STANDARD], [VARIATION], [INTRO], [END], [FILL] or [PERCS]");
        section_ = SectionIndex(l, t.substr(1, t.size() - 2));
        // Only shift resets at a section. Steps, swing and humanize carry over from the previous
        // section.
        shift_ = 0;
        // Each section header may appear at most once in the whole source, counting included files
        // and blocks.
        if (seen_[*section_]) Fail(l, "section " + t + " given twice");
        seen_[*section_] = true;
    }

    // The match is case-insensitive. The returned index selects both the name and the entry in
    // sections.
    int SectionIndex(const Line& l, const std::string& name) {
        for (int s = 0; s < kSectionCount; ++s)
            if (Upper(name) == kSectionNames[s]) return s;
        Fail(l, "unknown section '" + name + "'");
    }

    std::vector<DrumNote>& Current(const Line& l) {
        if (!section_) Fail(l, "this line belongs inside a section");
        return out_.sections[*section_];
    }

    void NeedStyle(const Line& l) {
        if (!haveStyle_) Fail(l, "the first statement must be 'style FILE.mid'");
    }

    int Key(const Line& l, const std::string& name) {
        auto key = DrumKey(name);
        if (!key) Fail(l, "unknown instrument '" + name + "'");
        return *key;
    }

    // Accepts a 1-based, possibly fractional beat in the range [1, beats + 1). With 4 beats,
    // "4.75" passes and "5" fails.
    double BeatNumber(const Line& l, const std::string& s) {
        size_t used = 0;
        double b = 0;
        try { b = std::stod(s, &used); } catch (...) { used = 0; }
        if (used != s.size() || !(b >= 1 && b < out_.beats + 1)) Fail(l, "beat '" + s + "' is not within the pattern's " + std::to_string(out_.beats) + " beats");
        return b;
    }

    // INSTRUMENT[@BEAT] GRID: a grid without a start beat repeats over the whole
    // pattern; with one, it is placed once from that beat.
    void GridLine(const Line& l, const std::vector<std::string>& w) {
        // Needs an open section, so the step checks below only run inside one.
        auto& notes = Current(l);
        std::string inst = w[0];
        std::optional<double> at;
        if (auto pos = inst.find('@'); pos != std::string::npos) {
            // Shift moves only grids that are placed at a beat. Repeating grids ignore it.
            at = BeatNumber(l, inst.substr(pos + 1)) + shift_;
            if (*at >= out_.beats + 1) Fail(l, "beat " + inst.substr(pos + 1) + " shifted by " + std::to_string(shift_) + " is past the pattern");
            inst.erase(pos);
        }
        int key = Key(l, inst);
        std::string grid;
        // Bar signs are dropped and the remaining words are joined, so "x-x- | x-x-" becomes one
        // 8-step grid.
        for (size_t k = 1; k < w.size(); ++k)
            for (char c : w[k])
                if (c != '|') grid += c;
        if (grid.empty()) Fail(l, "instrument '" + inst + "' has no grid");
        for (char c : grid)
            if (!StepVelocity(c) && c != '-' && c != '.') Fail(l, std::string("'") + c + "' is not a step (use - . g o x X ! or 1-9)");
        const int total = out_.beats * steps_;
        const int len = int(grid.size());
        int firstStep = 0, count = len;
        if (at) {
            // With 4 steps per beat, a start at beat 2.5 gives 1.5 × 4 = 6, which is step 6. A
            // start at beat 2.3 gives 5.2, which is not on a step and fails.
            double s = (*at - 1) * steps_;
            if (std::abs(s - std::round(s)) > 1e-9) Fail(l, "start beat does not fall on a step of the grid");
            firstStep = int(std::lround(s));
            if (firstStep + len > total) Fail(l, "grid runs past the end of the pattern");
        } else {
            // With 4 beats of 4 steps there are 16 steps in total. An 8-step grid then plays
            // twice, and a 3-step grid is rejected.
            if (total % len != 0)
                Fail(l, "grid of " + std::to_string(len) + " steps does not divide the pattern's " + std::to_string(total) +
                            " steps (" + std::to_string(out_.beats) + " beats of " + std::to_string(steps_) + ")");
            count = total;
        }
        // Checks room for count notes, an upper bound, since rests add no note.
        NeedRoom(l, size_t(count));
        for (int k = 0; k < count; ++k) {
            auto v = StepVelocity(grid[k % len]);
            if (!v) continue;
            int step = firstStep + k;
            notes.push_back({StepTick(step), key, Humanized(*v, step, key)});
        }
    }

    // The sum covers every section plus the notes about to be added, so the cap holds across all
    // six sections together.
    void NeedRoom(const Line& l, size_t more) {
        size_t notes = more;
        for (const auto& section : out_.sections) notes += section.size();
        if (notes > kMaxNotes) Fail(l, "too many notes (more than " + std::to_string(kMaxNotes) + ")");
    }

    // With 480 ticks per beat, 4 steps and swing 66, step 1 is odd in its beat. Its position
    // becomes 0 + 0.5 × 0.66 = 0.33, which gives tick 158 instead of 120. At swing 50 the same
    // formula gives 0.25, the straight position. An odd steps count never swings.
    int StepTick(int step) const {
        const double T = out_.entry.ticksPerBeat;
        const int beat = step / steps_, inBeat = step % steps_;
        double pos = double(inBeat) / steps_;
        if (steps_ % 2 == 0 && inBeat % 2 == 1) {
            // The second step of each pair moves later by the swing ratio.
            const double pair = 2.0 / steps_;
            pos = (inBeat - 1) / double(steps_) + pair * swing_ / 100.0;
        }
        return int(std::lround(beat * T + pos * T));
    }

    // Derives a fixed pseudo-random offset from step, key and current section, so the same source
    // always yields the same velocities. With humanize 5 the offset is h % 11 − 5, in the range −5
    // to +5, and the result is clamped to 1–126. Velocity 127 ('!') is left unchanged.
    int Humanized(int v, int step, int key) const {
        if (humanize_ == 0 || v >= 127) return v;
        uint32_t h = uint32_t(step) * 2654435761u ^ uint32_t(key) * 40503u ^ uint32_t(section_.value_or(0)) * 97u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        int d = int(h % uint32_t(2 * humanize_ + 1)) - humanize_;
        return std::clamp(v + d, 1, 126);
    }

    // Held by reference, so the evaluator must not outlive the SourceEnv it was given.
    const SourceEnv& env_;
    CompiledStyle out_;
    bool haveStyle_ = false;
    // Empty until the first section header. Current then fails every note-changing line that comes
    // before it.
    std::optional<int> section_;
    std::array<bool, kSectionCount> seen_{};
    std::map<std::string, std::vector<Line>> blocks_;
    // The defaults are 4 steps per beat, straight timing, no humanizing and no shift.
    int steps_ = 4, swing_ = 50, humanize_ = 0, shift_ = 0;
    long statements_ = 0;
    const Line source_;
};

}  // namespace

// The message has the form "file:line: message". The file and line are also kept as separate
// fields.
SourceError::SourceError(const std::string& f, int l, const std::string& message)
    : std::runtime_error(f + ":" + std::to_string(l) + ": " + message), file(f), line(l) {}

// Instrument names are compared case-insensitively. Otherwise a 'K' followed by one to three
// digits is taken as a raw key up to 127: "k38" gives 38, "K200" is out of range, and "K0012" is
// too long.
std::optional<int> DrumKey(const std::string& name) {
    static const std::map<std::string, int> keys = {
        {"STICKS", 31}, {"CLICK", 33}, {"ACCENT", 34}, {"BD2", 35}, {"BD", 36}, {"RIM", 37}, {"SN", 38},
        {"CLAP", 39}, {"SN2", 40}, {"FT2", 41}, {"HH", 42}, {"FT", 43}, {"PH", 44}, {"LT", 45}, {"OH", 46},
        {"MT", 47}, {"HMT", 48}, {"CR", 49}, {"HT", 50}, {"RD", 51}, {"CH", 52}, {"RB", 53}, {"TAMB", 54},
        {"SP", 55}, {"CB", 56}, {"CR2", 57}, {"VS", 58}, {"RD2", 59}, {"BONGOH", 60}, {"BONGOL", 61},
        {"CONGAM", 62}, {"CONGAH", 63}, {"CONGAL", 64}, {"TIMBH", 65}, {"TIMBL", 66}, {"AGOGOH", 67},
        {"AGOGOL", 68}, {"CABASA", 69}, {"MARACAS", 70}, {"WHISTLES", 71}, {"WHISTLEL", 72}, {"GUIROS", 73},
        {"GUIROL", 74}, {"CLAVES", 75}, {"WBH", 76}, {"WBL", 77}, {"CUICAM", 78}, {"CUICAO", 79},
        {"TRIM", 80}, {"TRIO", 81}, {"SHAKER", 82}, {"JINGLE", 83}, {"BELLTREE", 84}, {"CASTANETS", 85},
        {"SURDOM", 86}, {"SURDOO", 87},
    };
    std::string n = Upper(name);
    if (auto it = keys.find(n); it != keys.end()) return it->second;
    if (n.size() >= 2 && n[0] == 'K' && std::all_of(n.begin() + 1, n.end(), ::isdigit) && n.size() <= 4) {
        int k = std::stoi(n.substr(1));
        if (k <= 127) return k;
    }
    return std::nullopt;
}

std::optional<int> StepVelocity(char c) {
    switch (c) {
        case 'g': return 36;
        case 'o': return 64;
        case 'x': return 92;
        case 'X': return 116;
        case '!': return 127;
        default: break;
    }
    // Digits scale by 14, so '1' gives 14 and '9' gives 126.
    if (c >= '1' && c <= '9') return (c - '0') * 14;
    return std::nullopt;
}

CompiledStyle ParseStyle(const std::string& text, const std::string& sourcePath, const SourceEnv& env) {
    return Evaluator(env, sourcePath).Run(SplitLines(text, sourcePath));
}

}  // namespace ritmello::content
