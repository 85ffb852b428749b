// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and crash-safe whole-file writes for the data folder.
// GUI thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ritmello::library {

enum class ReadStatus { Ok, Missing, Unreadable, NotAFile };

// Reads at most maxBytes from the start of path into bytes. A FIFO, device,
// folder or socket is NotAFile and is never waited on nor read; a file that
// fails while being read is Unreadable.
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
// new contents, never a part. Only a regular file is replaced: a FIFO, device
// or folder in its place (or at the end of its link) fails the save, and a
// link to a missing name is followed only into a folder the user owns. A
// file-size limit fails the write instead of ending the process. On failure
// the temporary file is removed, path is untouched, and reason (when given)
// says why.
bool WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const uint8_t> bytes, std::string* reason);

// Keeps a damaged data file for the user under path + suffix, out of the
// way of the next save. A symbolic link stays where it is (the next save
// goes through it) and a copy of the damaged contents, `bytes` as read, is
// put beside it; a special file is moved aside unread. Returns a line for
// the log.
std::string KeepDamagedFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const char* suffix);

}  // namespace ritmello::library
