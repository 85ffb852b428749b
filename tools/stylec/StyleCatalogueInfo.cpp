// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stylec/StyleCatalogueInfo.h"

#include <sstream>

#include "library/StyleCatalogue.h"

namespace ritmello::content {
namespace {

// Splits on commas with no quoting. getline produces no field for a trailing comma.
std::vector<std::string> Split(std::string_view row) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in{std::string(row)};
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

}  // namespace

// Takes the digits before the slash and after it. For example, "6/8" gives 6 and 8, and std::stoi
// throws if either part is not a number.
int CatalogueStyle::Numerator() const { return std::stoi(timeSig.substr(0, timeSig.find('/'))); }
int CatalogueStyle::Denominator() const { return std::stoi(timeSig.substr(timeSig.find('/') + 1)); }

const std::vector<CatalogueStyle>& CatalogueStyles() {
    // The list is built once, on the first call. Rows without exactly eight fields are skipped,
    // and the eighth field is true only when it is "1".
    static const std::vector<CatalogueStyle> styles = [] {
        std::vector<CatalogueStyle> out;
        for (std::string_view row : library::BuiltInRows()) {
            auto f = Split(row);
            if (f.size() != 8) continue;
            out.push_back({f[0], f[1], f[2], std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), f[7] == "1"});
        }
        return out;
    }();
    return styles;
}

// Returns a copy of the first row with that file name.
std::optional<CatalogueStyle> FindByFile(const std::string& fileName) {
    for (const auto& s : CatalogueStyles())
        if (s.fileName == fileName) return s;
    return std::nullopt;
}

std::string StyleFileName(const std::string& catalogueFileName) {
    std::string out = catalogueFileName;
    // The search resumes at at + 5, which is just past the five-character ".wsty" that was
    // inserted.
    for (size_t at = out.find(".mid"); at != std::string::npos; at = out.find(".mid", at + 5)) out.replace(at, 4, ".wsty");
    return out;
}

}  // namespace ritmello::content
