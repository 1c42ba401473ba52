#include "services/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <thread>
#include <utility>

#include "services/output_file.h"
#include "services/stop_signal.h"

namespace app::files {

namespace fs = std::filesystem;

namespace {

// flock, again when a signal cut it short: 0, or -1 with errno set.
int lock_descriptor(int fd, int how) {
  int locked;
  while ((locked = ::flock(fd, how)) != 0 && errno == EINTR) {
  }
  return locked;
}

// What sits at a lock file's name when it cannot be this user's lock file,
// or nothing.
std::optional<std::string> not_a_lock_file(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return std::string("is a link");
  if (S_ISFIFO(st.st_mode)) return std::string("is a FIFO");
  if (S_ISDIR(st.st_mode)) return std::string("is a folder");
  if (S_ISSOCK(st.st_mode)) return std::string("is a socket");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return std::string("is a device");
  if (!S_ISREG(st.st_mode)) return std::string(NOT_REGULAR);
  if (st.st_uid != ::geteuid()) return std::string("belongs to another user");
  // Another name of the same file may be anybody's file (a hard link needs
  // no permission on the file where the system does not protect them).
  if (st.st_nlink > 1) return std::string("has more than one link");
  return std::nullopt;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How many times a locker starts again because the name changed under it
// before it gives up: each round is a file that was there and then gone, or
// another there in its place, which a take starting beside one other meets
// once or twice at most.
constexpr int LOCK_ROUNDS = 64;

enum class Unlinked { Removed, Replaced, Failed };

// Removes the lock file at `path` only while the name still leads to
// `file`, so that another locker's fresh one is never taken for it:
// Removed when it is gone (by this call or already), Replaced when another
// file is at the name now, Failed with errno set.
Unlinked unlink_if_still(const fs::path& path, const struct stat& file) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0)
    return errno == ENOENT ? Unlinked::Removed : Unlinked::Failed;
  if (!same_file(now, file)) return Unlinked::Replaced;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? Unlinked::Removed : Unlinked::Failed;
}

// The same for the file open as `fd`.
void unlink_if_still(const fs::path& path, int fd) {
  struct stat file {};
  if (::fstat(fd, &file) == 0) unlink_if_still(path, file);
}

// Gives a lock file of this user's at `path`, which `named` was when looked
// at, the mode it was made with back, so that its lock can be tried: a
// file nobody can open is one whose lock nobody can test, and the system's
// table of locks cannot stand in for that test (it cannot always be read,
// and in a pid namespace of its own it shows no lock held outside). The
// mode is set on the file itself (by its descriptor's name in the process
// file system), never through whatever the name leads to by then. True
// when the name is worth looking at again: the mode was given back, or
// another file is at the name now.
bool give_mode_back(const fs::path& path, const struct stat& named) {
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat file {};
  bool again = ::fstat(fd, &file) == 0;
  if (again && same_file(file, named) && !not_a_lock_file(file)) {
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd);
    again = ::chmod(by_descriptor.c_str(), LOCK_FILE_MODE) == 0;
  }
  ::close(fd);
  return again;
}

}  // namespace

