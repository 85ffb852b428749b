// SPDX-License-Identifier: GPL-3.0-or-later
// stylecheck: validates the built style files of every catalogue row.
//   stylecheck STYLEDIR
//   stylecheck --variety STYLEDIR [--max-group SECTION=N]... [--min-lift FRACTION] [--list]
// The second form prints how much the styles outside the metronome family
// share (see StyleVariety.h) and fails when a section's largest group of
// styles playing it note for note passes its limit, or a VARIATION lifts its
// STANDARD less than the fraction asked. --list names every group of styles
// that share a section.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tools/cli/Cli.h"
#include "tools/stylecheck/StyleCheck.h"
#include "tools/stylecheck/StyleVariety.h"

using namespace ritmello::content;
namespace cli = ritmello::cli;

namespace {

std::optional<std::vector<uint8_t>> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Check(const std::filesystem::path& dir) {
    int faults = 0, checked = 0;
    std::set<std::string> seen;
    for (const auto& entry : CatalogueStyles()) {
        const std::string name = StyleFileName(entry.fileName);
        if (!seen.insert(name).second) continue;  // a file two rows share is checked with the first row's tempo
        auto bytes = ReadAll(dir / name);
        if (!bytes) {
            std::printf("%s (%s): missing\n", name.c_str(), entry.name.c_str());
            ++faults;
            continue;
        }
        for (const auto& problem : CheckStyle(*bytes, entry)) {
            std::printf("%s (%s): %s\n", name.c_str(), entry.name.c_str(), problem.c_str());
            ++faults;
        }
        ++checked;
    }
    std::printf("stylecheck: %d files checked, %zu expected, %d faults\n", checked, seen.size(), faults);
    return faults == 0 ? 0 : 1;
}

int Variety(const std::filesystem::path& dir, const std::map<std::string, int>& maxGroup, double minLift, bool list) {
    std::vector<StyleShapes> styles;
    std::set<std::string> seen;
    int faults = 0;
    for (const auto& entry : CatalogueStyles()) {
        if (entry.isMetronome) continue;
        const std::string file = StyleFileName(entry.fileName);
        if (!seen.insert(file).second) continue;  // two rows that share a file are one style here
        auto bytes = ReadAll(dir / file);
        if (!bytes) {
            std::printf("%s (%s): missing\n", file.c_str(), entry.name.c_str());
            ++faults;
            continue;
        }
        try {
            styles.push_back(ShapesOf(entry.name, ReadMidi(*bytes), entry.ticksPerBeat));
        } catch (const std::exception& e) {
            std::printf("%s (%s): %s\n", file.c_str(), entry.name.c_str(), e.what());
            ++faults;
        }
    }
    const VarietyReport r = MeasureVariety(styles, minLift);
    std::printf("Variety of %d style files outside the metronome family (strokes compared by place and key):\n\n%s\n",
                r.styles, VarietyTable(r).c_str());
    for (size_t sec = 0; sec < kVarietySections.size(); ++sec) {
        const auto& v = r.sections[sec];
        if (v.largestGroup < 2) continue;
        auto names = [](const std::vector<std::string>& members) {
            std::string who;
            for (const auto& n : members) who += (who.empty() ? "" : ", ") + n;
            return who;
        };
        std::printf("%s largest group: %s\n", kVarietySections[sec], names(v.largestMembers).c_str());
        if (list)
            for (const auto& g : v.shared) std::printf("  %s shared by: %s\n", kVarietySections[sec], names(g).c_str());
        auto limit = maxGroup.find(kVarietySections[sec]);
        if (limit != maxGroup.end() && v.largestGroup > limit->second) {
            std::printf("  FAULT: %d styles play one %s, at most %d allowed\n", v.largestGroup, kVarietySections[sec],
                        limit->second);
            ++faults;
        }
    }
    for (const auto& [name, lift] : r.weakLifts) {
        std::printf("VARIATION of %s changes %.0f%% of the strokes of its STANDARD, less than %.0f%%\n", name.c_str(),
                    lift * 100, minLift * 100);
        ++faults;
    }
    std::printf("variety: %d faults\n", faults);
    return faults == 0 ? 0 : 1;
}

constexpr const char* kTool = "stylecheck";

constexpr const char* kHelp =
    "Usage: stylecheck STYLEDIR\n"
    "  or:  stylecheck --variety STYLEDIR [--max-group SECTION=N]... [--min-lift FRACTION] [--list]\n"
    "Check the built style files of every catalogue row in STYLEDIR, or (--variety)\n"
    "measure how much the styles outside the metronome family share.\n"
    "\n"
    "  --max-group SECTION=N  fail when more than N styles play one SECTION note\n"
    "                         for note\n"
    "  --min-lift FRACTION    fail when a VARIATION changes less than FRACTION (0..1)\n"
    "                         of the strokes of its STANDARD\n"
    "  --list                 name every group of styles that share a section\n"
    "  -h, --help             show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "The findings go to standard output. Exit status: 0 no fault, 1 a fault found\n"
    "or STYLEDIR unreadable, 2 a mistake on the command line.\n";

bool WholeNumber(const std::string& text, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || v < 0 || v > 100000) return false;
    *out = int(v);
    return true;
}

