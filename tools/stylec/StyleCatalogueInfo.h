// SPDX-License-Identifier: GPL-3.0-or-later
// What the style compiler and checker need from the built-in catalogue.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ritmello::content {

struct CatalogueStyle {
    std::string name;
    std::string fileName;  // as the catalogue writes it, ending in ".mid"
    std::string timeSig;
    int family = 0;
    int index = 0;
    int tempo = 120;
    int ticksPerBeat = 480;
    bool isMetronome = false;
    int Numerator() const;
    int Denominator() const;
};

// Every built-in row, in family and index order.
const std::vector<CatalogueStyle>& CatalogueStyles();

// The first row that names `fileName` (two rows share one file; the first
// one's tempo is the file's).
std::optional<CatalogueStyle> FindByFile(const std::string& fileName);

// The name on disk: every ".mid" replaced by ".wsty".
std::string StyleFileName(const std::string& catalogueFileName);

}  // namespace ritmello::content
