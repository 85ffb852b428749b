// SPDX-License-Identifier: GPL-3.0-or-later
// stylec: compiles a style source into the style file the player loads.
//   stylec SOURCE.wsrc OUTDIR                    writes OUTDIR/<catalogue name>.wsty
//   stylec --audition SECTION [--loops N] SOURCE.wsrc OUT.mid
//                                                one section on the drum channel, to listen to
// Exit codes and error lines as every tool's (tools/cli/Cli.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "tools/cli/Cli.h"
#include "tools/stylec/StyleMidi.h"
#include "tools/stylec/StyleSource.h"

using namespace ritmello::content;
namespace cli = ritmello::cli;

namespace {

constexpr const char* kTool = "stylec";

constexpr const char* kHelp =
    "Usage: stylec SOURCE.wsrc OUTDIR\n"
    "  or:  stylec --audition SECTION [--loops N] SOURCE.wsrc OUT.mid\n"
    "Compile a Ritmello style source into the style file the player loads,\n"
    "OUTDIR/<catalogue name>.wsty, or one section of it into a MIDI file to\n"
    "listen to.\n"
    "\n"
    "  --audition SECTION  STANDARD, VARIATION, INTRO, END, FILL or PERCS alone, on\n"
    "                      the drum channel\n"
    "  --loops N           play the section N times, 1..10000 (default 1)\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "The notation is described in styles/NOTATION.md of the source tree. A file is\n"
    "written under a temporary name and takes its own name only when complete.\n"
    "Exit status: 0 done, 1 a file could not be read or written or the source is\n"
    "refused, 2 a mistake on the command line.\n";

// A source or one it includes that cannot be read: "FILE: reason".
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadText(const std::string& path) {
    std::string reason;
    if (!cli::Readable(path, &reason)) throw Unreadable(path + ": " + reason);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) throw Unreadable(path + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) throw Unreadable(path + ": " + std::strerror(EIO));
    return text;
}

int WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    cli::OutputFile out;
    std::string reason;
    if (!out.Open(path, &reason)) return cli::FileFailure(kTool, path, reason);
    std::fwrite(bytes.data(), 1, bytes.size(), out.File());
    if (!out.Commit(&reason)) return cli::FileFailure(kTool, path, reason);
    return cli::kExitOk;
}

std::string SectionList() {
    std::string list;
    for (const char* name : kSectionNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) return std::fputs(kHelp, stdout), 0;
        if (std::strcmp(argv[a], "--version") == 0) return cli::PrintVersion(kTool);
    }
    MidiOptions options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i += 2) {
        const std::string option = argv[i];
        if (option != "--audition" && option != "--loops") return cli::UsageError(kTool, "unknown option \"" + option + "\"");
        if (i + 1 >= argc) return cli::UsageError(kTool, option + " needs a value");
        if (option == "--audition") {
            options.auditionSection = -1;
            for (int s = 0; s < kSectionCount; ++s)
                if (strcasecmp(argv[i + 1], kSectionNames[s]) == 0) options.auditionSection = s;
            if (*options.auditionSection < 0)
                return cli::UsageError(kTool, "--audition wants one of " + SectionList() + ", not \"" + argv[i + 1] + "\"");
        } else {
            char* end = nullptr;
            errno = 0;
            const long loops = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || errno != 0 || loops < 1 || loops > 10000)
                return cli::UsageError(kTool, std::string("--loops wants a whole number from 1 to 10000, not \"") +
                                                  argv[i + 1] + "\"");
            options.loops = int(loops);
        }
    }
    if (options.loops != 1 && !options.auditionSection) return cli::UsageError(kTool, "--loops goes with --audition");
    if (argc - i != 2)
        return cli::UsageError(kTool, argc - i < 2 ? "a SOURCE and an output are needed" : "too many arguments");
    const std::string source = argv[i];
    std::string out = argv[i + 1];
    if (!options.auditionSection) {
        struct stat info {};
        if (::stat(out.c_str(), &info) != 0) return cli::FileFailure(kTool, out, std::strerror(errno));
        if (!S_ISDIR(info.st_mode)) return cli::FileFailure(kTool, out, std::strerror(ENOTDIR));
    }
    try {
        SourceEnv env;
        env.readFile = ReadText;
        CompiledStyle style = ParseStyle(ReadText(source), source, env);
        // The build names each output after its source: keep the two in step.
        std::string base = source.substr(source.rfind('/') + 1);
        if (base.size() > 5 && base.ends_with(".wsrc") && base.substr(0, base.size() - 5) + ".mid" != style.entry.fileName)
            throw std::runtime_error(source + ": the source of '" + style.entry.fileName + "' must be named " +
                                     style.entry.fileName.substr(0, style.entry.fileName.size() - 4) + ".wsrc");
        if (!options.auditionSection) out += "/" + StyleFileName(style.entry.fileName);
        return WriteBytes(out, WriteStyleMidi(style, options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kTool, e.what());
        return cli::kExitFailure;
    }
}
