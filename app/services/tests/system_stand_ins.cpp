#include "services/tests/system_stand_ins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace stand_ins {

std::atomic<int> FLOCK_FAILS{0};
std::string UNLINK_FAILS_AT;
int UNLINK_ERROR = 0;
std::function<void(const Call&)> AFTER;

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

}  // namespace stand_ins

extern "C" int flock(int fd, int how) noexcept {
  if (const int error = stand_ins::FLOCK_FAILS.load()) {
    errno = error;
    return -1;
  }
  const int result = static_cast<int>(::syscall(SYS_flock, fd, how));
  return stand_ins::after({"flock", "", fd, result});
}

extern "C" int lstat(const char* path, struct stat* st) noexcept {
  const int result =
      static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW));
  return stand_ins::after({"lstat", path, -1, result});
}

extern "C" int unlink(const char* path) noexcept {
  if (!stand_ins::IN_HOOK && !stand_ins::UNLINK_FAILS_AT.empty() &&
      stand_ins::UNLINK_FAILS_AT == path) {
    if (stand_ins::UNLINK_ERROR == ENOENT) ::syscall(SYS_unlinkat, AT_FDCWD, path, 0);
    errno = stand_ins::UNLINK_ERROR;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
