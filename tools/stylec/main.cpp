// SPDX-License-Identifier: GPL-3.0-or-later
// stylec: compiles a style source into the style file the player loads.
//   stylec SOURCE.wsrc OUTDIR                    writes OUTDIR/<catalogue name>.wsty
//   stylec --audition SECTION [--loops N] SOURCE.wsrc OUT.mid
//                                                one section on the drum channel, to listen to
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/stylec/StyleMidi.h"
#include "tools/stylec/StyleSource.h"

using namespace ritmello::content;

namespace {

// Binary mode returns the file's bytes unchanged. errno supplies the reason for a failed open.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream state is checked again after close, so a failed write or flush is reported as well as
// a failed open.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

constexpr const char* kUsage =
    "usage: stylec SOURCE OUTDIR\n"
    "       stylec --audition SECTION [--loops N] SOURCE OUT.mid\n"
    "       stylec --help | --version\n";

// Exit code 2 marks a usage error, as opposed to 1 for a failed compile.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version are found anywhere in the arguments and take precedence over everything
    // else.
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[a], "--version") == 0) {
            std::printf("stylec %s\n", RITMELLO_VERSION);
            return 0;
        }
    }
    MidiOptions options;
    int i = 1;
    try {
        // Options come as flag-value pairs before the two positional arguments. Any argument
        // starting with '-' in that position is taken as a flag.
        for (; i < argc && argv[i][0] == '-'; i += 2) {
            if (i + 1 >= argc) return Usage();
            if (std::strcmp(argv[i], "--audition") == 0) {
                // -1 stays as a marker until a section name matches, case-insensitively.
                options.auditionSection = -1;
                for (int s = 0; s < kSectionCount; ++s)
                    if (strcasecmp(argv[i + 1], kSectionNames[s]) == 0) options.auditionSection = s;
                if (*options.auditionSection < 0) return Usage();
            } else if (std::strcmp(argv[i], "--loops") == 0) {
                char* end = nullptr;
                const long loops = std::strtol(argv[i + 1], &end, 10);
                if (end == argv[i + 1] || *end != '\0' || loops < 1 || loops > 10000) {
                    std::fprintf(stderr, "stylec: --loops wants a whole number from 1 to 10000, not '%s'\n", argv[i + 1]);
                    return 2;
                }
                options.loops = int(loops);
            } else {
                return Usage();
            }
        }
        // Exactly the source and the output must remain after the options.
        if (argc - i != 2) return Usage();
        const std::string source = argv[i];
        SourceEnv env;
        env.readFile = ReadText;
        CompiledStyle style = ParseStyle(ReadText(source), source, env);
        // The build names each output after its source: keep the two in step.
        std::string base = source.substr(source.rfind('/') + 1);
        // This is enforced only for a name ending in ".wsrc" with something before it: "rock.wsrc"
        // must build the catalogue's "rock.mid". When the path has no slash, rfind gives npos, and
        // npos + 1 wraps to 0, so base is the whole path.
        if (base.size() > 5 && base.ends_with(".wsrc") && base.substr(0, base.size() - 5) + ".mid" != style.entry.fileName)
            throw std::runtime_error(source + ": the source of '" + style.entry.fileName + "' must be named " +
                                     style.entry.fileName.substr(0, style.entry.fileName.size() - 4) + ".wsrc");
        std::string out = argv[i + 1];
        // Without --audition, the second argument is a directory and the file name comes from the
        // catalogue. An audition file is written to the given path as is.
        if (!options.auditionSection) out += "/" + StyleFileName(style.entry.fileName);
        WriteBytes(out, WriteStyleMidi(style, options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stylec: %s\n", e.what());
        return 1;
    }
    return 0;
}
