#include "services/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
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

// Removes the lock file at `path`, which `named` was when looked at: true
// when it is gone (by this call or already), else errno is set. Only while
// the name still leads to that file, so another locker's fresh one is never
// taken for it.
bool remove_named(const fs::path& path, const struct stat& named) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return errno == ENOENT;
  if (!same_file(now, named)) return true;  // replaced: the next round looks again
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

LockFile::LockFile(const fs::path& path, std::string_view note) : path_(path) {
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
        // taken away): no locker of this user's can open it to lock it
        // now, so the system's table of locks tells all. Held, it is a
        // live take's; else it is replaced like any other left behind.
        if (lock_held(path)) {
          error_ = EWOULDBLOCK;
          return;
        }
        if (!remove_named(path, named)) {
          error_ = errno;
          return;
        }
        continue;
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
      // Checked again with its lock: still the file at the name, and still
      // one that can be a lock file.
      if (::lstat(path.c_str(), &named) != 0 || ::fstat(earlier, &held) != 0 ||
          !same_file(held, named)) {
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
      // lock, so only this locker removes it, and a fresh one is made. A
      // file that cannot be removed (immutable, a folder whose mode
      // changed) ends the claim with the reason, or it would be found and
      // tried again for ever.
      const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
      const int why = errno;
      ::close(earlier);
      if (!removed) {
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
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another locker made one first
      error_ = errno;
      return;
    }
    // Readable by all whatever the umask, so that another user's take can
    // name the take that holds it.
    ::fchmod(fd, 0644);
    struct stat held {};
    if (lock_descriptor(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      // Another locker took it for one whose holder is gone, and is
      // replacing it: the next round finds that locker's.
      if (why == EWOULDBLOCK) {
        ::close(fd);
        continue;
      }
      // Made here and never locked: it is no lock, and is not left behind.
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named))
        ::unlink(path.c_str());
      ::close(fd);
      error_ = why;
      return;
    }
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
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && same_file(held, named))
    ::unlink(path_.c_str());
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

// What the system's table of locks says of the file's inode: whether it
// could be read, whether any flock lock is on the inode, and the first
// holder it names (a pid of 0 or less is one it cannot name here, as a
// holder in another pid namespace).
struct FlockOn {
  bool readable = true;
  bool locked = false;
  std::optional<pid_t> named;
};

FlockOn flock_on(const fs::path& path) {
  FlockOn out;
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return out;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5316624 0 EOF": the holder, then
  // the device (major:minor in hexadecimal) and the inode locked.
  std::ifstream table("/proc/locks");
  if (!table) {
    out.readable = false;
    return out;
  }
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
    out.locked = true;
    if (pid > 0) {
      out.named = static_cast<pid_t>(pid);
      return out;
    }
  }
  return out;
}

}  // namespace

std::optional<pid_t> lock_holder(const fs::path& path) {
  return flock_on(path).named;
}

bool lock_held(const fs::path& path) {
  const FlockOn on = flock_on(path);
  return !on.readable || on.locked;
}

}  // namespace app::files
