// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command-line tool of Ritmello shares: the answers to --help and
// --version, the exit codes, the shape of its error lines, and output files
// that appear only once they are complete.
//
//   0  done (also --help, --version)
//   1  a file could not be read or written, or its contents are refused:
//      "TOOL: FILE: reason" on standard error
//   2  the command line is wrong: one line saying what, then a hint to --help

#include <cstdio>
#include <string>

namespace ritmello::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "TOOL VERSION" on standard output.
int PrintVersion(const char* tool);

// The usage error: "TOOL: message" and "Try 'TOOL --help' for more
// information." on standard error. Returns kExitUsage.
int UsageError(const char* tool, const std::string& message);

// A failure about a file: "TOOL: FILE: reason" on standard error. Returns
// kExitFailure.
int FileFailure(const char* tool, const std::string& file, const std::string& reason);

// True when path can be opened for reading as a file; otherwise reason is
// the system's word for why ("No such file or directory", "Is a directory",
// "Permission denied").
bool Readable(const std::string& path, std::string* reason);

// An output file written under a temporary name beside it and renamed over
// it by Commit(), so that a failure at any point leaves nothing behind and an
// older file of that name untouched. The path "-" is standard output, written
// directly, unless it is a terminal. Not copyable.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless committed

  // False with the reason when the file cannot be made ("Is a directory",
  // "Permission denied", "No such file or directory").
  bool Open(const std::string& path, std::string* reason);
  std::FILE* File() const { return file_; }
  bool IsStandardOutput() const { return path_ == "-"; }
  // Flushes, closes and renames into place; false with the reason when any
  // write failed (a full disk) or the rename did.
  bool Commit(std::string* reason);

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace ritmello::cli
