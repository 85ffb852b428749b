#include "library/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ritmello::library {
namespace {

std::string ErrnoText(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No such file, or a part of the folder path is not a folder.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return missing ? ReadStatus::Missing : ReadStatus::Unreadable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ReadStatus::Unreadable;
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
  std::string pattern = path.string() + kTemporaryMark + "XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    if (reason) *reason = ErrnoText("create");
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
  if (!WriteAll(fd, bytes)) return fail("write");
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    if (reason) *reason = ErrnoText("close");
    ::unlink(pattern.c_str());
    return false;
  }
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    if (reason) *reason = ErrnoText("rename");
    ::unlink(pattern.c_str());
    return false;
  }
  SyncFolder(path.parent_path().empty() ? "." : path.parent_path());
  return true;
}

}  // namespace ritmello::library
