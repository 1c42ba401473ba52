#pragma once
// The system's flock, lstat, unlink and open, standing in for the game's own calls
// in this test program: a test makes them fail as a file system it cannot
// build would (one that keeps no locks, a file that cannot be removed), or
// changes the folder at the very moment one of them returns, so that a race
// the code guards against happens at a known point instead of by chance.
#include <atomic>
#include <functional>
#include <string>

namespace stand_ins {

// Every flock fails with this error while it is not 0.
extern std::atomic<int> FLOCK_FAILS;

// An unlink of exactly this path fails with UNLINK_ERROR while the path is
// not empty; with ENOENT the file is removed first, as by another process
// just before.
extern std::string UNLINK_FAILS_AT;
extern int UNLINK_ERROR;

// What an open of the system's table of locks (/proc/locks) finds: the
// table itself, none (EACCES), or one that shows no lock at all, as a
// process in a pid namespace of its own with its own /proc sees the locks
// of every process outside it.
enum class LockTable { AsIs, Unreadable, Hidden };
extern std::atomic<LockTable> LOCK_TABLE;

// Called before each stood-in lstat with its path (the call it makes itself
// goes straight to the system).
extern std::function<void(const char* path)> BEFORE_LSTAT;

// Called after each stood-in flock (`path` empty, `fd` its descriptor) and
// lstat (`fd` -1) with the call's result. The calls it makes itself go
// straight to the system.
struct Call {
  const char* name;
  const char* path;
  int fd;
  int result;
};
extern std::function<void(const Call&)> AFTER;

}  // namespace stand_ins
