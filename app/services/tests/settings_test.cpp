#include "services/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "services/lock_file.h"
#include "services/output_file.h"
#include "services/saves_dir.h"
#include "services/tests/system_stand_ins.h"

namespace {

namespace fs = std::filesystem;
using app::settings::Settings;

// Makes every flock fail with `error` while it lives.
struct LocksFail {
  explicit LocksFail(int error) { stand_ins::FLOCK_FAILS.store(error); }
  ~LocksFail() { stand_ins::FLOCK_FAILS.store(0); }
};

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/skorv-settings-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsParse, AcceptsTheRecordAndItsArrayForms) {
  struct Case {
    const char* text;
    std::uint64_t p1, p2;
  };
  const Case cases[] = {
      {"{}", 3, 3},
      {"{\"pad_sensitivity_idx\": [9, 0]}", 9, 0},
      {"  {\"pad_sensitivity_idx\":[1,2]}  \n", 1, 2},
      {"{\"other\": {\"a\": [1, 2]}, \"pad_sensitivity_idx\": [4, 5]}", 4, 5},
      {"[]", 3, 3},
      {"[[2, 1]]", 2, 1},
      {"{\"pad_sensitivity_idx\": [18446744073709551615, 0]}", 18446744073709551615ull, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = app::settings::parse_settings(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->pad_sensitivity_idx[0], c.p1) << c.text;
    EXPECT_EQ(parsed->pad_sensitivity_idx[1], c.p2) << c.text;
  }
}

TEST(SettingsParse, RejectsEverythingElse) {
  const char* cases[] = {
      "",
      "{",
      "{\"pad_sensitivity_idx\": [1, 2, 3]}",
      "{\"pad_sensitivity_idx\": [1]}",
      "{\"pad_sensitivity_idx\": [-1, 2]}",
      "{\"pad_sensitivity_idx\": [1.5, 2]}",
      "{\"pad_sensitivity_idx\": [1.0, 2]}",
      "{\"pad_sensitivity_idx\": [\"1\", 2]}",
      "{\"pad_sensitivity_idx\": [+1, 2]}",
      "{\"pad_sensitivity_idx\": [18446744073709551616, 2]}",
      "{\"pad_sensitivity_idx\": null}",
      "{\"pad_sensitivity_idx\": {\"a\": 1}}",
      "{\"pad_sensitivity_idx\": [1, 2], \"pad_sensitivity_idx\": [3, 4]}",
      "{\"x\": 1, \"x\": 2}",
      "{\"pad_sensitivity_idx\": [1, 2]} x",
      "{} {}",
      "[[1, 2], [3, 4]]",
      "[5]",
      "3",
      "null",
      "\"settings\"",
      "{\"pad_sensitivity_idx\": [1, 2],}",
      "// comment\n{}",
  };
  for (const char* text : cases) {
    const auto parsed = app::settings::parse_settings(text);
    EXPECT_FALSE(parsed.ok()) << text;
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().empty()) << text;
    }
  }
  // The JSON reader would stop at a NUL byte and take what came before.
  for (const std::string& text :
       {std::string("{}\0", 3), std::string("{}\0garbage", 10), std::string("\0{}", 3)}) {
    const auto parsed = app::settings::parse_settings(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "a NUL byte at byte " + std::to_string(text.find('\0') + 1));
  }
}