bool Fraction(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(v >= 0 && v <= 1)) return false;
    *out = v;
    return true;
}

// A STYLEDIR that is not a readable folder fails at once, not as a list of
// every file missing.
bool StyleDirUsable(const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) {
        std::filesystem::directory_iterator probe(dir, ec);
        if (!ec) return true;
        return cli::FileFailure(kTool, dir, std::strerror(ec.value())), false;
    }
    const bool exists = std::filesystem::exists(dir, ec);
    cli::FileFailure(kTool, dir, std::strerror(exists ? ENOTDIR : ENOENT));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) return std::fputs(kHelp, stdout), 0;
        if (std::strcmp(argv[a], "--version") == 0) return cli::PrintVersion(kTool);
    }
    if (argc < 2) return cli::UsageError(kTool, "a STYLEDIR is needed");
    const bool variety = std::strcmp(argv[1], "--variety") == 0;
    if (!variety) {
        if (argv[1][0] == '-' && argv[1][1] != '\0') return cli::UsageError(kTool, std::string("unknown option \"") + argv[1] + "\"");
        if (argc > 2) return cli::UsageError(kTool, "the check takes one STYLEDIR; the options belong to --variety");
        if (!StyleDirUsable(argv[1])) return cli::kExitFailure;
        return Check(argv[1]);
    }
    if (argc < 3) return cli::UsageError(kTool, "--variety needs a STYLEDIR");
    std::map<std::string, int> maxGroup;
    double minLift = 0;
    bool list = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = a == "--max-group" || a == "--min-lift";
        if (valued && i + 1 >= argc) return cli::UsageError(kTool, a + " needs a value");
        if (a == "--max-group") {
            const std::string v = argv[++i];
            const auto eq = v.find('=');
            int limit = 0;
            if (eq == std::string::npos || !WholeNumber(v.substr(eq + 1), &limit))
                return cli::UsageError(kTool, "--max-group wants SECTION=N, N a whole number, not \"" + v + "\"");
            const std::string section = v.substr(0, eq);
            if (std::find(kVarietySections.begin(), kVarietySections.end(), section) == kVarietySections.end())
                return cli::UsageError(kTool, "--max-group: no section \"" + section + "\"");
            maxGroup[section] = limit;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--min-lift") {
            const std::string v = argv[++i];
            if (!Fraction(v, &minLift))
                return cli::UsageError(kTool, "--min-lift wants a fraction from 0 to 1, not \"" + v + "\"");
        } else {
            return cli::UsageError(kTool, "unknown option \"" + a + "\"");
        }
    }
    if (!StyleDirUsable(argv[2])) return cli::kExitFailure;
    return Variety(argv[2], maxGroup, minLift, list);
}
