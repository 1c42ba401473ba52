/*
 * Stands in for flock in the test program. Each call goes straight to the system call. While WHO
 * is nonzero, a lock refused on a folder as would-block writes 'B' to EVENTS. An exclusive lock
 * won on a take's lock file writes 'L', then blocks until a byte arrives on RELEASE. errno is put
 * back last.
 */
#include "take/tests/claim_watch.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace claim_watch {

char WHO = 0;
int EVENTS = -1;
int RELEASE = -1;

namespace {

void say(char kind) {
  const char event[2] = {WHO, kind};
  static_cast<void>(::write(EVENTS, event, sizeof event));
}

// Whether `fd` is a take's lock file (".skorv-take.{uid}.lock").
bool is_take_lock(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating NUL, so the name is built from its length n.
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  const std::string name(path, static_cast<std::size_t>(n));
  return name.find("/.skorv-take.") != std::string::npos;
}

}  // namespace

}  // namespace claim_watch

extern "C" int flock(int fd, int how) noexcept {
  // Calls the system call directly, since the name flock now means this function.
  const int result = static_cast<int>(::syscall(SYS_flock, fd, how));
  if (claim_watch::WHO == 0) return result;
  const int saved = errno;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode) && result != 0 && saved == EWOULDBLOCK) {
      claim_watch::say('B');
    } else if (S_ISREG(st.st_mode) && result == 0 && (how & LOCK_EX) != 0 &&
               claim_watch::is_take_lock(fd)) {
      claim_watch::say('L');
      char byte = 0;
      static_cast<void>(::read(claim_watch::RELEASE, &byte, 1));
    }
  }
  errno = saved;
  return result;
}
