// Outputs written beside their names and renamed into place: any name the
// file system takes can be written, whatever its length, and no temporary
// file is left behind.
// One file, as the cases share the folders, the link targets and the
// system's stand-ins (system_stand_ins.h).
#include "services/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "services/lock_file.h"
#include "services/stop_signal.h"
#include "services/tests/lock_plants.h"
#include "services/tests/system_stand_ins.h"

// Named, since a unity build puts this file beside others' helpers.
namespace output_file_tests {

namespace fs = std::filesystem;
using app::files::LINK_NOT_REGULAR;
using app::files::LINK_THROUGH_PROCESSES;
using app::files::LINK_TO_DESCRIPTOR;

struct Folder {
  fs::path path;
  Folder() {
    char tmpl[] = "/tmp/skorv-output-file-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What links lead to in the link tests: a file, a FIFO, and a descriptor
// of the file open in this process (/proc/self/fd/N).
// What links lead to through the process file system: the file by the
// folder's descriptor, the current folder and the root folder.
struct LinkTargets {
  Folder dir;
  int fd = -1;
  int folder_fd = -1;
  std::string descriptor;
  std::string by_folder_fd, by_cwd, by_root;
  LinkTargets() {
    std::ofstream(dir.path / "file") << "keep me";
    ::mkfifo((dir.path / "fifo").c_str(), 0600);
    fd = ::open((dir.path / "file").c_str(), O_RDONLY | O_CLOEXEC);
    folder_fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    descriptor = "/proc/self/fd/" + std::to_string(fd);
    by_folder_fd = "/proc/self/fd/" + std::to_string(folder_fd) + "/file";
    by_cwd = ("/proc/self/cwd" / fs::relative(dir.path / "file", fs::current_path())).string();
    by_root = "/proc/self/root" + (dir.path / "file").string();
  }
  ~LinkTargets() {
    ::close(fd);
    ::close(folder_fd);
  }
};

// Names at and around the length where ".{name}.~skorvXXXXXX" stops fitting
// NAME_MAX, up to the longest name there is, and one past it.
TEST(OutputFile, EveryNameThatFitsCanBeWritten) {
  constexpr std::size_t whole = NAME_MAX - 1 - app::files::TEMPORARY_TAIL_BYTES;
  for (const std::size_t length : {std::size_t{5}, whole - 1, whole, whole + 1, whole + 2,
                                   std::size_t{NAME_MAX}, std::size_t{NAME_MAX + 1}}) {
    Folder dir;
    const std::string name = std::string(length - 4, 'n') + ".png";
    const fs::path file = dir.path / name;
    const auto error = app::files::replace_file(file, std::string_view("pixels"));
    if (length > NAME_MAX) {
      EXPECT_EQ(error, std::string(std::strerror(ENAMETOOLONG))) << length;
      EXPECT_EQ(dir.entries(), 0u) << length;
      continue;
    }
    EXPECT_EQ(error, std::nullopt) << length;
    EXPECT_EQ(read_file(file), "pixels") << length;
    EXPECT_EQ(dir.entries(), 1u) << length;

    // A program's temporary file keeps the extension, which picks its format,
    // and is known as a temporary name of its target when made for one.
    for (const bool keep_extension : {false, true}) {
      app::files::TemporaryFile made;
      ASSERT_EQ(app::files::make_temporary(file, keep_extension, made), std::nullopt) << length;
      ::close(made.fd);
      const std::string temporary = made.path.filename().string();
      EXPECT_LE(temporary.size(), std::size_t{NAME_MAX}) << length;
      EXPECT_EQ(temporary.front(), '.') << length;
      EXPECT_EQ(made.path.parent_path(), dir.path) << length;
      EXPECT_EQ(temporary.ends_with(".png"), keep_extension) << temporary;
      EXPECT_EQ(app::files::is_temporary_name_of(temporary, name), !keep_extension) << temporary;
      EXPECT_EQ(app::files::is_temporary_name_of(temporary, name, true), keep_extension)
          << temporary;
      EXPECT_FALSE(app::files::is_temporary_name_of(temporary, "m" + name.substr(1))) << temporary;
      fs::remove(made.path);
    }
  }
}

// Only names that carry the marker are temporaries of a file: a user's own
// ".settings.json.backup" or ".settings.json.AbC123" is not, nor a marked
// name whose random part is not letters and digits.
TEST(OutputFile, TemporaryNamesCarryTheMarker) {
  const std::string marked =
      "." + std::string("settings.json.") + std::string(app::files::TEMPORARY_MARKER);
  struct Case {
    std::string name;
    bool keep_extension;
    bool temporary;
  };
  const Case cases[] = {
      {marked + "Ab12Cd", false, true},        {".settings.json.backup", false, false},
      {".settings.json.AbC123", false, false}, {marked + "Ab12C!", false, false},
      {marked + "Ab12C", false, false},        {marked + "Ab12Cd.json", true, true},
      {marked + "Ab12Cd.png", true, false},    {".settings.json.Ab12Cd.json", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::files::is_temporary_name_of(c.name, "settings.json", c.keep_extension),
              c.temporary)
        << c.name;
  // The clean-up removes a marked leftover and keeps the user's files.
  Folder dir;
  for (const Case& c : cases) std::ofstream(dir.path / c.name) << "x";
  app::files::remove_temporaries_of(dir.path, "settings.json", false);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(dir.path / c.name), c.keep_extension || !c.temporary) << c.name;
}

// A link at an output's name is replaced when it leads to a regular file or
// nowhere; one that leads to a stream, a device or a folder, or through a
// process's descriptor whatever that is (so /dev/stdout even when standard
// output is a file), is refused and stays.
TEST(OutputFile, ALinkIsReplacedOnlyWhenItLeadsToAFile) {
  const LinkTargets targets;
  const Folder& dir = targets.dir;
  const std::string& descriptor = targets.descriptor;
  struct Case {
    const char* name;
    std::string target;
    std::optional<std::string_view> problem;
  };
  const Case cases[] = {
      {"to-file", "file", std::nullopt},
      {"to-nothing", "missing", std::nullopt},
      {"to-fifo", "fifo", LINK_NOT_REGULAR},
      {"to-device", "/dev/null", LINK_NOT_REGULAR},
      {"to-folder", ".", LINK_NOT_REGULAR},
      {"to-descriptor", descriptor, LINK_TO_DESCRIPTOR},
      {"to-link-to-descriptor", "to-descriptor", LINK_TO_DESCRIPTOR},
      {"to-stdout", "/dev/stdout", LINK_TO_DESCRIPTOR},
      {"through-folder-fd", targets.by_folder_fd, LINK_THROUGH_PROCESSES},
      {"through-cwd", targets.by_cwd, LINK_THROUGH_PROCESSES},
      {"through-root", targets.by_root, LINK_THROUGH_PROCESSES},
  };
  for (const Case& c : cases) fs::create_symlink(c.target, dir.path / c.name);
  for (const Case& c : cases) {
    const fs::path link = dir.path / c.name;
    const auto problem = app::files::replace_file(link, std::string_view("new"));
    EXPECT_EQ(problem, c.problem ? std::optional<std::string>(*c.problem) : std::nullopt) << c.name;
    EXPECT_EQ(fs::is_symlink(link), c.problem.has_value()) << c.name;
  }
  EXPECT_EQ(app::files::output_problem(descriptor), std::string(LINK_TO_DESCRIPTOR));
  EXPECT_EQ(read_file(dir.path / "file"), "keep me");
}

// Only a missing name is made by the write: a name that cannot be looked
// up for any other reason is refused with the system's text before anything
// is written.
TEST(OutputFile, OnlyAMissingNameIsMadeByTheWrite) {
  Folder dir;
  std::ofstream(dir.path / "plain") << "x";
  fs::create_symlink("loop", dir.path / "loop");
  fs::create_directories(dir.path / "closed");
  fs::permissions(dir.path / "closed", fs::perms::none);
  fs::path deep = dir.path;
  while (deep.native().size() < PATH_MAX) deep /= std::string(200, 'd');
  struct Case {
    fs::path name;
    std::optional<int> error;  // the errno whose text refuses it
  };
  const Case cases[] = {
      {dir.path / "missing.png", std::nullopt},
      {dir.path / std::string(NAME_MAX, 'n'), std::nullopt},
      {dir.path / std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
      // Too long for any file system even where its folder is still missing.
      {dir.path / "missing" / std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
      {dir.path / std::string(NAME_MAX + 1, 'n') / "x.png", ENAMETOOLONG},
      {deep, ENAMETOOLONG},  // every part fits, the whole does not
      {dir.path / "plain" / "x.png", ENOTDIR},
      {dir.path / "loop" / "x.png", ELOOP},
      // Root looks into any folder.
      {dir.path / "closed" / "x.png", ::geteuid() == 0 ? std::nullopt : std::optional(EACCES)},
  };
  for (const Case& c : cases) {
    const auto problem = app::files::output_problem(c.name);
    EXPECT_EQ(problem, c.error ? std::optional<std::string>(std::strerror(*c.error)) : std::nullopt)
        << c.name;
    if (c.error) {
      EXPECT_EQ(app::files::replace_file(c.name, std::string_view("x")), problem) << c.name;
    }
  }
  fs::permissions(dir.path / "closed", fs::perms::owner_all);
  EXPECT_EQ(dir.entries(), 3u);
}

// A writer that keeps links follows them hop by hop with the output rules
// at every hop: a hop through a process's descriptor or an end that is no
// regular file is refused, however long the chain before it.
TEST(OutputFile, FollowingLinksKeepsTheRulesAtEveryHop) {
  const LinkTargets at;
  const fs::path& dir = at.dir.path;
  const std::string through(app::files::LINK_THROUGH_PROCESSES);
  struct Case {
    const char* name;
    std::string target;  // empty: the name is not a link
    fs::path end;        // relative to the folder
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"file", "", "file", std::nullopt},
      {"missing", "", "missing", std::nullopt},
      {"fifo", "", "fifo", std::string(app::files::NOT_REGULAR)},
      {"to-file", "file", "file", std::nullopt},
      {"to-to-file", "to-file", "file", std::nullopt},
      {"to-nothing", "gone", "gone", std::nullopt},
      {"to-fifo", "to-to-fifo-end", "fifo", std::string(LINK_NOT_REGULAR)},
      {"to-to-fifo-end", "fifo", "fifo", std::string(LINK_NOT_REGULAR)},
      {"to-folder", ".", ".", std::string(LINK_NOT_REGULAR)},
      {"to-descriptor", at.descriptor, at.descriptor, std::string(LINK_TO_DESCRIPTOR)},
      {"to-stdout", "/dev/stdout", "", std::string(LINK_TO_DESCRIPTOR)},
      {"to-to-stdout", "to-stdout", "", std::string(LINK_TO_DESCRIPTOR)},
      {"loop", "loop", "loop", std::string(std::strerror(ELOOP))},
      // Through the process file system, at the first hop or after others,
      // or by a link on the way that leads there.
      {"through-folder-fd", at.by_folder_fd, at.by_folder_fd, through},
      {"through-cwd", at.by_cwd, at.by_cwd, through},
      {"through-root", at.by_root, at.by_root, through},
      {"to-through-root", "through-root", at.by_root, through},
      {"proc-root", "/proc/self/root", "", std::string(LINK_TO_DESCRIPTOR)},
      {"via-proc-root", "proc-root" + (dir / "file").string(), "", through},
      {"to-proc-missing", "/proc/self/cwd/missing", "/proc/self/cwd/missing", through},
  };
  for (const Case& c : cases)
    if (!c.target.empty()) fs::create_symlink(c.target, dir / c.name);
  for (const Case& c : cases) {
    const app::files::LinkEnd end = app::files::follow_links(dir / c.name);
    EXPECT_EQ(end.problem, c.problem) << c.name;
    if (!c.end.empty()) {
      EXPECT_EQ(end.path, c.end.is_absolute() ? c.end : dir / c.end) << c.name;
    }
  }
  EXPECT_EQ(read_file(dir / "file"), "keep me");
}

// A lock file's holder is told by the system's table of locks and its note
// by the file, which all may read and only its owner write; a second locker
// is turned away while it is held, and the file is gone once it is not.
TEST(OutputFile, ALockFileTellsItsHolder) {
  Folder dir;
  const fs::path path = dir.path / ".lock";
  EXPECT_EQ(app::files::lock_holder(path), std::nullopt);
  {
    const app::files::LockFile lock(path, "1234\nv.mp4");
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(app::files::lock_holder(path), ::getpid());
    EXPECT_EQ(app::files::lock_note(path), "1234\nv.mp4");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    const app::files::LockFile second(path, "");
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    EXPECT_EQ(app::files::lock_note(path), "1234\nv.mp4");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(app::files::lock_holder(path), std::nullopt);
  // Nothing but the lock file was ever made there.
  EXPECT_EQ(dir.entries(), 0u);
}

// Whatever was planted at a lock file's name, the lock file is never
// another file: a name that cannot be one is refused, saying what it is,
// and stays as it was (a file it links to byte for byte); a file of this
// user's that nobody holds, whatever process its note names, is an earlier
// lock whose holder is gone, and is replaced by a fresh one, gone again on
// release. No temporary is left either way.
TEST(OutputFile, ALockFileIsNeverAPlantedFile) {
  Folder dir;
  const fs::path path = dir.path / ".skorv-take.lock";
  const fs::path victim = dir.path / "victim.txt";
  const std::string kept = "the user's own words\n";
  for (const lock_plants::Row& c : lock_plants::rows()) {
    if (c.root_only && ::geteuid() != 0) continue;  // making another user's file needs root
    fs::remove_all(path);
    std::ofstream(victim) << kept;
    ASSERT_TRUE(lock_plants::plant(c.plant, path, victim)) << c.name;
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.name;
    // A plain file planted there is kept open, so that what it holds
    // afterwards is known even once its name is gone.
    const int planted =
        S_ISREG(before.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    std::string planted_text;
    if (planted >= 0) {
      char buf[256];
      const ssize_t n = ::pread(planted, buf, sizeof buf, 0);
      planted_text.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    {
      const app::files::LockFile lock(path, "99\nnew.mp4");
      if (c.refusal.empty()) {
        ASSERT_TRUE(lock.held()) << c.name;
        struct stat now {};
        ASSERT_EQ(::lstat(path.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, before.st_ino) << c.name << ": the old file is still the lock";
        EXPECT_EQ(now.st_nlink, 1u) << c.name;
        EXPECT_EQ(app::files::lock_note(path), "99\nnew.mp4") << c.name;
        EXPECT_EQ(app::files::lock_holder(path), ::getpid()) << c.name;
      } else {
        EXPECT_FALSE(lock.held()) << c.name;
        EXPECT_EQ(lock.error(), EPERM) << c.name;
        EXPECT_EQ(lock.refusal(), c.refusal) << c.name;
      }
    }
    if (planted >= 0) {
      char buf[256];
      const ssize_t n = ::pread(planted, buf, sizeof buf, 0);
      EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), planted_text)
          << c.name << ": the planted file was written";
      ::close(planted);
    }
    EXPECT_EQ(read_file(victim), kept) << c.name;
    struct stat after {};
    const bool left = ::lstat(path.c_str(), &after) == 0;
    EXPECT_EQ(left, !c.refusal.empty()) << c.name;
    if (left) {
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
      EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    }
    for (const auto& entry : fs::directory_iterator(dir.path))
      EXPECT_FALSE(app::files::is_temporary_name_of(entry.path().filename().string(),
                                                    path.filename().string()))
          << c.name << ": " << entry.path();
  }
}

}  // namespace output_file_tests

namespace output_file_tests {

// On a file system that keeps no locks a lock file cannot be had: the
// system's reason is told, and the file made for it is gone.
TEST(OutputFile, ALockFileThatCannotBeLockedIsRemoved) {
  Folder dir;
  for (const int error : {ENOLCK, EIO}) {
    stand_ins::FLOCK_FAILS.store(error);
    const app::files::LockFile lock(dir.path / ".lock", "1\nv.mp4");
    stand_ins::FLOCK_FAILS.store(0);
    EXPECT_FALSE(lock.held()) << std::strerror(error);
    EXPECT_EQ(lock.error(), error);
    EXPECT_EQ(dir.entries(), 0u) << std::strerror(error);
  }
}

// The stand-ins' hook and failures, undone however the test ends.
struct StandIns {
  ~StandIns() {
    stand_ins::AFTER = nullptr;
    stand_ins::BEFORE_LSTAT = nullptr;
    stand_ins::UNLINK_FAILS_AT.clear();
    stand_ins::UNLINK_ERROR = 0;
  }
};

// A plain file of this user's at `path` that nobody holds, as a take killed
// on the way leaves its lock file; its descriptor, kept open so that its
// inode is never handed to another file while the test looks.
int plant_stale(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0 && ::write(fd, "2147483646\nm.mp4", 16) != 16) return -1;
  return fd;
}

ino_t inode_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inode_at(const fs::path& path) {
  struct stat st {};
  return ::syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
             ? st.st_ino
             : 0;
}

// An earlier lock file whose removal fails for any reason but being gone
// already (an immutable file, a read-only mount, a folder whose mode
// changed) ends the claim with that reason at once, never tried again for
// ever; gone already, it is replaced.
TEST(OutputFile, ALockFileThatCannotBeReplacedEndsTheClaim) {
  Folder dir;
  const fs::path path = dir.path / ".lock";
  const StandIns undo;
  for (const int error : {EPERM, EACCES, EROFS, EBUSY, EIO, ENOENT}) {
    fs::remove(path);
    const int stale = plant_stale(path);
    ASSERT_GE(stale, 0);
    stand_ins::UNLINK_FAILS_AT = path.string();
    stand_ins::UNLINK_ERROR = error;
    const app::files::LockFile lock(path, "1\nv.mp4");
    stand_ins::UNLINK_FAILS_AT.clear();
    if (error == ENOENT) {
      EXPECT_TRUE(lock.held());
      EXPECT_NE(inode_at(path), inode_of(stale));
    } else {
      EXPECT_FALSE(lock.held()) << std::strerror(error);
      EXPECT_EQ(lock.error(), error) << std::strerror(error);
      EXPECT_EQ(lock.refusal(), "") << std::strerror(error);
      EXPECT_EQ(inode_at(path), inode_of(stale)) << std::strerror(error);
    }
    ::close(stale);
  }
}

// The name a locker works on changes under it at the worst moments, made
// to happen there by the stand-ins: a link or another's file put where it
// found nothing, just before its exclusive creation; a held lock, a link or
// another stale lock put in place of the stale lock it has just locked,
// just before its check that the name still leads there; a fresh held lock
// put there just as that check inside the removal looks; a hard link to the
// stale lock added as it takes its lock. It never takes
// another file for its own, never removes what it did not lock, and a name
// that keeps changing ends its claim past a bound.
TEST(OutputFile, ALockFileSwappedDuringItsClaimIsNeverTaken) {
  Folder dir;
  const fs::path path = dir.path / ".lock";
  const fs::path victim = dir.path / "victim.txt";
  const std::string kept = "the user's own words\n";
  const StandIns undo;
  enum class When { NothingFound, StaleLocked, RemovalLooks, EveryLock };
  enum class Swap { HardLink, Link, HeldLock, Stale, AddedLink };
  struct Case {
    const char* name;
    When when;
    Swap swap;
    int error;            // 0: held
    std::string refusal;  // with EPERM or EBUSY
  };
  const Case cases[] = {
      {"a hard link to the user's file before the creation", When::NothingFound, Swap::HardLink,
       EPERM, "has more than one link"},
      {"a link to the user's file before the creation", When::NothingFound, Swap::Link, EPERM,
       "is a link"},
      {"a held lock in place of the stale one", When::StaleLocked, Swap::HeldLock, EWOULDBLOCK, ""},
      {"a link in place of the stale one", When::StaleLocked, Swap::Link, EPERM, "is a link"},
      {"another stale lock in place of the stale one", When::StaleLocked, Swap::Stale, 0, ""},
      {"a fresh held lock as the removal looks", When::RemovalLooks, Swap::HeldLock, EWOULDBLOCK,
       ""},
      {"a hard link added to the stale one as it is locked", When::StaleLocked, Swap::AddedLink,
       EPERM, "has more than one link"},
      {"a fresh stale lock at every lock", When::EveryLock, Swap::Stale, EBUSY,
       std::string(app::files::KEPT_CHANGING)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    std::ofstream(victim, std::ios::trunc) << kept;
    std::vector<int> kept_open;  // every file put there, so no inode comes back
    const int first_stale = c.when == When::NothingFound ? -1 : plant_stale(path);
    if (first_stale >= 0) kept_open.push_back(first_stale);
    int held = -1;
    ino_t swapped_in = 0;
    int swaps = 0;
    bool stale_locked = false;
    const fs::path added = dir.path / "added";
    fs::remove(added);
    const auto swap = [&] {
      ++swaps;
      if (c.swap == Swap::AddedLink) {
        ASSERT_EQ(::link(path.c_str(), added.c_str()), 0);
        swapped_in = inode_at(path);
        return;
      }
      ::syscall(SYS_unlinkat, AT_FDCWD, path.c_str(), 0);
      switch (c.swap) {
        case Swap::HardLink:
          ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
          break;
        case Swap::Link:
          ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
          break;
        case Swap::HeldLock:
          held = plant_stale(path);
          ASSERT_EQ(::syscall(SYS_flock, held, LOCK_EX | LOCK_NB), 0);
          kept_open.push_back(held);
          break;
        case Swap::Stale:
          kept_open.push_back(plant_stale(path));
          break;
        case Swap::AddedLink:
          break;
      }
      swapped_in = inode_at(path);
    };
    stand_ins::AFTER = [&](const stand_ins::Call& call) {
      const bool once = swaps == 0 || c.when == When::EveryLock;
      if (!once) return;
      if (c.when == When::NothingFound) {
        if (std::string_view(call.name) == "lstat" && call.result != 0 && call.path == path) swap();
        return;
      }
      // A lock just taken on the file at the name, by the locker.
      if (std::string_view(call.name) != "flock" || call.result != 0) return;
      struct stat st {};
      if (::fstat(call.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != inode_at(path)) return;
      if (c.when == When::RemovalLooks)
        stale_locked = true;
      else
        swap();
    };
    // The next look at the name once the stale lock is locked is the
    // removal's own.
    stand_ins::BEFORE_LSTAT = [&](const char* at) {
      if (stale_locked && swaps == 0 && at == path) swap();
    };
    std::optional<app::files::LockFile> lock;
    lock.emplace(path, "99\nnew.mp4");
    stand_ins::AFTER = nullptr;
    stand_ins::BEFORE_LSTAT = nullptr;
    EXPECT_GE(swaps, 1);
    if (c.error == 0) {
      EXPECT_TRUE(lock->held());
      EXPECT_NE(inode_at(path), swapped_in);
      EXPECT_EQ(app::files::lock_note(path), "99\nnew.mp4");
    } else {
      EXPECT_FALSE(lock->held());
      EXPECT_EQ(lock->error(), c.error) << std::strerror(lock->error());
      EXPECT_EQ(lock->refusal(), c.refusal);
      // What was put there last stays, untouched.
      EXPECT_EQ(inode_at(path), swapped_in);
    }
    if (c.when == When::EveryLock) {
      EXPECT_GT(swaps, 2);
    }
    lock.reset();
    fs::remove(added);
    EXPECT_EQ(read_file(victim), kept);
    for (const int fd : kept_open) {
      char buf[64];
      const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "2147483646\nm.mp4")
          << "a file put there was written";
      ::close(fd);
    }
  }
}

// An earlier lock file of this user's that this user may not open (mode
// 000) is replaced when nobody holds it, and refused as held when a live
// locker does (it opened it before the mode was taken away), its inode
// unchanged, whatever the system's table of locks shows: the table itself,
// none, or one that hides the holder (as a process in a pid namespace of
// its own sees it). Run as a user the permission bits bind: root reads any
// file.
TEST(OutputFile, AnOwnLockFileThatCannotBeOpenedIsReplacedUnlessHeld) {
  Folder dir;
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path.c_str(), user, user), 0);
  }
  const fs::path path = dir.path / ".lock";
  using stand_ins::LockTable;
  struct Case {
    const char* name;
    bool held;
    LockTable table;
  };
  const Case cases[] = {
      {"nobody holds it", false, LockTable::AsIs},
      {"held", true, LockTable::AsIs},
      {"held, the table unreadable", true, LockTable::Unreadable},
      {"held, the table hiding its holder", true, LockTable::Hidden},
      {"nobody holds it, the table unreadable", false, LockTable::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::geteuid() == 0 &&
          (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0))
        ::_exit(10);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) ::_exit(11);
      if (c.held && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(12);
      if (::fchmod(fd, 0) != 0) ::_exit(13);
      if (::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0) ::_exit(14);  // the bits must bind
      const ino_t before = inode_of(fd);
      int code = 0;
      {
        stand_ins::LOCK_TABLE.store(c.table);
        const app::files::LockFile lock(path, "1\nv.mp4");
        stand_ins::LOCK_TABLE.store(LockTable::AsIs);
        if (c.held) {
          if (lock.held() || lock.error() != EWOULDBLOCK) code = 20 + lock.error();
          if (inode_at(path) != before) code = 15;
        } else {
          if (!lock.held()) code = 20 + lock.error();
          if (inode_at(path) == before) code = 16;
        }
      }
      ::close(fd);
      ::syscall(SYS_unlinkat, AT_FDCWD, path.c_str(), 0);
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 14) GTEST_SKIP() << "this user reads a file of mode 000";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "15: a held one was removed; codes above 20 are 20 + the lock's error";
  }
}

// A take waiting its turn at a folder another holds stops waiting when a
// stop is asked for, long before its wait of a few seconds is up (well
// under a second, by the child's own clock), without the folder; and gets
// the folder as soon as it is free. (In a child of its own: the stop note
// is the process's.) A gate deaf to the stop fails here once its wait is
// up, not as a hang.
TEST(FolderGate, AStopEndsTheWaitAtAHeldFolder) {
  const Folder dir;
  const int held = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    app::catch_stop_signals();
    ::raise(SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    const app::files::FolderGate gate(dir.path, std::chrono::seconds(4));
    const bool prompt = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    ::_exit(gate.held() ? 2 : app::stop_signal() != SIGTERM ? 3 : !prompt ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: it took the held folder; 3: no stop noted; 4: it waited its whole turn";
  ::close(held);
  const app::files::FolderGate free_gate(dir.path, std::chrono::minutes(10));
  EXPECT_TRUE(free_gate.held());
}

}  // namespace output_file_tests
