/*
 * Defines the C library's open, open64, flock, lstat and unlink in the program itself, each making
 * its system call directly through syscall so that no call loops back into these definitions.
 * Globals set by a test decide whether a call fails at once, which file an open of /proc/locks
 * really reaches, and which hooks run before lstat or after flock and lstat. A thread-local flag
 * marks a hook in progress, so calls made from inside a hook skip the hooks and the forced unlink
 * failure. errno is restored after each hook, so the caller still sees the call's own error.
 */
#include "services/tests/system_stand_ins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace stand_ins {

std::atomic<int> FLOCK_FAILS{0};
std::string UNLINK_FAILS_AT;
int UNLINK_ERROR = 0;
std::function<void(const Call&)> AFTER;
std::atomic<LockTable> LOCK_TABLE{LockTable::AsIs};
std::function<void(const char* path)> BEFORE_LSTAT;

namespace {

thread_local bool IN_HOOK = false;

// Runs the hook once for a call, keeping the call's own errno.
int after(const Call& call) {
  if (!AFTER || IN_HOOK) return call.result;
  const int saved = errno;
  IN_HOOK = true;
  AFTER(call);
  IN_HOOK = false;
  errno = saved;
  return call.result;
}

}  // namespace

void before_lstat(const char* path) {
  if (!BEFORE_LSTAT || IN_HOOK) return;
  const int saved = errno;
  IN_HOOK = true;
  BEFORE_LSTAT(path);
  IN_HOOK = false;
  errno = saved;
}

int open_at(const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "/proc/locks") == 0) {
    if (LOCK_TABLE.load() == LockTable::Unreadable) {
      errno = EACCES;
      return -1;
    }
    if (LOCK_TABLE.load() == LockTable::Hidden) path = "/dev/null";
  }
  // A Hidden table opens /dev/null instead, so the caller reads an empty table rather than getting
  // an error.
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace stand_ins

// Both names of the call (one is the other where files are 64-bit already).
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  // A mode argument is present only when O_CREAT or O_TMPFILE asks for one; reading it otherwise
  // would take an argument the caller never passed.
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return stand_ins::open_at(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return stand_ins::open_at(path, flags, mode);
}

extern "C" int flock(int fd, int how) noexcept {
  // This fails before the descriptor is touched, so no lock is taken and the AFTER hook does not
  // run.
  if (const int error = stand_ins::FLOCK_FAILS.load()) {
    errno = error;
    return -1;
  }
  const int result = static_cast<int>(::syscall(SYS_flock, fd, how));
  return stand_ins::after({"flock", "", fd, result});
}

extern "C" int lstat(const char* path, struct stat* st) noexcept {
  stand_ins::before_lstat(path);
  const int result =
      static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW));
  return stand_ins::after({"lstat", path, -1, result});
}

extern "C" int unlink(const char* path) noexcept {
  // IN_HOOK exempts a hook's own unlinks, so a hook can remove the very path whose unlink is being
  // forced to fail.
  if (!stand_ins::IN_HOOK && !stand_ins::UNLINK_FAILS_AT.empty() &&
      stand_ins::UNLINK_FAILS_AT == path) {
    // The real removal's result is ignored; errno is set afterwards, so the caller always sees the
    // configured error.
    if (stand_ins::UNLINK_ERROR == ENOENT) ::syscall(SYS_unlinkat, AT_FDCWD, path, 0);
    errno = stand_ins::UNLINK_ERROR;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
