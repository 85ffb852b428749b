// stylecheck: validates the built style files of every catalogue row.
//   stylecheck STYLEDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/stylecheck/StyleCheck.h"

using namespace ritmello::content;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stylecheck STYLEDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    int faults = 0, checked = 0;
    std::set<std::string> seen;
    for (const auto& entry : CatalogueStyles()) {
        const std::string name = StyleFileName(entry.fileName);
        if (!seen.insert(name).second) continue;  // a file two rows share is checked with the first row's tempo
        std::ifstream in(dir / name, std::ios::binary);
        if (!in) {
            std::printf("%s (%s): missing\n", name.c_str(), entry.name.c_str());
            ++faults;
            continue;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& problem : CheckStyle(bytes, entry)) {
            std::printf("%s (%s): %s\n", name.c_str(), entry.name.c_str(), problem.c_str());
            ++faults;
        }
        ++checked;
    }
    std::printf("stylecheck: %d files checked, %zu expected, %d faults\n", checked, seen.size(), faults);
    return faults == 0 ? 0 : 1;
}
