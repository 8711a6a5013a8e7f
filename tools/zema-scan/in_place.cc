/*
 * Replaces a file's content through an atomic write and carries over the old file's owner, mode
 * and extended attributes. Refusals for symbolic and hard links come before the write. The old
 * file stays open until the write returns, because the callback copies attributes from its
 * descriptor to the new one. Failures up to and including the write give an error, while
 * properties that could not be kept become notes on a success.
 */
#include "in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output_file.h"

namespace zema::scan {
namespace {

// The names of the file's extended attributes; false (errno set) when they cannot be listed.
bool AttributeNames(int fd, std::vector<std::string>& names) {
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;  // a file system without them: nothing to keep
  std::vector<char> list(static_cast<size_t>(size));
  // An empty list skips the second call, because a buffer size of 0 would ask for the length again
  // instead of fetching names.
  size = size > 0 ? ::flistxattr(fd, list.data(), list.size()) : 0;
  if (size < 0) return false;
  // Each name ends in a NUL. For user.a and user.bc, 15 bytes in all, at goes 0, 7, 15 and the
  // loop stops.
  for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(list.data() + at) + 1) {
    names.emplace_back(list.data() + at);
  }
  return true;
}

// Copies the attributes of from to to; the names it could not copy go to failed.
void CopyAttributes(int from, int to, const std::vector<std::string>& names, std::string& failed) {
  for (const std::string& name : names) {
    ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
    std::vector<char> value(size > 0 ? static_cast<size_t>(size) : 0);
    if (size >= 0) size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (size < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(size), 0) != 0) {
      failed += (failed.empty() ? "" : ", ") + name + " (" + std::strerror(errno) + ")";
    }
  }
}

}  // namespace

bool ReplaceInPlace(const std::string& path, std::span<const uint8_t> bytes, const InPlaceRules& rules,
                    std::string& error, std::vector<std::string>& notes) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) {
    error = path + ": cannot read its permissions: " + std::strerror(errno);
    return false;
  }
  std::string target = path;
  if (S_ISLNK(link.st_mode)) {
    if (!rules.FollowSymlinks) {
      error = path + ": a symbolic link, not replaced (--follow-symlinks writes through to its target)";
      return false;
    }
    std::error_code ec;
    target = std::filesystem::canonical(path, ec).string();
    if (ec) {
      error = path + ": cannot resolve the symbolic link: " + ec.message();
      return false;
    }
  }
  // O_NOFOLLOW makes the open fail if the last component has become a symbolic link since the
  // check above.
  int original = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info;
  if (original < 0 || ::fstat(original, &info) != 0) {
    error = target + ": cannot read its permissions: " + std::strerror(errno);
    if (original >= 0) ::close(original);
    return false;
  }
  if (info.st_nlink > 1 && !rules.BreakHardlinks) {
    ::close(original);
    error = path + ": has " + std::to_string(info.st_nlink) +
            " hard links, not replaced (--break-hardlinks replaces this name only)";
    return false;
  }
  std::vector<std::string> names;
  // The reason is saved at once, since later calls overwrite errno. After a failure names is
  // empty, so no attribute is copied and a note reports it.
  std::string listError = AttributeNames(original, names) ? "" : std::strerror(errno);
  std::string ownerError, attributeFailures;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes
  // 0644.
  bool written = WriteFileAtomically(target, bytes, info.st_mode & 07777, error, [&](int fd) {
    // Ownership goes first: on Linux a change of owner drops file capabilities, which are kept in
    // an extended attribute, so copying attributes earlier could lose them.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) ownerError = std::strerror(errno);
    CopyAttributes(original, fd, names, attributeFailures);
  });
  ::close(original);
  if (!written) return false;
  if (!ownerError.empty()) {
    notes.push_back(path + ": replaced, but its owner and group (" + std::to_string(info.st_uid) + ":" +
                    std::to_string(info.st_gid) + ") could not be kept: " + ownerError);
  }
  if (!listError.empty()) notes.push_back(path + ": replaced, but its extended attributes could not be read: " + listError);
  if (!attributeFailures.empty()) {
    notes.push_back(path + ": replaced, but these extended attributes could not be kept: " + attributeFailures);
  }
  return true;
}

}  // namespace zema::scan
