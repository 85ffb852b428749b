// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace ritmello::library {
namespace {

// The system's reason, and the step of the save that failed when it is not
// the first ("No space left on device, while writing").
std::string ErrnoText(const char* step) {
  std::string text = std::strerror(errno);
  if (step) text += std::string(", while ") + step;
  return text;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; a failure here loses nothing.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReadStatus ReadFilePrefix(const std::filesystem::path& path, size_t maxBytes,
                          std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No such file, or a part of the folder path is not a folder.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return missing ? ReadStatus::Missing : ReadStatus::Unreadable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return ReadStatus::Unreadable;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return ReadStatus::NotAFile;
  }
  bytes.resize(maxBytes);
  size_t done = 0;
  while (done < maxBytes) {
    const ssize_t n = ::read(fd, bytes.data() + done, maxBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      bytes.resize(done);
      return ReadStatus::Unreadable;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return ReadStatus::Ok;
}

namespace {

// A data file that is a link (into a synchronised folder, say) keeps being
// one: the new contents replace the file it points to.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int hop = 0; hop < 16; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
      return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Why path (the end of any link) may not be replaced by a save; empty when
// it may. `linked` tells that path was reached through a link.
std::string RefusalFor(const std::filesystem::path& path, bool linked) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return {};
    const std::string what = linked ? "it links to " + path.string() + ", which" : "it";
    return what + (S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file");
  }
  if (errno != ENOENT || !linked) return {};  // the save itself reports it
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (::stat(folder.c_str(), &info) == 0 && info.st_uid == ::geteuid()) return {};
  return "the link leads into " + folder.string() + ", a folder of another user";
}

// A write past the file-size limit raises SIGXFSZ, which ends the process
// unless ignored; ignored, the write fails with EFBIG like a full disk.
void IgnoreFileSizeSignal() {
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    std::signal(SIGXFSZ, SIG_IGN);
}

// The replaced file's permissions, or the usual ones for a new file.
mode_t ModeFor(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0644;
}

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            std::span<const std::string> fileNames) {
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    for (const std::string& file : fileNames) {
      const std::string prefix = file + kTemporaryMark;
      if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
        std::error_code ignored;
        std::filesystem::remove(item.path(), ignored);
      }
    }
  }
}

bool WriteFileAtomically(const std::filesystem::path& requested,
                         std::span<const uint8_t> bytes, std::string* reason) {
  if (requested.filename().empty()) {
    if (reason) *reason = "no file name (data folder not set)";
    return false;
  }
  const std::filesystem::path path = FollowLinks(requested);
  if (std::string refusal = RefusalFor(path, path != requested); !refusal.empty()) {
    if (reason) *reason = refusal;
    return false;
  }
  IgnoreFileSizeSignal();
  std::string pattern = path.string() + kTemporaryMark + "XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    if (reason) *reason = ErrnoText(nullptr);
    return false;
  }
  const auto fail = [&](const char* step) {
    if (reason) *reason = ErrnoText(step);
    ::close(fd);
    ::unlink(pattern.c_str());
    return false;
  };
  // mkstemp makes the file private.
  ::fchmod(fd, ModeFor(path));
  if (!WriteAll(fd, bytes)) return fail("writing");
  if (::fsync(fd) != 0) return fail("flushing it to the disk");
  if (::close(fd) != 0) {
    if (reason) *reason = ErrnoText("closing");
    ::unlink(pattern.c_str());
    return false;
  }
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    if (reason) *reason = ErrnoText("renaming");
    ::unlink(pattern.c_str());
    return false;
  }
  SyncFolder(path.parent_path().empty() ? "." : path.parent_path());
  return true;
}

std::string KeepDamagedFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                            const char* suffix) {
  std::filesystem::path kept = path;
  kept += suffix;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    if (!std::filesystem::is_regular_file(path, error))
      return path.string() + " links to something that is not a regular file; left as it is";
    std::string reason;
    if (!WriteFileAtomically(kept, bytes, &reason))
      return "copy of the damaged file " + path.string() + " not kept: " + reason;
    return "link " + path.string() + " kept; a copy of the damaged contents kept as " + kept.string();
  }
  std::filesystem::rename(path, kept, error);
  if (error) return "damaged file " + path.string() + " left in place: " + error.message();
  return "damaged file kept as " + kept.string();
}

}  // namespace ritmello::library