TEST(SettingsText, IsTheSixLineFileWithoutAFinalLineFeed) {
  Settings s;
  s.pad_sensitivity_idx = {0, 6};
  EXPECT_EQ(app::settings::settings_text(s),
            "{\n  \"pad_sensitivity_idx\": [\n    0,\n    6\n  ]\n}");
  EXPECT_EQ(app::settings::settings_text(Settings{}),
            "{\n  \"pad_sensitivity_idx\": [\n    3,\n    3\n  ]\n}");
  // What we write reads back unchanged.
  for (std::uint64_t a = 0; a <= 6; ++a) {
    s.pad_sensitivity_idx = {a, 6 - a};
    const auto back = app::settings::parse_settings(app::settings::settings_text(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
  }
}

// Captures this process's standard error around one call.
template <class F>
std::string stderr_of(F&& f) {
  std::fflush(stderr);
  char tmpl[] = "/tmp/skorv-settings-err-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  const int saved = ::dup(2);
  ::dup2(fd, 2);
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  const std::string text = read_file(tmpl);
  std::remove(tmpl);
  return text;
}

TEST(SettingsRead, GivesTheLevelsCappedOrTheDefaultsWithOneLine) {
  TempDir dir;
  const fs::path p = dir.path / "settings.json";
  struct Case {
    std::string content;
    std::uint64_t p1, p2;
    const char* line;  // the start of the stderr line after the path, or ""
  };
  const Case cases[] = {
      {"{}", 3, 3, ""},
      {"{\"pad_sensitivity_idx\": [9, 0]}", 6, 0, ""},
      {"{\"pad_sensitivity_idx\": [1, 2, 3]}", 3, 3, " malformed ("},
      {"{\"pad_sensitivity_idx\": [1, 2]} trailing", 3, 3, " malformed ("},
      {"{\"k\": \"\xff\"}", 3, 3, " unreadable ("},
      {std::string(64 * 1024 + 1, ' '), 3, 3, " unreadable ("},
      {std::string(64 * 1024 - 2, ' ') + "{}", 3, 3, ""},
  };
  for (const Case& c : cases) {
    write_file(p, c.content);
    Settings s;
    const std::string err = stderr_of([&] { s = app::settings::read_settings_file(p); });
    EXPECT_EQ(s.pad_sensitivity_idx[0], c.p1) << c.content.substr(0, 40);
    EXPECT_EQ(s.pad_sensitivity_idx[1], c.p2) << c.content.substr(0, 40);
    if (*c.line == '\0') {
      EXPECT_EQ(err, "") << c.content.substr(0, 40);
    } else {
      const std::string head = "settings: " + p.string() + c.line;
      EXPECT_EQ(err.rfind(head, 0), 0u) << err;
      EXPECT_EQ(err.substr(err.size() - 12), "); defaults\n") << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

TEST(SettingsRead, MissingIsSilentAndOddFilesNeverHang) {
  TempDir dir;
  std::string err = stderr_of([&] { app::settings::read_settings_file(dir.path / "none.json"); });
  EXPECT_EQ(err, "");

  const fs::path fifo = dir.path / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Links to a stream: standard output, and a descriptor of a file that
  // holds good settings (what a shell's redirection gives), are never read.
  write_file(dir.path / "log.txt", "{\"pad_sensitivity_idx\": [1, 1]}");
  const int log = ::open((dir.path / "log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(log, 0);
  fs::create_symlink("/dev/stdout", dir.path / "to-stdout.json");
  fs::create_symlink("/proc/self/fd/" + std::to_string(log), dir.path / "to-log.json");
  fs::create_symlink("to-log.json", dir.path / "to-to-log.json");
  fs::create_symlink(fifo, dir.path / "to-fifo.json");
  // Good settings reached through the process file system: through a
  // folder's descriptor, the current folder and the root folder, and a link
  // on the way that leads there.
  write_file(dir.path / "good.json", "{\"pad_sensitivity_idx\": [1, 1]}");
  const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(folder) + "/good.json",
                     dir.path / "to-folder-fd.json");
  fs::create_symlink("/proc/self/cwd" / fs::relative(dir.path / "good.json", fs::current_path()),
                     dir.path / "to-cwd.json");
  fs::create_symlink("/proc/self/root" + (dir.path / "good.json").string(),
                     dir.path / "to-root.json");
  fs::create_symlink("/proc/self/root", dir.path / "root");
  fs::create_symlink("root" + (dir.path / "good.json").string(), dir.path / "to-via-root.json");
  const fs::path paths[] = {fifo,
                            "/dev/zero",
                            dir.path,
                            dir.path / "to-stdout.json",
                            dir.path / "to-log.json",
                            dir.path / "to-to-log.json",
                            dir.path / "to-fifo.json",
                            dir.path / "to-folder-fd.json",
                            dir.path / "to-cwd.json",
                            dir.path / "to-root.json",
                            dir.path / "to-via-root.json"};
  for (const fs::path& p : paths) {
    Settings s;
    err = stderr_of([&] { s = app::settings::read_settings_file(p); });
    EXPECT_EQ(s, Settings{}) << p;
    EXPECT_EQ(err.rfind("settings: " + p.string() + " unreadable (", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(stderr_of([&] { app::settings::read_settings_file(dir.path / "to-cwd.json"); }),
            "settings: " + (dir.path / "to-cwd.json").string() +
                " unreadable (a link through the process file system); defaults\n");
  ::close(folder);
  ::close(log);
}

// A save never writes through a process's descriptor: a settings.json that
// links to standard output (here redirected to a file, as a shell does) or
// to /proc/self/fd/N fails with the writer's text, the file it would have
// replaced stays whole and the link stays.
TEST(SettingsWrite, ALinkThroughADescriptorIsNeverWritten) {
  TempDir dir;
  const fs::path log = dir.path / "log.txt";
  write_file(log, "RESULT: PASS\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    std::string target;
    std::string error = "a link to an open file descriptor";
  };
  const std::string through = "a link through the process file system";
  const Case cases[] = {
      {"/dev/stdout"},
      {"/proc/self/fd/1"},
      {"/proc/self/fd/" + std::to_string(fd)},
      // The log itself, by the folder's descriptor, the current folder and
      // the root folder.
      {"/proc/self/fd/" + std::to_string(folder) + "/log.txt", through},
      {("/proc/self/cwd" / fs::relative(log, fs::current_path())).string(), through},
      {"/proc/self/root" + log.string(), through},
  };
  const fs::path p = dir.path / "settings.json";
  for (const Case& c : cases) {
    fs::remove(p);
    fs::create_symlink(c.target, p);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    const auto written = app::settings::write_settings_file(p, Settings{});
    ::dup2(saved, 1);
    ::close(saved);
    ASSERT_FALSE(written.ok()) << c.target;
    EXPECT_EQ(written.error(), c.error) << c.target;
    EXPECT_EQ(read_file(log), "RESULT: PASS\n") << c.target;
    EXPECT_TRUE(fs::is_symlink(p)) << c.target;
  }
  ::close(folder);
  ::close(fd);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(SettingsWrite, CreatesTheFoldersAndLeavesOnlyTheFile) {
  TempDir dir;
  const fs::path p = dir.path / "a" / "b" / "settings.json";
  Settings s;
  s.pad_sensitivity_idx = {5, 1};
  ASSERT_TRUE(app::settings::write_settings_file(p, s).ok());
  EXPECT_EQ(read_file(p), "{\n  \"pad_sensitivity_idx\": [\n    5,\n    1\n  ]\n}");
  s.pad_sensitivity_idx = {2, 4};
  ASSERT_TRUE(app::settings::write_settings_file(p, s).ok());
  EXPECT_EQ(app::settings::read_settings_file(p), s);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(p.parent_path())) {
    EXPECT_EQ(e.path().filename(), "settings.json");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A failed save never costs the levels already on disk: here the write runs
// out of room half way (as on a full disk), and in a read-only folder.
TEST(SettingsWrite, AFailedSaveLosesNothing) {
  TempDir dir;
  const fs::path p = dir.path / "settings.json";
  Settings old;
  old.pad_sensitivity_idx = {1, 2};
  ASSERT_TRUE(app::settings::write_settings_file(p, old).ok());
  Settings next;
  next.pad_sensitivity_idx = {6, 6};

  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 10;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto full = app::settings::write_settings_file(p, next);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(full.ok());
  EXPECT_FALSE(full.error().empty());
  EXPECT_EQ(app::settings::read_settings_file(p), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // A lock that fails for another reason than a file system without locks.
  {
    const LocksFail fail(ENOMEM);
    const auto unlocked = app::settings::write_settings_file(p, next);
    ASSERT_FALSE(unlocked.ok());
    EXPECT_EQ(unlocked.error(), std::strerror(ENOMEM));
  }
  EXPECT_EQ(app::settings::read_settings_file(p), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  if (::geteuid() == 0) return;  // root writes into read-only folders
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  const auto read_only = app::settings::write_settings_file(p, next);
  fs::permissions(dir.path, fs::perms::owner_all);
  ASSERT_FALSE(read_only.ok());
  EXPECT_EQ(app::settings::read_settings_file(p), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(SettingsWrite, ADirectoryInTheWayFails) {
  TempDir dir;
  fs::create_directories(dir.path / "settings.json");
  EXPECT_FALSE(app::settings::write_settings_file(dir.path / "settings.json", Settings{}).ok());
  // A file where the folder should be.
  write_file(dir.path / "plain", "x");
  EXPECT_FALSE(app::settings::write_settings_file(dir.path / "plain" / "s.json", Settings{}).ok());
}

// A child process stopped between two steps by its input: `first` runs, the
// child tells it is done and waits until the test writes to it (or kills
// it), then `then` runs and its result is the child's exit code.
struct HeldChild {
  pid_t pid = -1;
  int go = -1;

  template <class First, class Then>
  HeldChild(First first, Then then) {
    int ready[2], input[2];
    if (::pipe(ready) != 0 || ::pipe(input) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(input[1]);
      const char byte = first() ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(90);
      char got = 0;
      if (::read(input[0], &got, 1) != 1) ::_exit(91);
      ::_exit(then());
    }
    ::close(ready[1]);
    ::close(input[0]);
    go = input[1];
    char byte = 0;
    // Waits for the child's first step itself, however slow its start.
    if (pid < 0 || ::read(ready[0], &byte, 1) != 1 || byte != 'y') pid = -1;
    ::close(ready[0]);
  }
  // Lets the child take its second step and returns its wait status.
  int release() {
    const char byte = 'g';
    if (::write(go, &byte, 1) != 1) return -1;
    return finish();
  }
  int kill() {
    ::kill(pid, SIGKILL);
    return finish();
  }
  int finish() {
    ::close(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

int temporaries_in(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    n += app::files::is_temporary_name_of(entry.path().filename().string(), "settings.json");
  return n;
}

// A second instance starting while the first one saves never costs the first
// its save, however long the save takes: the start-up clean-up leaves a live
// writer's temporary file alone, and still removes one that a crash (or a
// kill between the write and the rename) left behind.
TEST(SettingsWrite, AStartingInstanceNeverRemovesALiveSave) {
  TempDir dir;
  const fs::path p = dir.path / "settings.json";
  const fs::path crashed =
      dir.path / (".settings.json." + std::string(app::files::TEMPORARY_MARKER) + "AbC123");
  write_file(crashed, "{");
  // A user's own files that only look like temporaries stay, those as long
  // as a temporary's name and ending in six letters or digits too.
  const fs::path users[] = {
      dir.path / ".settings.json.backup", dir.path / ".settings.json.AbC123",
      dir.path / (".settings.json." + std::string(app::files::TEMPORARY_MARKER) + "AbC12!"),
      dir.path / ".settings.json.backup202612", dir.path / ".settings.json.old-copy0001"};
  for (const fs::path& user : {users[3], users[4]})
    ASSERT_EQ(user.filename().string().size(), crashed.filename().string().size()) << user;
  for (const fs::path& user : users) write_file(user, "mine");
  app::settings::read_settings_file(p);
  EXPECT_FALSE(fs::exists(crashed));
  for (const fs::path& user : users) {
    EXPECT_EQ(read_file(user), "mine") << user;
    fs::remove(user);
  }

  for (const bool killed : {false, true}) {
    Settings s;
    s.pad_sensitivity_idx = {killed ? 1u : 6u, 2};
    app::files::TemporaryFile tmp;
    HeldChild writer(
        [&] {
          const std::string text = app::settings::settings_text(s);
          return !app::files::make_temporary(p, false, tmp) &&
                 ::write(tmp.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        },
        [&] { return app::files::move_into_place(tmp, p) ? 1 : 0; });
    ASSERT_GT(writer.pid, 0) << killed;
    // The writer stays between its write and its rename while this instance
    // starts, as long as the test holds it.
    app::settings::read_settings_file(p);
    EXPECT_EQ(temporaries_in(dir.path), 1) << killed;
    const int status = killed ? writer.kill() : writer.release();
    app::settings::read_settings_file(p);
    EXPECT_EQ(temporaries_in(dir.path), 0) << killed;
    if (!killed) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(app::settings::read_settings_file(p).pad_sensitivity_idx[0], 6u) << killed;
  }

  // Saves and start-ups side by side, each as fast as it goes: whatever their
  // interleaving, every save lands.
  constexpr std::uint64_t SAVES = 100;
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int lost = 0;
    for (std::uint64_t i = 0; i < SAVES; ++i) {
      Settings s;
      s.pad_sensitivity_idx = {i % 7, 3};
      if (!app::settings::write_settings_file(p, s).ok()) ++lost;
    }
    ::_exit(std::min(lost, 100));
  }
  int status = 0;
  int starts = 0;
  while (::waitpid(writer, &status, WNOHANG) == 0) {
    app::settings::read_settings_file(p);
    ++starts;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "saves lost while another instance started " << starts << " times";
  EXPECT_EQ(app::settings::read_settings_file(p).pad_sensitivity_idx[0], (SAVES - 1) % 7);
}

// On a file system that keeps no locks every save still lands, its
// temporary written unlocked, and a starting instance's clean-up leaves a
// temporary there alone, since it cannot lock it: a live save's and a
// crashed one's look alike without the lock.
TEST(SettingsWrite, SavesLandWhereFilesCannotBeLocked) {
  for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    TempDir dir;
    const fs::path p = dir.path / "settings.json";
    const fs::path left =
        dir.path / (".settings.json." + std::string(app::files::TEMPORARY_MARKER) + "AbC123");
    write_file(left, "{");
    const LocksFail fail(error);
    Settings s;
    s.pad_sensitivity_idx = {5, 2};
    const auto written = app::settings::write_settings_file(p, s);
    EXPECT_TRUE(written.ok()) << std::strerror(error) << ": " << written.error();
    std::string err;
    Settings back;
    err = stderr_of([&] { back = app::settings::read_settings_file(p); });
    EXPECT_EQ(back, s) << std::strerror(error);
    EXPECT_EQ(err, "") << std::strerror(error);
    EXPECT_EQ(read_file(left), "{") << std::strerror(error);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
        << std::strerror(error);
  }
}

// A save never waits on a lock another process holds in its folder (a take
// recording into the saves folder holds its lock file there for the whole
// take), nor on one held on the folder itself: it lands while the holder is
// still held.
TEST(SettingsWrite, ASaveNeverWaitsForAHeldFolder) {
  TempDir dir;
  const fs::path p = dir.path / "settings.json";
  std::optional<app::files::LockFile> lock;
  HeldChild holder(
      [&] {
        lock.emplace(dir.path / ".take.lock", "");
        const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        return lock->held() && folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0;
      },
      [] { return 0; });
  ASSERT_GT(holder.pid, 0);
  Settings s;
  s.pad_sensitivity_idx = {5, 4};
  EXPECT_TRUE(app::settings::write_settings_file(p, s).ok());
  EXPECT_EQ(app::settings::read_settings_file(p).pad_sensitivity_idx[0], 5u);
  const int status = holder.release();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A settings.json that links to a place that is not there is not followed
// into making that place: the save fails and no folder appears.
TEST(SettingsWrite, ADanglingLinkMakesNoFolders) {
  TempDir dir;
  const fs::path saves = dir.path / "saves";
  fs::create_directories(saves);
  const fs::path p = saves / "settings.json";
  struct Case {
    fs::path target;   // where the link points, relative to the saves folder or absolute
    fs::path missing;  // what must still be missing afterwards
  };
  const Case cases[] = {
      {dir.path / "gone" / "deep" / "settings.json", dir.path / "gone"},
      {fs::path("..") / "gone2" / "settings.json", dir.path / "gone2"},
  };
  for (const Case& c : cases) {
    fs::remove(p);
    fs::create_symlink(c.target, p);
    EXPECT_FALSE(app::settings::write_settings_file(p, Settings{}).ok()) << c.target;
    EXPECT_FALSE(fs::exists(c.missing)) << c.target;
    EXPECT_TRUE(fs::is_symlink(p)) << c.target;
  }
  // A saves folder whose own name is a dangling link is not made either.
  const fs::path linked = dir.path / "linked-saves";
  fs::create_symlink(dir.path / "elsewhere", linked);
  EXPECT_FALSE(app::settings::write_settings_file(linked / "settings.json", Settings{}).ok());
  EXPECT_FALSE(fs::exists(dir.path / "elsewhere"));
}

// The whole cycle through the process-wide levels, with the saves folder moved
// into a temporary folder.
TEST(SettingsProcess, NothingIsWrittenBeforeTheReadAndEveryChangeAfterIt) {
  TempDir dir;
  ::setenv("SKORV_RACER_ASSETS", dir.path.c_str(), 1);
  const fs::path file = dir.path / "saves" / "settings.json";
  EXPECT_EQ(app::settings_path(), file);

  app::SETTINGS_LOADED.store(false);
  app::PAD_SENSITIVITY[0].store(5);
  app::persist_settings();
  EXPECT_FALSE(fs::exists(file));

  app::load_settings();  // missing: defaults, loaded
  EXPECT_TRUE(app::SETTINGS_LOADED.load());
  EXPECT_EQ(app::PAD_SENSITIVITY[0].load(), 3u);
  EXPECT_EQ(app::PAD_SENSITIVITY[1].load(), 3u);

  app::PAD_SENSITIVITY[0].store(4);
  app::persist_settings();
  EXPECT_EQ(read_file(file), "{\n  \"pad_sensitivity_idx\": [\n    4,\n    3\n  ]\n}");

  app::PAD_SENSITIVITY[0].store(0);
  app::PAD_SENSITIVITY[1].store(0);
  app::load_settings();
  EXPECT_EQ(app::PAD_SENSITIVITY[0].load(), 4u);
  EXPECT_EQ(app::PAD_SENSITIVITY[1].load(), 3u);

  // A save whose lock fails for another reason than a file system without
  // locks: one line, the file on disk stays.
  app::PAD_SENSITIVITY[0].store(2);
  {
    const LocksFail fail(ENOMEM);
    const std::string line = stderr_of([] { app::persist_settings(); });
    EXPECT_EQ(line, "settings: save failed (" + std::string(std::strerror(ENOMEM)) + ")\n");
  }
  EXPECT_EQ(read_file(file), "{\n  \"pad_sensitivity_idx\": [\n    4,\n    3\n  ]\n}");
  app::PAD_SENSITIVITY[0].store(4);

  // A save that cannot happen: one line, the levels stay.
  fs::remove(file);
  fs::remove(dir.path / "saves");
  write_file(dir.path / "saves", "not a folder");
  const std::string err = stderr_of([] { app::persist_settings(); });
  EXPECT_EQ(err.rfind("settings: save failed (", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(app::PAD_SENSITIVITY[0].load(), 4u);

  app::SETTINGS_LOADED.store(false);
  ::unsetenv("SKORV_RACER_ASSETS");
}

TEST(SavesDir, FirstMatchWins) {
  TempDir bundle;
  fs::create_directories(bundle.path / "Contents" / "MacOS");
  fs::create_directories(bundle.path / "Contents" / "Resources");
  const fs::path in_bundle = bundle.path / "Contents" / "MacOS" / "skorv-racer";

  using L = app::resources::SavesLookup;
  auto lookup = [&](std::optional<std::string> assets, std::optional<std::string> home,
                    std::optional<std::string> xdg, std::optional<fs::path> exe) {
    L l;
    l.assets = std::move(assets);
    l.home = std::move(home);
    l.xdg_data_home = std::move(xdg);
    l.exe = std::move(exe);
    l.temp_dir = "/tmp";
    l.build_saves = "/src/saves";
    return l;
  };
  struct Case {
    L l;
    fs::path want;
  };
  const Case cases[] = {
      {lookup("/a", "/h", "/x", in_bundle), "/a/saves"},
      {lookup("rel", std::nullopt, std::nullopt, std::nullopt), "rel/saves"},
      {lookup("", "/h", std::nullopt, in_bundle),
       "/h/Library/Application Support/Skorv Racer/saves"},
      {lookup(std::nullopt, std::nullopt, "/x", in_bundle), "/tmp/Skorv Racer/saves"},
      {lookup(std::nullopt, "", std::nullopt, in_bundle), "/tmp/Skorv Racer/saves"},
      {lookup(std::nullopt, "rel", std::nullopt, in_bundle), "/tmp/Skorv Racer/saves"},
      {lookup(std::nullopt, "/h", "/x", "/usr/bin/skorv-racer"), "/x/skorv-racer/saves"},
      {lookup("", "/h", "", "/usr/bin/skorv-racer"), "/h/.local/share/skorv-racer/saves"},
      {lookup(std::nullopt, "/h", "relative", std::nullopt), "/h/.local/share/skorv-racer/saves"},
      {lookup(std::nullopt, "", "", std::nullopt), "/src/saves"},
      {lookup(std::nullopt, "relative", std::nullopt, std::nullopt), "/src/saves"},
      {lookup(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "/src/saves"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::resources::saves_dir_from(c.l), c.want);
}

}  // namespace
