#pragma once
// Whole-file reads and crash-safe whole-file writes for the data folder.
// GUI thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ritmello::library {

enum class ReadStatus { Ok, Missing, Unreadable };

// Reads at most maxBytes from the start of path into bytes. A file that is
// not a regular file, or fails while being read, is Unreadable.
ReadStatus ReadFilePrefix(const std::filesystem::path& path, size_t maxBytes,
                          std::vector<uint8_t>& bytes);

// Writes bytes to a temporary file beside path, flushes it to the disk and
// renames it over path: path holds either the old or the new contents, never
// a part. On failure the temporary file is removed, path is untouched, and
// reason (when given) says why.
bool WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const uint8_t> bytes, std::string* reason);

}  // namespace ritmello::library