LockFile::LockFile(const fs::path& path, std::string_view note) : path_(path) {
  bool mode_given_back = false;
  for (int round = 0; round < LOCK_ROUNDS; ++round) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0) {
      if (auto what = not_a_lock_file(named)) {
        error_ = EPERM;
        refusal_ = *what;
        return;
      }
      // A lock file of this user's: held by a live locker, or left by one
      // that is gone. Its lock tells which. It is only ever opened to be
      // locked, never written: only the file this call makes is.
      const int earlier = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (earlier < 0) {
        if (errno == ENOENT) continue;
        if (errno != EACCES) {
          error_ = errno;
          return;
        }
        // One of this user's own that this user may not open (its mode
        // taken away): its mode is given back and its lock tried as any
        // other's. One that cannot be made testable so may be a live
        // take's, and is never removed.
        if (!mode_given_back && give_mode_back(path, named)) {
          mode_given_back = true;
          continue;
        }
        error_ = EWOULDBLOCK;
        refusal_ = std::string(UNTESTABLE);
        return;
      }
      struct stat held {};
      if (::fstat(earlier, &held) != 0 || !same_file(held, named)) {
        ::close(earlier);
        continue;
      }
      if (lock_descriptor(earlier, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        ::close(earlier);
        return;
      }
      // Looked at again with its lock: still one that can be a lock file
      // (a link added meanwhile is another name of it that may be
      // anybody's).
      if (::fstat(earlier, &held) != 0) {
        ::close(earlier);
        continue;
      }
      if (auto what = not_a_lock_file(held)) {
        error_ = EPERM;
        refusal_ = *what;
        ::close(earlier);
        return;
      }
      // Nobody held it: its holder is gone. Removed while this holds its
      // lock and while it is still the file at the name, so only this
      // locker removes it, and a fresh one is made. A file that cannot be
      // removed (immutable, a folder whose mode changed) ends the claim
      // with the reason, or it would be found and tried again for ever.
      const Unlinked unlinked = unlink_if_still(path, held);
      const int why = errno;
      ::close(earlier);
      if (unlinked == Unlinked::Failed) {
        error_ = why;
        return;
      }
      continue;
    }
    if (errno != ENOENT) {
      error_ = errno;
      return;
    }
    // Made fresh: an exclusive creation never opens a file that is there,
    // a link included.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, LOCK_FILE_MODE);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another locker made one first
      error_ = errno;
      return;
    }
    // Readable by all whatever the umask, so that another user's take can
    // name the take that holds it.
    ::fchmod(fd, LOCK_FILE_MODE);
    if (lock_descriptor(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      // Another locker took it for one whose holder is gone, and is
      // replacing it: the next round finds that locker's.
      if (why == EWOULDBLOCK) {
        ::close(fd);
        continue;
      }
      // Made here and never locked: it is no lock, and is not left behind.
      unlink_if_still(path, fd);
      ::close(fd);
      error_ = why;
      return;
    }
    struct stat held {};
    if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &held) != 0 || !same_file(held, named)) {
      ::close(fd);  // replaced meanwhile by a locker that found it unheld
      continue;
    }
    // The note is for the reader of a held lock only: a write that fails
    // leaves the lock as good.
    const bool noted =
        ::pwrite(fd, note.data(), note.size(), 0) == static_cast<ssize_t>(note.size());
    static_cast<void>(noted);
    fd_ = fd;
    return;
  }
  error_ = EBUSY;
  refusal_ = std::string(KEPT_CHANGING);
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      refusal_(std::move(other.refusal_)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

LockFile::~LockFile() {
  release();
}

void LockFile::release() {
  if (fd_ < 0) return;
  // Removed while still held, and only while the name still leads to it: a
  // locker that opened it meanwhile finds its name gone once it has the
  // lock, and makes a fresh one.
  unlink_if_still(path_, fd_);
  ::close(fd_);
  fd_ = -1;
}

std::optional<std::string> lock_file_problem(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return not_a_lock_file(st);
}

FolderGate::FolderGate(const fs::path& folder, std::chrono::milliseconds wait) {
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (lock_descriptor(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    // A stop asked for ends the wait too: the caller then stops itself.
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline || stop_signal())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FolderGate::~FolderGate() {
  if (fd_ >= 0) ::close(fd_);
}

std::string lock_note(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string note(4096, '\0');
  struct stat st {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while ((n = ::pread(fd, note.data(), note.size(), 0)) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  note.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return note;
}

namespace {

// The system's table of locks, whole; empty when it cannot be read.
std::string lock_table() {
  std::string text;
  const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<pid_t> lock_holder(const fs::path& path) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5316624 0 EOF": the holder, then
  // the device (major:minor in hexadecimal) and the inode locked. A pid of
  // 0 or less is one the table cannot name here (a holder in another pid
  // namespace).
  std::istringstream table(lock_table());
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, where;
    long pid = 0;
    if (!(fields >> number >> kind >> advisory >> access >> pid >> where) || kind != "FLOCK")
      continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || inode != st.st_ino) continue;
    if (pid > 0) return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

}  // namespace app::files
