// SPDX-License-Identifier: GPL-3.0-or-later
// stylecheck: validates the built style files of every catalogue row.
//   stylecheck STYLEDIR
//   stylecheck --variety STYLEDIR [--max-group SECTION=N]... [--min-lift FRACTION] [--list]
// The second form prints how much the styles outside the metronome family
// share (see StyleVariety.h) and fails when a section's largest group of
// styles playing it note for note passes its limit, or a VARIATION lifts its
// STANDARD less than the fraction asked. --list names every group of styles
// that share a section.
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

#include "tools/stylecheck/StyleCheck.h"
#include "tools/stylecheck/StyleVariety.h"

using namespace ritmello::content;

namespace {

// Returns the whole file as bytes, or nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each catalogue file is checked once, and every rule broken counts as one fault. A missing file
// is a fault and is not counted as checked. The exit status is 0 only with no faults.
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
    // seen.size() counts the distinct files expected, while checked leaves out the missing ones.
    std::printf("stylecheck: %d files checked, %zu expected, %d faults\n", checked, seen.size(), faults);
    return faults == 0 ? 0 : 1;
}

// Metronome rows are skipped. A file that is missing, or that ReadMidi rejects by throwing, is
// printed as a fault and left out of the report.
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
    // The report covers only the files read successfully, so r.styles can be fewer than the
    // catalogue's files.
    const VarietyReport r = MeasureVariety(styles, minLift);
    std::printf("Variety of %d style files outside the metronome family (strokes compared by place and key):\n\n%s\n",
                r.styles, VarietyTable(r).c_str());
    for (size_t sec = 0; sec < kVarietySections.size(); ++sec) {
        const auto& v = r.sections[sec];
        // Sections where no two styles share a shape print nothing and are never checked against a
        // limit, so a limit of 0 or 1 cannot fault a group of one.
        if (v.largestGroup < 2) continue;
        auto names = [](const std::vector<std::string>& members) {
            std::string who;
            for (const auto& n : members) who += (who.empty() ? "" : ", ") + n;
            return who;
        };
        std::printf("%s largest group: %s\n", kVarietySections[sec], names(v.largestMembers).c_str());
        if (list)
            for (const auto& g : v.shared) std::printf("  %s shared by: %s\n", kVarietySections[sec], names(g).c_str());
        // Limits are looked up by the exact section name, such as FILL. A name that is not in
        // kVarietySections is never looked at.
        auto limit = maxGroup.find(kVarietySections[sec]);
        if (limit != maxGroup.end() && v.largestGroup > limit->second) {
            std::printf("  FAULT: %d styles play one %s, at most %d allowed\n", v.largestGroup, kVarietySections[sec],
                        limit->second);
            ++faults;
        }
    }
    // Each weak lift counts as one fault.
    for (const auto& [name, lift] : r.weakLifts) {
        std::printf("VARIATION of %s changes %.0f%% of the strokes of its STANDARD, less than %.0f%%\n", name.c_str(),
                    lift * 100, minLift * 100);
        ++faults;
    }
    std::printf("variety: %d faults\n", faults);
    return faults == 0 ? 0 : 1;
}

constexpr const char* kUsage =
    "usage: stylecheck STYLEDIR\n"
    "       stylecheck --variety STYLEDIR [--max-group SECTION=N]... [--min-lift FRACTION] [--list]\n"
    "       stylecheck --help | --version\n";

// Usage errors exit with 2, while faults and an unusable directory exit with 1.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

// --help, -h or --version anywhere on the line wins over every other argument.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("stylecheck %s\n", RITMELLO_VERSION);
            return 0;
        }
    }
    // A lone argument starting with '-' is an unknown option, not a directory.
    if (argc == 2 && argv[1][0] == '-') return Usage();
    const bool variety = argc >= 3 && std::strcmp(argv[1], "--variety") == 0;
    if (argc == 2 || variety) {
        std::error_code ec;
        // The directory is tested before any work. ENOTDIR is reported when the path exists but
        // the check left no error code.
        const std::filesystem::path dir = argv[variety ? 2 : 1];
        if (!std::filesystem::is_directory(dir, ec)) {
            std::fprintf(stderr, "stylecheck: cannot open \"%s\": %s\n", dir.c_str(),
                         std::strerror(ec ? ec.value() : ENOTDIR));
            return 1;
        }
    }
    if (argc == 2 && std::strcmp(argv[1], "--variety") != 0) return Check(argv[1]);
    if (argc < 3 || std::strcmp(argv[1], "--variety") != 0) return Usage();
    std::map<std::string, int> maxGroup;
    double minLift = 0;
    bool list = false;
    // Options start after the directory. --max-group needs a following SECTION=N and --min-lift
    // needs a following value, otherwise the usage is shown. atoi and atof turn non-numbers into
    // 0. For example, --max-group FILL=3 faults when four styles share one FILL. The default
    // minLift of 0 never faults, since a lift is never negative.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--max-group" && i + 1 < argc) {
            const std::string v = argv[++i];
            const auto eq = v.find('=');
            if (eq == std::string::npos) return Usage();
            maxGroup[v.substr(0, eq)] = std::atoi(v.c_str() + eq + 1);
        } else if (a == "--list") {
            list = true;
        } else if (a == "--min-lift" && i + 1 < argc) {
            minLift = std::atof(argv[++i]);
        } else {
            return Usage();
        }
    }
    return Variety(argv[2], maxGroup, minLift, list);
}
