#pragma once
// Locks that tell their holder: a lock file of this user's own, made fresh
// at its name and never another file, whose note names the process that
// holds it; the brief lock of a folder itself that processes starting at
// once take turns on; and who holds a lock, by the system's table of locks.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app::files {

// An exclusive lock on a lock file of this user's own, taken without
// waiting, held while this lives, with `note` written into it for whoever
// finds it held. The system drops it with the process however it ends,
// SIGKILL included, so a lock nobody holds tells that its holder is gone.
// The lock file is never another file: it is made fresh by an exclusive
// creation at its name, which never opens what is there, and only the file
// this call made is ever written; an earlier lock file of this user's that
// nobody holds is only opened to be locked, then removed while locked and
// made afresh. It is readable by all, so that another user's take can name
// the take that holds it, and writable by this user only. A name that
// cannot be such a lock file (a link, a FIFO, a folder, a socket, a device,
// another user's file, or a file with more than one link) is refused with
// EPERM and refusal() saying what it is, and stays; so does one that turns
// into such a name by the time it is locked. A file this call made and
// could not lock (a file system that keeps no locks) is removed. The lock
// file is removed on release while it is still the file at the name, so no
// folder keeps it; a locker checks after locking that the name still leads
// to the file it locked, and starts again when it does not. Every claim
// ends: a step of the replacement of an earlier lock file that fails (its
// removal, say, of an immutable file) ends it with the system's error, and
// a name that keeps changing under it past a bound ends it with EBUSY and
// KEPT_CHANGING. An earlier lock file of this user's that this user may not
// open (mode 000) gets its mode (LOCK_FILE_MODE) back first and its lock is
// then tried as any other's: the system's table of locks is never the word
// a lock file is removed on (it may be unreadable, and in a pid namespace of
// its own it hides every holder outside). One whose mode cannot be given
// back is refused with EWOULDBLOCK and UNTESTABLE: it may be a live take's.
inline constexpr std::string_view KEPT_CHANGING = "kept changing";
inline constexpr std::string_view UNTESTABLE = "may be in use: its lock cannot be tested";
// The mode a lock file is made with: readable by all, writable by its user.
inline constexpr mode_t LOCK_FILE_MODE = 0644;
class LockFile {
 public:
  LockFile() = default;
  LockFile(const std::filesystem::path& path, std::string_view note);
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();
  bool held() const { return fd_ >= 0; }
  // Why it is not held: the system's error number (EWOULDBLOCK while
  // another holds it or may, with UNTESTABLE, EPERM for a name that cannot be a lock file, EBUSY
  // for one that kept changing), 0 when it is.
  int error() const { return error_; }
  // With EPERM: what sits at the name ("is a link", "is a FIFO", "is a
  // folder", "is a socket", "is a device", "belongs to another user", "has
  // more than one link"); with EBUSY, KEPT_CHANGING; with EWOULDBLOCK,
  // UNTESTABLE or nothing.
  const std::string& refusal() const { return refusal_; }

 private:
  void release();
  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
  std::string refusal_;
};

// What sits at `path` that cannot be this user's lock file, in the words of
// LockFile::refusal(), or nothing when the name is free or holds a file
// that can be one.
std::optional<std::string> lock_file_problem(const std::filesystem::path& path);

// An exclusive lock on a folder itself (flock on its descriptor), held while
// this lives, for a moment's order among the processes that take it (of any
// user: a folder needs no file of anyone's to be locked). The wait for it is
// bounded by `wait`: a process that holds it longer is no reason to stop, so
// held() then says false and the caller goes on without it. A stop asked
// for (stop_signal) ends the wait at once the same way.
class FolderGate {
 public:
  FolderGate(const std::filesystem::path& folder, std::chrono::milliseconds wait);
  FolderGate(const FolderGate&) = delete;
  FolderGate& operator=(const FolderGate&) = delete;
  ~FolderGate();
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The note in the lock file at `path` (LockFile), at most its first 4 KiB;
// empty when there is none or it cannot be read.
std::string lock_note(const std::filesystem::path& path);

// The process that holds a lock (flock) on `path`, a lock file (LockFile)
// or any other, by the system's table of locks, when one does and the table
// tells it. Only for naming a holder: a table that says nothing is no word
// that nobody holds it.
std::optional<pid_t> lock_holder(const std::filesystem::path& path);

}  // namespace app::files
