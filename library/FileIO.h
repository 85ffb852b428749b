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

// Temporary files are named "<file>.tmp-" plus six characters.
inline constexpr const char* kTemporaryMark = ".tmp-";

// Removes temporary files of the named files that a crash in the middle of a
// save left in folder.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            std::span<const std::string> fileNames);

// Writes bytes to a temporary file beside path (beside the file it links to,
// when path is a symbolic link), flushes it to the disk and renames it over
// path, keeping the old file's permissions: path holds either the old or the
// new contents, never a part. On failure the temporary file is removed, path
// is untouched, and reason (when given) says why.
bool WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const uint8_t> bytes, std::string* reason);

}  // namespace ritmello::library
