// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef RITMELLO_VERSION
#error "RITMELLO_VERSION comes from the build"
#endif

namespace ritmello::cli {

// The version is fixed at build time, and the build fails without it.
int PrintVersion(const char* tool) {
  std::printf("%s %s\n", tool, RITMELLO_VERSION);
  return kExitOk;
}

int UsageError(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool, message.c_str(), tool);
  return kExitUsage;
}

int FileFailure(const char* tool, const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", tool, file.c_str(), reason.c_str());
  return kExitFailure;
}

// O_NONBLOCK keeps the open from waiting on a FIFO with no writer. The type is then checked on the
// opened descriptor itself. Directories get the EISDIR message, and any other non-regular file is
// refused with a plain sentence.
bool Readable(const std::string& path, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return *reason = std::strerror(errno), false;
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  // errno is captured before close, which may change it.
  const int error = errno;
  ::close(fd);
  if (!stated) return *reason = std::strerror(error), false;
  if (S_ISDIR(info.st_mode)) return *reason = std::strerror(EISDIR), false;
  if (!S_ISREG(info.st_mode)) return *reason = "not a regular file", false;
  return true;
}

// If Commit did not finish, temporary_ still names the temporary file and it is removed, so the
// target path is never left half written.
OutputFile::~OutputFile() {
  if (file_ && file_ != stdout) std::fclose(file_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// "-" means standard output, which is refused when it is a terminal. Otherwise output goes to a
// temporary file in the target's folder, and Commit renames it into place. Keeping it in the same
// folder puts the rename on the same filesystem.
bool OutputFile::Open(const std::string& path, std::string* reason) {
  path_ = path;
  if (path == "-") {
    // Audio on a terminal is noise and may leave it garbled.
    if (::isatty(STDOUT_FILENO) == 1) return *reason = "standard output is a terminal; redirect it or pipe it", false;
    file_ = stdout;
    return true;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return *reason = std::strerror(EISDIR), false;
  // mkstemp replaces the six X characters in place, so pattern ends up holding the real name.
  std::string pattern = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return *reason = std::strerror(errno), false;
  temporary_ = pattern;
  // mkstemp makes the file private; the finished file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = ::fdopen(fd, "wb");
  // On failure the descriptor is closed here. temporary_ is already set, so the destructor still
  // removes the file.
  if (!file_) {
    *reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

// A stream error from earlier writes is reported before anything else, with EIO as the reason when
// errno is zero. file_ is cleared before closing so the destructor does not close it twice. The
// data is flushed and synced before the rename, so the target is only replaced by complete
// content.
bool OutputFile::Commit(std::string* reason) {
  if (!file_) return *reason = "not open", false;
  const bool failed = std::ferror(file_) != 0;
  const int writeError = errno != 0 ? errno : EIO;
  if (IsStandardOutput()) {
    if (std::fflush(file_) != 0 || failed) return *reason = std::strerror(failed ? writeError : errno), false;
    return true;
  }
  std::FILE* file = file_;
  file_ = nullptr;
  if (failed) {
    std::fclose(file);
    return *reason = std::strerror(writeError), false;
  }
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
    *reason = std::strerror(errno);
    std::fclose(file);
    return false;
  }
  if (std::fclose(file) != 0) return *reason = std::strerror(errno), false;
  // If the rename fails, temporary_ is kept so the destructor deletes the temporary file.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return *reason = std::strerror(errno), false;
  // Cleared so the destructor does not unlink anything after a successful rename.
  temporary_.clear();
  return true;
}

}  // namespace ritmello::cli
