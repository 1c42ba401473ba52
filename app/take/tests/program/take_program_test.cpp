// Takes as a user records them: the built program from the menu launch in a
// window (a virtual X server, the software driver with validation), fed by
// fake encoders that are small scripts in the test's own folder. A take
// never calls a broken or missing video a PASS, never waits on its encoder
// for good, and never writes through a link planted in its folders.
// One file for all of them: every case drives the one built program through
// the same fixture, fake encoders, second user and X server helpers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/tests/run_program.h"
#include "render/png.h"
#include "services/tests/lock_plants.h"

// Last: Xlib's macros (None, Bool, Status) would rename names after it.
#include "shell/tests/program/x_server.h"

namespace {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::read_file;
using program_test::run_program;

const std::string DASH = "\xE2\x80\x94";

struct Folder {
  fs::path path;
  Folder() {
    char tmpl[] = "/tmp/skorv-take-program-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string file(const std::string& name, const std::string& text) const {
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
  // A fake encoder: a shell script; "$last" is the video's path.
  std::string encoder(const std::string& name, const std::string& body) const {
    const std::string p = file(name, "#!/bin/sh\nfor last; do :; done\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
};

// One tile cache for the whole binary: the first menu renders the tiles.
const fs::path& art_cache() {
  static const Folder dir;
  return dir.path;
}

class TakeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
  }
  // The environment of a take: `encoder` empty means none to be found.
  std::vector<std::string> env(const std::string& encoder) const {
    std::vector<std::string> e = {"VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                  "SKORV_VALIDATION=1",
                                  "SKORV_RACER_ASSETS=" + (dir.path / "assets").string(),
                                  "XDG_CACHE_HOME=" + art_cache().string(),
                                  "SKORV_MSAA=1",
                                  "SKORV_LIVE_TRACE",
                                  "SKORV_RACER_FULLSCREEN",
                                  "PATH=/nonexistent"};
    e.push_back(encoder.empty() ? "SKORV_RACER_FFMPEG" : "SKORV_RACER_FFMPEG=" + encoder);
    return e;
  }
  std::vector<std::string> take_args(const std::string& script, const std::string& size,
                                     const std::string& fps = "4",
                                     const std::string& out = "out/m.mp4") const {
    return {
        "--take", dir.file("s.take", script), "--take-out", out, "--take-size", size, "--take-fps",
        fps};
  }
  Folder dir;
};

// The verdict of a take: status 1 and a FAIL line naming every loss, or
// status 0 and the PASS line.
void expect_verdict(const ProgramRun& run, int status, const std::string& what) {
  EXPECT_EQ(run.status, status) << what << "\n" << run.err;
  EXPECT_EQ(run.err.find("gpu validation:"), std::string::npos) << run.err;
  if (status == 0) {
    EXPECT_EQ(run.out.rfind("RESULT: PASS " + DASH + " take out/m.mp4 " + DASH + " ", 0), 0u)
        << what << "\n"
        << run.out << run.err;
  } else {
    EXPECT_EQ(run.out.find("RESULT: PASS"), std::string::npos) << what;
    EXPECT_NE(run.err.find("RESULT: FAIL " + DASH + " "), std::string::npos) << what << run.err;
  }
}

// The files a take leaves in out/ that are the encoder's temporary names.
std::vector<std::string> temporary_files(const fs::path& out) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".m.mp4.", 0) == 0)
      names.push_back(it->path().filename().string());
  return names;
}

// A program started with its standard output and error going to files of
// their own, judged once it ends (run_program, in two steps).
struct StartedRun {
  pid_t pid = -1;
  program_test::CaptureFiles capture;
  StartedRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& cwd) {
    if (capture.ok())
      pid = program_test::start_program(args, env, cwd, capture.out_fd, capture.err_fd);
    capture.close_descriptors();
  }
  // Waits for its end: the run as run_program gives it.
  ProgramRun finish() {
    ProgramRun run;
    if (pid > 0) run.status = program_test::wait_program(pid);
    pid = -1;
    capture.finish(run);
    return run;
  }
};

// Whether the process `pid` has ended (gone, or a zombie nobody reaped yet).
// Waits for `pid`, a process another one has killed (not this test's child),
// to end: on its exit itself (a pidfd turns readable then, reaped or not),
// however long a busy machine keeps it from the CPU. The bound is only for
// a process nobody killed, which would sleep on for minutes.
bool killed_process_ends(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd end{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&end, 1, 120'000)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return ready > 0;
}

// Encoders that lie, fail quietly, get stuck or leave children, and files
// planted where the take writes: the take ends, in bounded time, with the
// loss said and status 1, or passes when nothing was lost. The video is
// moved into place only from an encoder that ended cleanly, so a link at its
// name is replaced and an old video is never taken for the new one; an
// earlier take's PNG frames never stay among a new take's. An encoder that
// changes its file does so before it reads: once its input ends, all that is
// left to it within the finish's deadline is its own exit.
TEST_F(TakeProgram, EncodersAndPlantedFilesGetTheirVerdict) {
  struct Case {
    const char* name;
    std::string body;  // empty: no encoder, PNG frames
    std::string size;
    int status;
    std::vector<std::string> err_has;
    std::function<void()> plant = [] {};
    std::function<void()> check = [] {};
    std::string script = "";
    std::string fps = "4";
    std::string out_name = "out/m.mp4";
    bool refused_first = false;   // refused before the take is armed
    bool waits_deadline = false;  // waits out one of the take's deadlines
  };
  // The out folder and the video of the folder the case at hand runs in.
  fs::path out;
  fs::path video;
  const auto in_folder = [&](const fs::path& root) {
    out = root / "out";
    video = out / "m.mp4";
  };
  in_folder(dir.path);
  const std::string victim = (dir.path / "victim.txt").string();
  const std::string said = "take: video out/m.mp4 ";
  const std::string trailer = "Error writing trailer of out/m.mp4: No space left on device";
  const std::string pid_file = (dir.path / "child.pid").string();
  const auto plant_stale = [&] { dir.file("out/m.mp4", "a video of an earlier take"); };
  const auto stale_kept = [&] {
    EXPECT_EQ(read_file(video.string()), "a video of an earlier take");
  };
  const auto no_video = [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(video))); };
  const auto link_kept = [&] { EXPECT_TRUE(fs::is_symlink(video)); };
  const std::string refused = "RESULT: FAIL " + DASH + " take output out/m.mp4: a link to ";
  const auto nothing_written = [&] { EXPECT_FALSE(fs::exists(out)); };
  const std::string too_long = "out/" + std::string(252, 'n') + ".mp4";
  // A take folder 3,850 bytes deep, where a shot name of the longest length
  // (251 bytes) makes a whole path past PATH_MAX.
  std::string deep = "out";
  while (deep.size() + 201 <= 3850) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(3850 - deep.size() - 1, 'd');
  const std::string longest_shot(251, 's');
  const fs::path mine = dir.path / "mine";
  const auto link_folder = [&](const char* name) {
    return [&, name] {
      fs::create_directories(mine);
      fs::create_directories(out);
      fs::create_symlink(mine, out / name);
    };
  };
  const auto mine_empty = [&] { EXPECT_TRUE(fs::is_empty(mine)); };
  const Case cases[] = {
      // Names that can never be written are refused before the take starts.
      {"a video name too long for the file system",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {"RESULT: FAIL " + DASH + " take output " + too_long + ": File name too long\n"},
       [] {},
       nothing_written,
       "",
       "4",
       too_long},
      {"a shot name that is no file name",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {"RESULT: FAIL " + DASH +
        " take: line 2: \"shot a/b\" (a shot name must not contain '/')\n"},
       [] {},
       nothing_written,
       "mark m\nshot a/b\n"},
      {"a shot whose whole path is too long",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {"RESULT: FAIL " + DASH + " take shot " + deep + "/shots/" + longest_shot +
        ".png: File name too long\n"},
       [] {},
       nothing_written,
       "mark m\nshot " + longest_shot + "\n",
       "4",
       deep + "/m.mp4",
       true},
      // The take's own folders are refused when they are links, even to a
      // folder of the user's own, before the take is armed.
      {"a shots folder that is a link",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {"RESULT: FAIL " + DASH + " take folder out/shots: the folder is a link\n"},
       link_folder("shots"),
       mine_empty,
       "shot s\n",
       "4",
       "out/m.mp4",
       true},
      {"a PNG frames folder that is a link",
       "",
       "64x64",
       1,
       {"RESULT: FAIL " + DASH + " take folder out/m.frames: the folder is a link\n"},
       link_folder("m.frames"),
       mine_empty,
       "shot s\n",
       "4",
       "out/m.mp4",
       true},
      {"a script that begins with a byte-order mark",
       "/bin/cat > \"$last\"",
       "64x64",
       0,
       {"take: mark m at 0.00 s (frame 0)\n"},
       [] {},
       [&] { EXPECT_EQ(read_file((out / "marks.json").string()), "{\n  \"m\": 0.0\n}"); },
       "\xEF\xBB\xBFmark m\n"},
      // A link to a stream is how a user names a place that is no file: the
      // take is refused before it starts, and the link stays.
      {"a link at the video's name to standard output",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {refused + "an open file descriptor\n"},
       [&] {
         fs::create_directories(out);
         fs::create_symlink("/proc/self/fd/1", video);
       },
       link_kept},
      {"a link at the video's name to a FIFO",
       "/bin/cat > \"$last\"",
       "64x64",
       1,
       {refused + "something that is not a regular file\n"},
       [&] {
         fs::create_directories(out);
         ::mkfifo((dir.path / "fifo").c_str(), 0600);
         fs::create_symlink(dir.path / "fifo", video);
       },
       link_kept},
      // At 0 fps the take ends on its first tick: the shot and the mark it
      // never reached are losses, never dropped in silence.
      {"0 fps",
       "",
       "64x64",
       1,
       {"take: shot s failed: the take ended before its frame was written\n",
        "take: mark m lost: the take ended before its frame\n",
        "shot failed; mark lost; no frame written\n"},
       [] {},
       [] {},
       "shot s\nmark m\n",
       "0"},
      {"honest, over a link at the video's name",
       "/bin/cat > \"$last\"",
       "64x64",
       0,
       {"take: encoding 64x64 @ 4 fps"},
       [&] {
         fs::create_directories(out);
         fs::create_symlink(victim, video);
       },
       [&] {
         EXPECT_FALSE(fs::is_symlink(video));
         EXPECT_EQ(fs::file_size(video), 4u * 64 * 64 * 4);  // four whole frames
       }},
      {"removes its file, an old video there",
       "/bin/rm \"$last\"; /bin/cat > /dev/null",
       "64x64",
       1,
       {said + "is missing\n"},
       plant_stale,
       stale_kept},
      {"writes nothing, an old video there",
       "/bin/cat > /dev/null",
       "64x64",
       1,
       {said + "is empty\n"},
       plant_stale,
       stale_kept},
      {"writes a folder",
       "/bin/rm \"$last\"; /bin/mkdir \"$last\"; /bin/cat > /dev/null",
       "64x64",
       1,
       {said + "is not a regular file\n"},
       [] {},
       no_video},
      {"leaves a link",
       "/bin/rm \"$last\"; /bin/ln -s " + victim + " \"$last\"; /bin/cat > /dev/null",
       "64x64",
       1,
       {said + "is not a regular file\n"},
       plant_stale,
       stale_kept},
      {"a full disk, exit 0",
       "/bin/cat > \"$last\"; echo '" + trailer + "' >&2",
       "64x64",
       1,
       {"take: encoder: " + trailer + "\n", "encoder error output"},
       [] {},
       no_video},
      // A frame larger than the pipe, taken 4 KiB every 3 s.
      {"trickles",
       "while /bin/dd bs=4096 count=1 of=/dev/null 2>/dev/null; do /bin/sleep 3; done",
       "256x256",
       1,
       {"take: encoder stuck " + DASH + " frame 0 did not go through in 5 s; stopped\n",
        "frame lost with the encoder stopped"},
       [] {},
       no_video,
       "",
       "4",
       "out/m.mp4",
       false,
       true},
      {"reads all, never ends",
       "/bin/cat > \"$last\"; exec /bin/sleep 1000",
       "64x64",
       1,
       {"take: encoder did not finish within 10 s " + DASH + " killed\n"},
       [] {},
       no_video,
       "",
       "4",
       "out/m.mp4",
       false,
       true},
      {"a wrapper whose child would outlive it",
       "/bin/sleep 600 & echo $! > " + pid_file + "; /bin/cat > \"$last\"",
       "64x64",
       0,
       {},
       [] {},
       [&] {
         const pid_t child = std::atoi(read_file(pid_file).c_str());
         ASSERT_GT(child, 0);
         // A killed process still has to be given the CPU to die: on a busy
         // machine that may come a while after the game's exit.
         const bool ended = killed_process_ends(child);
         EXPECT_TRUE(ended) << "the wrapper's sleep outlived the take";
         if (!ended) ::kill(child, SIGKILL);
       }},
      {"PNG frames over an earlier, longer take's and a killed take's temporary frame",
       "",
       "64x64",
       0,
       {"take: no ffmpeg found"},
       [&] {
         for (const char* name : {"frame_00002.png", "frame_00007.png", "frame_123456.png",
                                  "frame_1.png", "notes.txt", ".frame_00009.png.~skorvAb12Cd",
                                  ".frame_00008.png.Ab12Cd", ".notes.txt.~skorvAb12Cd"})
           dir.file(std::string("out/m.frames/") + name, "old");
       },
       [&] {
         std::vector<std::string> names;
         for (const auto& entry : fs::directory_iterator(out / "m.frames"))
           names.push_back(entry.path().filename().string());
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<std::string>{
                              ".frame_00008.png.Ab12Cd", ".notes.txt.~skorvAb12Cd",
                              "frame_00000.png", "frame_00001.png", "frame_00002.png",
                              "frame_00003.png", "frame_1.png", "notes.txt"}));
         EXPECT_TRUE(render_gpu::headless::load_png_rgba(out / "m.frames/frame_00002.png").ok());
       }},
  };
  // Plants what the case needs in `root` and starts its take there.
  const auto start = [&](const Case& c, const Folder& root) {
    in_folder(root.path);
    fs::remove_all(out);
    root.file("victim.txt", "keep me");
    c.plant();
    const std::string encoder = c.body.empty() ? "" : root.encoder("enc.sh", c.body);
    std::vector<std::string> args = take_args(c.script, c.size, c.fps, c.out_name);
    args[1] = root.file("s.take", c.script);
    return StartedRun(args, env(encoder), root.path.string());
  };
  const auto judge = [&](const Case& c, const fs::path& root, const ProgramRun& run) {
    in_folder(root);
    expect_verdict(run, c.status, c.name);
    if (c.refused_first) {
      EXPECT_EQ(run.err.find("take: armed"), std::string::npos) << c.name << "\n" << run.err;
    }
    for (const std::string& line : c.err_has)
      EXPECT_NE(run.err.find(line), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(read_file((root / "victim.txt").string()), "keep me") << c.name;
    EXPECT_EQ(temporary_files(out), std::vector<std::string>{}) << c.name;
    c.check();
  };
  // The cases that wait out a deadline of the take (a frame that does not
  // go through, an encoder that does not end) start first, each in a folder
  // of its own, and wait while the others run: the test waits on each one's
  // end, not on each deadline in turn.
  std::vector<std::pair<const Case*, std::unique_ptr<Folder>>> waiting;
  std::vector<StartedRun> waiting_runs;
  for (const Case& c : cases) {
    if (!c.waits_deadline) continue;
    waiting.emplace_back(&c, std::make_unique<Folder>());
    waiting_runs.push_back(start(c, *waiting.back().second));
  }
  for (const Case& c : cases)
    if (!c.waits_deadline) judge(c, dir.path, start(c, dir).finish());
  for (std::size_t i = 0; i < waiting.size(); ++i)
    judge(*waiting[i].first, waiting[i].second->path, waiting_runs[i].finish());
}

// A path `length` bytes long below the test's folder: "deep/" and parts of
// at most 200 bytes.
std::string deep_path(std::size_t length, char fill) {
  std::string path = "deep";
  while (path.size() + 201 < length) path += "/" + std::string(200, fill);
  return path + "/" + std::string(length - path.size() - 1, fill);
}

// Makes the folders of `rel`, a path below `root` longer than the test could
// name whole, one part at a time.
bool make_deep_folders(const fs::path& root, const std::string& rel) {
  int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 0;
  while (at >= 0 && from < rel.size()) {
    const std::size_t end = std::min(rel.find('/', from), rel.size());
    const std::string part = rel.substr(from, end - from);
    from = end + 1;
    ::mkdirat(at, part.c_str(), 0755);
    const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
  }
  if (at < 0) return false;
  ::close(at);
  return true;
}

// Whether the system makes a file at `rel`, a path below `root`, as the
// program started in `root` would name it.
bool system_makes(const fs::path& root, const std::string& rel) {
  const int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::openat(at, rel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlinkat(at, rel.c_str(), 0);
  }
  ::close(at);
  return fd >= 0;
}

// The names below `rel` (a folder below `root`), sorted.
std::vector<std::string> deep_names(const fs::path& root, const std::string& rel) {
  std::vector<std::string> names;
  const int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::openat(at, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::close(at);
  if (fd < 0) return {"(unreadable)"};
  for (const auto& entry : fs::directory_iterator("/proc/self/fd/" + std::to_string(fd)))
    names.push_back(entry.path().filename().string());
  ::close(fd);
  std::sort(names.begin(), names.end());
  return names;
}

// Folders so deep that the longest name a take's writer makes there (the
// video's temporary, marks.json's, a PNG frame's) ends just inside or just
// outside the path limit: the take is refused before it is armed, with one
// line and nothing written, exactly when the system would refuse that
// write; otherwise it records whole.
TEST_F(TakeProgram, EveryPathATakeWritesIsMeasuredFirst) {
  const std::string encoder = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  // Found, but no program the system can start: the take writes PNG frames.
  const std::string cannot_start = dir.file("unstartable.sh", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod(cannot_start.c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool png;             // no encoder that starts: PNG frames
    std::string video;    // the output's name in the deep folder
    std::string longest;  // the name the case is about, below the deep folder
    std::string refusal;  // the start of the FAIL text, after "RESULT: FAIL — "
    bool found = false;   // with PNG frames: an encoder is found that cannot start
  };
  const Case cases[] = {
      {"the video's temporary", false, "video.mp4", ".video.mp4.~skorvAbCdEf.mp4", "take output "},
      {"marks.json's temporary", false, "m.mp4", ".marks.json.~skorvAbCdEf", "take marks "},
      {"a PNG frame's temporary", true, "m.mp4", "m.frames/.frame_00003.png.~skorvAbCdEf",
       "take frame "},
      {"a PNG frame's temporary, the encoder unable to start", true, "m.mp4",
       "m.frames/.frame_00003.png.~skorvAbCdEf", "take frame ", true},
  };
  struct Started {
    const Case* c;
    std::string folder;
    bool fits;
    std::unique_ptr<StartedRun> run;
  };
  std::vector<Started> started;
  char fill = 'a';
  for (const Case& c : cases) {
    for (const std::size_t whole : {std::size_t{PATH_MAX - 1}, std::size_t{PATH_MAX}}) {
      const std::string folder = deep_path(whole - 1 - c.longest.size(), fill++);
      ASSERT_TRUE(
          make_deep_folders(dir.path, folder + "/" + fs::path(c.longest).parent_path().string()));
      const bool fits = system_makes(dir.path, folder + "/" + c.longest);
      EXPECT_EQ(fits, whole < PATH_MAX) << c.name;
      std::vector<std::string> args = take_args("mark m\n", "64x64", "4", folder + "/" + c.video);
      started.push_back(
          {&c, folder, fits,
           std::make_unique<StartedRun>(args, env(c.found ? cannot_start : (c.png ? "" : encoder)),
                                        dir.path.string())});
    }
  }
  for (Started& s : started) {
    const Case& c = *s.c;
    const ProgramRun run = s.run->finish();
    const std::string what = std::string(c.name) + (s.fits ? ", just inside" : ", just outside");
    if (s.fits) {
      EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
      EXPECT_NE(run.out.find("RESULT: PASS"), std::string::npos) << what << "\n" << run.err;
      std::vector<std::string> want = {"marks.json", c.png ? "m.frames" : c.video};
      std::sort(want.begin(), want.end());
      EXPECT_EQ(deep_names(dir.path, s.folder), want) << what;
      if (c.png) {
        EXPECT_EQ(deep_names(dir.path, s.folder + "/m.frames"),
                  (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "frame_00002.png",
                                            "frame_00003.png"}))
            << what;
      }
      if (c.found) {
        EXPECT_NE(run.err.find("take: ffmpeg spawn failed (Permission denied) " + DASH +
                               " writing PNG frames\n"),
                  std::string::npos)
            << what << "\n"
            << run.err;
      }
      continue;
    }
    EXPECT_EQ(run.status, 1) << what << "\n" << run.err;
    EXPECT_EQ(run.err.find("take: armed"), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("RESULT: FAIL " + DASH + " " + c.refusal + s.folder + "/", 0), 0u)
        << what << "\n"
        << run.err;
    EXPECT_NE(run.err.find(": File name too long\n"), std::string::npos) << what << "\n" << run.err;
    // The frames folder was made by the test, to ask the system.
    EXPECT_EQ(deep_names(dir.path, s.folder),
              c.png ? std::vector<std::string>{"m.frames"} : std::vector<std::string>{})
        << what;
    if (c.png) {
      EXPECT_EQ(deep_names(dir.path, s.folder + "/m.frames"), std::vector<std::string>{}) << what;
    }
  }
  // The deep folders are removed by a program that walks them part by part.
  const pid_t rm =
      program_test::spawn_with({"/bin/rm", "-rf", "deep"}, {}, -1, -1, dir.path.string());
  ASSERT_GT(rm, 0);
  EXPECT_EQ(program_test::wait_program(rm), 0);
}

// Sizes the device or the encoder cannot take are refused before any mode
// is built, in the usual take size form; PNG frames take an odd size.
TEST_F(TakeProgram, SizesThatCannotBeRecordedAreRefusedFirst) {
  const std::string honest = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  struct Case {
    std::string size;
    std::string encoder;
    int status;
    std::string err_has;
  };
  const std::string fail = "RESULT: FAIL " + DASH + " take size ";
  const Case cases[] = {
      {"12000x12000", honest, 1,
       fail + "12000x12000 needs a read-back of 577536000 bytes, above this GPU's buffer limit "},
      {"65x64", honest, 1, fail + "65x64 has an odd side; the video encoder needs even sides\n"},
      {"64x63", honest, 1, fail + "64x63 has an odd side"},
      {"65x63", "", 0, "take: no ffmpeg found"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "out");
    const ProgramRun run = run_program(take_args("", c.size), env(c.encoder), dir.path.string());
    expect_verdict(run, c.status, c.size);
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << c.size << "\n" << run.err;
    if (c.status == 1) {
      // Refused before the first frame: nothing was started or written.
      EXPECT_EQ(run.err.find("take: encoding"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(dir.path / "out"));
    }
  }
  EXPECT_TRUE(fs::exists(dir.path / "out/m.frames/frame_00003.png"));
}

// Links planted where the take writes (its frames, shots, marks and the live
// trace) are replaced or refused, never followed; a shot taken twice says
// so; the settings read clears this user's leftovers and calls a NUL byte
// malformed.
TEST_F(TakeProgram, PlantedLinksAreNeverFollowed) {
  const std::vector<std::string> planted = {"out/m.frames/frame_00000.png", "out/shots/a.png",
                                            "out/marks.json", "trace.jsonl"};
  for (std::size_t i = 0; i < planted.size(); ++i) {
    const std::string victim = dir.file("victim" + std::to_string(i), "keep me");
    fs::create_directories((dir.path / planted[i]).parent_path());
    fs::create_symlink(victim, dir.path / planted[i]);
  }
  const std::string leftover = dir.file("assets/saves/.settings.json.~skorvAb12Cd", "half");
  // A user's files that only look like temporaries stay, those as long as
  // one and ending in six letters or digits too.
  const std::string backup = dir.file("assets/saves/.settings.json.backup", "mine");
  const std::string dated = dir.file("assets/saves/.settings.json.backup202612", "mine");
  const std::string copy = dir.file("assets/saves/.settings.json.old-copy0001", "mine");
  dir.file("assets/saves/settings.json", std::string("{}\0{\"x\": 1}", 11));
  std::vector<std::string> e = env("");
  e.push_back("SKORV_LIVE_TRACE=" + (dir.path / "trace.jsonl").string());
  const ProgramRun run =
      run_program(take_args("shot a\nwait 500\nshot a\n", "64x64"), e, dir.path.string());
  expect_verdict(run, 0, "links");
  for (std::size_t i = 0; i < planted.size(); ++i)
    EXPECT_EQ(read_file((dir.path / ("victim" + std::to_string(i))).string()), "keep me")
        << planted[i];
  for (const char* written : {"out/m.frames/frame_00000.png", "out/shots/a.png"}) {
    EXPECT_FALSE(fs::is_symlink(dir.path / written)) << written;
    EXPECT_TRUE(render_gpu::headless::load_png_rgba(dir.path / written).ok()) << written;
  }
  EXPECT_EQ(read_file((dir.path / "out/marks.json").string()), "{}");
  // The trace refused the link and stayed off.
  EXPECT_TRUE(fs::is_symlink(dir.path / "trace.jsonl"));
  EXPECT_NE(run.err.find("take: shot out/shots/a.png\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("take: shot out/shots/a.png replaced\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("settings: " + (dir.path / "assets/saves/settings.json").string() +
                         " malformed (a NUL byte at byte 3); defaults\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(leftover));
  for (const std::string& mine : {backup, dated, copy}) {
    EXPECT_EQ(read_file(mine), "mine") << mine;
  }
}

// A folder of another user's among the take's folders (the video's, the PNG
// frames', the shots', or the one a missing folder would be made in) is
// refused once, before the take starts: one FAIL line, no window, nothing
// at all written there (needs root to make).
TEST_F(TakeProgram, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  struct Case {
    const char* folder;  // given to another user
    bool encoder;
    std::string out;
    std::string line;  // the whole of standard error
  };
  const std::string fail = "RESULT: FAIL " + DASH + " take folder ";
  const std::string owned = ": the folder belongs to another user\n";
  const Case cases[] = {
      {"out", true, "out/m.mp4", fail + "out" + owned},
      {"out/m.frames", false, "out/m.mp4", fail + "out/m.frames" + owned},
      {"out/shots", true, "out/m.mp4", fail + "out/shots" + owned},
      {"out", true, "out/new/m.mp4", fail + "out/new: cannot be made in out" + owned},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "out");
    fs::create_directories(dir.path / c.folder);
    ASSERT_EQ(::chown((dir.path / c.folder).c_str(), 65534, 65534), 0);
    const std::string encoder = c.encoder ? dir.encoder("enc.sh", "/bin/cat > \"$last\"") : "";
    const ProgramRun run = run_program(take_args("shot s\nmark m\n", "64x64", "4", c.out),
                                       env(encoder), dir.path.string());
    EXPECT_EQ(run.status, 1) << c.out;
    EXPECT_EQ(run.err, c.line) << c.out;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(dir.path / c.folder)) << c.folder;
  }
}

// Whatever is planted at the take's lock file, the take never writes it: a
// name that cannot be the user's lock file refuses the take before it is
// armed with the line that names it and says what it is, and stays as it
// was (a file it links to byte for byte); an earlier lock file nobody holds,
// whatever process its note names, keeps no take out and is gone with the
// take that replaced it.
TEST_F(TakeProgram, APlantedLockFileIsNamedAndNeverWritten) {
  const fs::path out = dir.path / "out";
  const std::string name = ".skorv-take." + std::to_string(::geteuid()) + ".lock";
  const fs::path lock = out / name;
  const fs::path victim = dir.path / "victim.txt";
  const std::string kept = "the user's own words\n";
  const std::string encoder = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  for (const lock_plants::Row& c : lock_plants::rows()) {
    if (c.root_only && ::geteuid() != 0) continue;  // another user's file needs root
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(victim) << kept;
    ASSERT_TRUE(lock_plants::plant(c.plant, lock, victim)) << c.name;
    struct stat before {};
    ASSERT_EQ(::lstat(lock.c_str(), &before), 0) << c.name;
    const ProgramRun run =
        run_program(take_args("mark m\n", "64x64"), env(encoder), dir.path.string());
    EXPECT_EQ(read_file(victim.string()), kept) << c.name;
    if (c.refusal.empty()) {
      expect_verdict(run, 0, c.name);
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << c.name;
      EXPECT_EQ(read_file((out / "marks.json").string()), "{\n  \"m\": 0.0\n}") << c.name;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, "RESULT: FAIL " + DASH + " take folder out: the lock file out/" + name +
                           " " + c.refusal + "\n")
        << c.name;
    struct stat after {};
    ASSERT_EQ(::lstat(lock.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name}) << c.name;
  }
}

// A folder shared by all that is another user's (as /tmp is for anyone but
// root: sticky, writable by all) takes the video straight in; a marks.json
// another user left there is theirs, and refuses the take before it starts
// (needs root to make).
TEST_F(TakeProgram, ASharedFolderTakesTheVideoButNotAnotherUsersMarks) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const fs::path out = dir.path / "out";
  fs::create_directories(out);
  ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
  const std::string encoder = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  const ProgramRun run =
      run_program(take_args("mark m\n", "64x64"), env(encoder), dir.path.string());
  expect_verdict(run, 0, "a shared folder");
  EXPECT_EQ(fs::file_size(out / "m.mp4"), 4u * 64 * 64 * 4);
  EXPECT_EQ(read_file((out / "marks.json").string()), "{\n  \"m\": 0.0\n}");

  ASSERT_EQ(::chown((out / "marks.json").c_str(), 65534, 65534), 0);
  fs::remove(out / "m.mp4");
  const ProgramRun theirs =
      run_program(take_args("mark m\n", "64x64"), env(encoder), dir.path.string());
  EXPECT_EQ(theirs.status, 1);
  EXPECT_EQ(theirs.err, "RESULT: FAIL " + DASH +
                            " take marks out/marks.json: the name belongs to another user\n");
  EXPECT_FALSE(fs::exists(out / "m.mp4"));
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& err_path, int out_fd);

// A take no test outlives: its last event most of a day into its own clock,
// at the highest frame rate, so it ends only when the test closes it,
// however fast frames come.
const std::string ENDLESS_SCRIPT = "wait 86000000\nmark end\n";
const std::string ENDLESS_FPS = "1000";

// Starts the program as user `uid` (and its group), with standard output
// to /dev/null and standard error into `err_path`, as a second user on the
// machine would run it.
pid_t spawn_as(uid_t uid, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& cwd, const std::string& err_path) {
  std::vector<std::string> argv_text = {program_test::program_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const program_test::ExecVectors exec(std::move(argv_text), env);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0 || ::chdir(cwd.c_str()) != 0)
      ::_exit(127);
    program_test::default_signals_in_child();
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  ::close(null);
  ::close(err);
  return pid;
}

// What a second user's take needs of its own, made in `theirs` and owned by
// `uid`: a home, a runtime folder, a tile cache and assets; the environment
// that points there, or nothing when the folders cannot be given to it.
std::vector<std::string> second_user_env(const fs::path& theirs, uid_t uid) {
  for (const char* sub : {"", "home", "run", "cache", "assets"}) {
    fs::create_directories(theirs / sub);
    if (::chown((theirs / sub).c_str(), uid, uid) != 0) return {};
  }
  if (::chmod((theirs / "run").c_str(), 0700) != 0) return {};
  return {"HOME=" + (theirs / "home").string(), "XDG_RUNTIME_DIR=" + (theirs / "run").string(),
          "XDG_CACHE_HOME=" + (theirs / "cache").string(),
          "SKORV_RACER_ASSETS=" + (theirs / "assets").string()};
}

// An earlier lock file of the user's own whose mode was taken away (000),
// which the user can then neither open nor lock, and which nobody holds:
// the take replaces it and records whole, and no lock file stays (run as a
// user the mode binds, 65534 when the test runs as root).
TEST_F(TakeProgram, AnOwnLockFileOfNoModeIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "a take of a user bound by the mode needs root to start";
  constexpr uid_t USER = 65534;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const std::vector<std::string> user_env = second_user_env(dir.path / "theirs", USER);
  ASSERT_FALSE(user_env.empty());
  const fs::path mine = dir.path / "mine";
  fs::create_directories(mine);
  ASSERT_EQ(::chown(mine.c_str(), USER, USER), 0);
  const fs::path lock = mine / (".skorv-take." + std::to_string(USER) + ".lock");
  dir.file("mine/" + lock.filename().string(), "2147483646\nm.mp4");
  ASSERT_EQ(::chown(lock.c_str(), USER, USER), 0);
  ASSERT_EQ(::chmod(lock.c_str(), 0), 0);
  std::vector<std::string> e = env(dir.encoder("enc.sh", "/bin/cat > \"$last\""));
  e.insert(e.end(), user_env.begin(), user_env.end());
  const std::string err = (dir.path / "theirs/err.txt").string();
  program_test::Child take(
      spawn_as(USER, take_args("mark m\n", "16x16", "4", "mine/m.mp4"), e, dir.path.string(), err));
  ASSERT_GT(take.pid, 0);
  EXPECT_EQ(take.wait_exit(std::chrono::seconds(120)), 0) << read_file(err);
  const std::string text = read_file(err);
  EXPECT_EQ(text.find("RESULT: FAIL"), std::string::npos) << text;
  EXPECT_EQ(fs::file_size(mine / "m.mp4"), 4u * 16 * 16 * 4) << text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << text;
}

// Two users' takes into one folder shared by all (sticky and writable by
// all, as /tmp is), the second started while the first runs, in either
// order: the second is refused before it is armed with the line that names
// the first, and writes nothing. The first is held by its script, whose
// last event lies most of a day into the take, so it is live whenever the
// second starts; closed by its window after, it is cut short clean with
// its shot and the frames it made (needs root, to run a take as a second
// user).
TEST_F(TakeProgram, TwoUsersTakesInASharedFolderAreOneAtATime) {
  if (::geteuid() != 0) GTEST_SKIP() << "a take of a second user needs root";
  constexpr uid_t OTHER = 65534;
  // The second user looks in through the test's folder and has a home,
  // saves, a runtime folder and a tile cache of its own.
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const fs::path out = dir.path / "out";
  fs::create_directories(out);
  ASSERT_EQ(::chmod(out.c_str(), 01777), 0);
  const fs::path theirs = dir.path / "theirs";
  const std::vector<std::string> their_env = second_user_env(theirs, OTHER);
  ASSERT_FALSE(their_env.empty());
  const std::string encoder = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  const auto env_of = [&](bool other) {
    std::vector<std::string> e = env(encoder);
    if (other) e.insert(e.end(), their_env.begin(), their_env.end());
    return e;
  };
  const std::string first_script = dir.file("first.take", "mark m\nshot s\n" + ENDLESS_SCRIPT);
  program_test::XServer x;
  ASSERT_NE(x.display, nullptr);
  const std::string second_script = dir.file("second.take", "mark b\nshot t\n");
  for (const bool other_first : {true, false}) {
    SCOPED_TRACE(other_first ? "the second user's take first" : "root's take first");
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    const std::vector<std::string> first_args = {
        "--take",      first_script, "--take-out", "out/first.mp4",
        "--take-size", "16x16",      "--take-fps", "4"};
    const std::string first_err = (theirs / "first-err.txt").string();
    program_test::Child first(
        other_first ? spawn_as(OTHER, first_args, env_of(true), dir.path.string(), first_err)
                    : spawn(first_args, env_of(false), dir.path.string(), first_err, -1));
    ASSERT_GT(first.pid, 0);
    // Its claim is made before the encoder starts, and its shot is saved
    // with its first frame; from then on nothing changes in the folder's
    // own list while it runs.
    std::optional<Window> window;
    ASSERT_TRUE(program_test::wait_until(
        [&] {
          if (!window) window = x.window_of(first.pid);
          return first.reap() ||
                 (window &&
                  read_file(first_err).find("take: shot out/shots/s.png\n") != std::string::npos);
        },
        std::chrono::seconds(120)))
        << read_file(first_err);
    ASSERT_FALSE(first.status) << read_file(first_err);
    const std::vector<std::string> before = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(out))
        names.push_back(entry.path().filename());
      std::sort(names.begin(), names.end());
      return names;
    }();

    const std::vector<std::string> second_args = {
        "--take",      second_script, "--take-out", "out/second.mp4",
        "--take-size", "16x16",       "--take-fps", "4"};
    const std::string second_err = (theirs / "second-err.txt").string();
    program_test::Child second(
        other_first ? spawn(second_args, env_of(false), dir.path.string(), second_err, -1)
                    : spawn_as(OTHER, second_args, env_of(true), dir.path.string(), second_err));
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(120)), 1) << read_file(second_err);
    const std::string refused = read_file(second_err);
    EXPECT_NE(refused.find("RESULT: FAIL " + DASH +
                           " take folder out is in use by the take out/first.mp4\n"),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("take: armed"), std::string::npos) << refused;
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(out)) after.push_back(entry.path().filename());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << refused;

    x.close(*window);
    XSync(x.display, False);
    EXPECT_EQ(first.wait_exit(std::chrono::seconds(120)), 0) << read_file(first_err);
    const std::string text = read_file(first_err);
    EXPECT_EQ(text.find("RESULT: FAIL"), std::string::npos) << text;
    EXPECT_TRUE(render_gpu::headless::load_png_rgba(out / "shots/s.png").ok()) << text;
    EXPECT_FALSE(fs::exists(out / "marks.json"));
    const std::string cut = "take: cut short at frame ";
    const std::size_t at = text.find(cut);
    ASSERT_NE(at, std::string::npos) << text;
    const std::uintmax_t frames = std::strtoull(text.c_str() + at + cut.size(), nullptr, 10);
    EXPECT_GT(frames, 0u) << text;
    EXPECT_EQ(fs::file_size(out / "first.mp4"), frames * 16 * 16 * 4);
    EXPECT_FALSE(fs::exists(out / "second.mp4"));
    EXPECT_FALSE(fs::exists(out / "shots/t.png"));
  }
}

// An earlier take's marks beside the output, which a take cut short must
// not leave beside its own video.
void plant_old_marks(const Folder& dir) {
  dir.file("out/marks.json", "{\n  \"old\": 0.3\n}");
}

// A take cut short (the script quits from the title) keeps status 0 unless
// something was lost on the way; it writes no marks, and leaves none of an
// earlier take's.
TEST_F(TakeProgram, ACutShortTakeFailsOnlyWithALoss) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"honest encoder", "/bin/cat > \"$last\"", 0},
      {"encoder gone", "exit 3", 1},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "out");
    plant_old_marks(dir);
    const std::string encoder = dir.encoder("enc.sh", c.body);
    const ProgramRun run =
        run_program(take_args("wait 500\npress up\npress enter\nwait 5000\n", "256x256"),
                    env(encoder), dir.path.string());
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_FALSE(fs::exists(dir.path / "out/marks.json")) << c.name;
    EXPECT_NE(run.err.find("take: cut short at frame "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("RESULT: PASS"), std::string::npos);
    if (c.status == 1) {
      EXPECT_NE(run.err.find("RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " cut short; "),
                std::string::npos)
          << run.err;
    }
  }
}

// Starts the program with standard error to a fresh file and standard
// output to `out_fd` (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& err_path, int out_fd) {
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = program_test::start_program(args, env, cwd, out_fd, err_fd);
  ::close(err_fd);
  return pid;
}

// A close while the game waits on the encoder: by the window's close
// button, the window loop sees it at once, but the frame in hand still goes
// through whole before the encoder's input closes (a torn frame is a broken
// video), within the stall deadline; cut short at frame 1, the take is
// clean. By SIGTERM the take stops where it is and fails as stopped, its
// video dropped. Either way an earlier take's marks are gone.
TEST_F(TakeProgram, ACloseFinishesTheFrameInHand) {
  // The gate: a FIFO the encoder reads to its end before its standard
  // input, so that it is up and waiting before the frame is written and
  // takes the frame the moment the test closes the gate, with no start of a
  // process in between to race the stall deadline.
  const fs::path gate = dir.path / "gate";
  struct Case {
    const char* name;
    bool terminate;  // else the window's close button
    std::string body;
    std::string size;  // a frame larger than the pipe
    int status;
    std::string err_has;
  };
  const Case cases[] = {
      {"SIGTERM, an encoder that never reads", true, "exec /bin/sleep 1000", "256x256", 1,
       "RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by SIGTERM\n"},
      // The encoder takes nothing until the close is with the X server.
      {"a close, an encoder that reads late", false,
       "exec /bin/cat " + gate.string() + " - > \"$last\"", "160x120", 0,
       "take: cut short at frame 1 of 244\n"},
  };
  program_test::XServer x;
  ASSERT_NE(x.display, nullptr);
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "out");
    fs::remove(gate);
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    plant_old_marks(dir);
    const std::string encoder = dir.encoder("enc.sh", c.body);
    const std::string err = (dir.path / "err.txt").string();
    program_test::Child game(spawn(take_args("wait 60000\nmark end\n", c.size), env(encoder),
                                   dir.path.string(), err, -1));
    ASSERT_GT(game.pid, 0);
    std::optional<Window> window;
    ASSERT_TRUE(program_test::wait_until([&] {
      if (!window) window = x.window_of(game.pid);
      return game.reap() || (window && read_file(err).find("take: encoding") != std::string::npos);
    }));
    ASSERT_FALSE(game.status) << read_file(err);
    if (c.terminate) {
      ::kill(game.pid, SIGTERM);
    } else {
      x.close(*window);
      XSync(x.display, False);
      // Opening the gate's far end finds the encoder at it (or fails while
      // it is not there yet); closing it lets the encoder read the frame.
      EXPECT_TRUE(program_test::wait_until([&] {
        const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd >= 0 || game.reap();
      })) << read_file(err);
    }
    EXPECT_EQ(game.wait_exit(), c.status) << c.name;
    const std::string text = read_file(err);
    // A signal stops the take where it is; a close lets the frame through.
    EXPECT_EQ(text.find("take: cut short at frame 1 of 244\n") != std::string::npos, !c.terminate)
        << text;
    EXPECT_NE(text.find(c.err_has), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("gpu validation:"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir.path / "out/marks.json")) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(text.find("take: encoder:"), std::string::npos) << text;
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "out/m.mp4"))) << text;
      // The one frame, whole.
      EXPECT_EQ(fs::file_size(dir.path / "out/m.mp4"), 160u * 120 * 4);
    }
  }
}

// One take at a time owns an output: a second take on it is refused at
// once while the first runs, and the first, closed after, ends clean with
// every frame it made in its video; the temporary video of a take killed on
// the way (SIGKILL, so no clean-up of its own) is removed by the next take
// into the folder, since no live take holds its lock. Both takes last until
// the test ends them, so neither may finish before the next one starts.
TEST_F(TakeProgram, OneTakeAtATimeOwnsItsOutput) {
  const fs::path out = dir.path / "out";
  const std::string err = (dir.path / "err.txt").string();
  const std::string cat = dir.encoder("cat.sh", "exec /bin/cat > \"$last\"");
  // Tiny frames: the first take keeps drawing while the second starts.
  const std::vector<std::string> endless = take_args(ENDLESS_SCRIPT, "16x16", ENDLESS_FPS);
  const auto encoding = [&](program_test::Child& game) {
    return program_test::wait_until(
               [&] {
                 return game.reap() || read_file(err).find("take: encoding") != std::string::npos;
               },
               std::chrono::seconds(120)) &&
           !game.status;
  };
  std::vector<std::string> left;
  {
    program_test::Child killed(spawn(endless, env(cat), dir.path.string(), err, -1));
    ASSERT_TRUE(encoding(killed)) << read_file(err);
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);
    left = temporary_files(out);
    ASSERT_EQ(left.size(), 1u);
  }
  program_test::Child first(spawn(endless, env(cat), dir.path.string(), err, -1));
  ASSERT_TRUE(encoding(first)) << read_file(err);
  const std::vector<std::string> own = temporary_files(out);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own, left);

  const ProgramRun second =
      run_program(take_args("mark b\n", "64x64"),
                  env(dir.encoder("enc.sh", "/bin/cat > \"$last\"")), dir.path.string());
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("RESULT: FAIL " + DASH +
                            " take folder out is in use by the take out/m.mp4\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("take: encoding"), std::string::npos) << second.err;
  EXPECT_EQ(temporary_files(out), own);

  // Stopped by SIGTERM while it encodes: it fails as stopped and leaves
  // its outputs as a refused take does, no video and no marks.
  ASSERT_FALSE(first.reap()) << read_file(err);
  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait_exit(), 1) << read_file(err);
  const std::string text = read_file(err);
  EXPECT_NE(text.find("RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by SIGTERM\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("gpu validation:"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(out / "m.mp4"));
  EXPECT_FALSE(fs::exists(out / "marks.json"));
  EXPECT_EQ(temporary_files(out), std::vector<std::string>{});
}

// Whether process `pid` has `folder` open (a take's claim opens the
// folder to take its lock, and closes it once the claim is made).
bool has_open(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code unread;
    if (fs::read_symlink(it->path(), unread) == folder) return true;
  }
  return false;
}

// Every take ends, whatever holds it: an earlier lock file of its own that
// cannot be removed ends its claim with one line naming it; SIGTERM,
// SIGINT, SIGHUP or SIGQUIT while it waits its turn at its folder (the test
// holds the folder's own lock), while it encodes, while its encoder takes
// nothing (stopped at once, never counted stuck) or once a PNG-frames take
// wrote its first frame stops it with the FAIL line naming the signal and
// status 1, no video, no frame and no marks left. An encoder that passes
// the look before arming but whose spawn fails (the test holds it open for
// writing), in a folder too deep for the PNG frames, leaves nothing there.
// No case is timed: each ends, or the test's own time limit says it did
// not.
TEST_F(TakeProgram, ATakeAlwaysEnds) {
  const fs::path out = dir.path / "out";
  const std::string err = (dir.path / "err.txt").string();
  const std::string sleeper = dir.encoder("sleep.sh", "exec /bin/sleep 1000");
  const std::string cat = dir.encoder("cat.sh", "exec /bin/cat > \"$last\"");
  enum class Hold { ImmutableLock, FolderGate, EncoderAsleep, Encoding, PngFrames, BusyEncoder };
  struct Case {
    const char* name;
    Hold hold;
    int signal;  // 0: none sent
    std::string err_has;
  };
  const std::string lock = ".skorv-take." + std::to_string(::geteuid()) + ".lock";
  const auto stopped = [](const std::string& signal) {
    return "RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by " + signal + "\n";
  };
  // Deep enough that a PNG frame's temporary there is too long a name, while
  // the video's and the marks' temporaries fit.
  const std::string deep = deep_path(PATH_MAX - 1 - 36, 'd');
  const Case cases[] = {
      {"an own stale lock that cannot be removed", Hold::ImmutableLock, 0,
       "RESULT: FAIL " + DASH + " take folder out: the lock file out/" + lock +
           ": Operation not permitted\n"},
      {"SIGTERM during the claim", Hold::FolderGate, SIGTERM,
       "RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by SIGTERM\n"},
      {"SIGINT during the claim", Hold::FolderGate, SIGINT,
       "RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by SIGINT\n"},
      {"SIGHUP during the claim", Hold::FolderGate, SIGHUP, stopped("SIGHUP")},
      {"SIGQUIT during the claim", Hold::FolderGate, SIGQUIT, stopped("SIGQUIT")},
      {"SIGTERM while the encoder takes nothing", Hold::EncoderAsleep, SIGTERM,
       "RESULT: FAIL " + DASH + " take out/m.mp4 " + DASH + " stopped by SIGTERM\n"},
      {"SIGHUP while it encodes", Hold::Encoding, SIGHUP, stopped("SIGHUP")},
      {"SIGQUIT while it encodes", Hold::Encoding, SIGQUIT, stopped("SIGQUIT")},
      {"SIGTERM once a PNG frame is written", Hold::PngFrames, SIGTERM, stopped("SIGTERM")},
      {"an encoder whose spawn fails where no PNG frame fits", Hold::BusyEncoder, 0,
       "take: ffmpeg spawn failed (Text file busy) " + DASH + " writing PNG frames\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    int gate = -1;
    // Made mutable again however the case ends, so that its folder can go.
    struct Unfreeze {
      fs::path file;
      std::string cwd;
      ~Unfreeze() {
        if (file.empty()) return;
        const pid_t chattr =
            program_test::spawn_with({"/usr/bin/chattr", "-i", file.string()}, {}, -1, -1, cwd);
        if (chattr > 0) {
          EXPECT_EQ(program_test::wait_program(chattr), 0);
        }
      }
    } unfreeze;
    if (c.hold == Hold::ImmutableLock) {
      if (::geteuid() != 0) {
        std::fprintf(stderr, "skipped %s: making a file immutable needs root\n", c.name);
        continue;
      }
      dir.file("out/" + lock, "2147483646\nm.mp4");
      const pid_t chattr = program_test::spawn_with(
          {"/usr/bin/chattr", "+i", (out / lock).string()}, {}, -1, -1, dir.path.string());
      if (chattr <= 0 || program_test::wait_program(chattr) != 0) {
        std::fprintf(stderr, "skipped %s: this file system keeps no immutable files\n", c.name);
        continue;
      }
      unfreeze.cwd = dir.path.string();
      unfreeze.file = out / lock;
    }
    if (c.hold == Hold::FolderGate) {
      gate = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(::flock(gate, LOCK_EX | LOCK_NB), 0);
    }
    const bool asleep = c.hold == Hold::EncoderAsleep;
    const bool busy = c.hold == Hold::BusyEncoder;
    std::vector<std::string> args = take_args(ENDLESS_SCRIPT, asleep ? "256x256" : "16x16");
    std::string encoder = asleep ? sleeper : cat;
    int held_open = -1;
    if (busy) {
      // Looked at, it starts; the system refuses to run a file open for
      // writing, and only the spawn finds that out.
      encoder = dir.encoder("busy.sh", "exec /bin/cat > \"$last\"");
      held_open = ::open(encoder.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(held_open, 0);
      ASSERT_TRUE(make_deep_folders(dir.path, deep));
      args = take_args("mark m\n", "16x16", "4", deep + "/m.mp4");
    }
    if (c.hold == Hold::PngFrames) encoder.clear();
    // Frames larger than the encoder's pipe, so that the first one waits.
    program_test::Child game(spawn(args, env(encoder), dir.path.string(), err, -1));
    ASSERT_GT(game.pid, 0);
    if (c.signal != 0) {
      // At its folder's lock, or at its encoder: it cannot pass either
      // while the test holds them (a claim waiting longer than its bound
      // goes on to encode, and is stopped there all the same).
      ASSERT_TRUE(program_test::wait_until(
          [&] {
            return game.reap() ||
                   (c.hold == Hold::FolderGate ? has_open(game.pid, out)
                    : c.hold == Hold::PngFrames
                        ? fs::exists(out / "m.frames/frame_00000.png")
                        : read_file(err).find("take: encoding") != std::string::npos);
          },
          std::chrono::seconds(120)))
          << read_file(err);
      ASSERT_FALSE(game.status) << read_file(err);
      ::kill(game.pid, c.signal);
    }
    EXPECT_EQ(game.wait_exit(std::chrono::seconds(120)), 1);
    if (gate >= 0) ::close(gate);
    if (held_open >= 0) ::close(held_open);
    const std::string text = read_file(err);
    EXPECT_NE(text.find(c.err_has), std::string::npos) << text;
    EXPECT_EQ(text.find("gpu validation:"), std::string::npos) << text;
    // A stop is no encoder stuck, however long it had waited.
    EXPECT_EQ(text.find("encoder stuck"), std::string::npos) << text;
    if (busy) {
      EXPECT_NE(text.find("PNG frames refused"), std::string::npos) << text;
      EXPECT_EQ(deep_names(dir.path, deep), std::vector<std::string>{}) << text;
      continue;
    }
    // No frame is left (the folder may go with them).
    std::vector<std::string> frames;
    std::error_code ec;
    for (fs::directory_iterator it(out / "m.frames", ec), end; !ec && it != end; it.increment(ec))
      frames.push_back(it->path().filename().string());
    EXPECT_EQ(frames, std::vector<std::string>{}) << text;
    EXPECT_FALSE(fs::exists(out / "m.mp4"));
    EXPECT_FALSE(fs::exists(out / "marks.json"));
    EXPECT_EQ(temporary_files(out), std::vector<std::string>{});
    if (c.hold != Hold::ImmutableLock) {
      EXPECT_FALSE(fs::exists(out / lock)) << "the lock file stayed";
    }
    if (c.hold == Hold::ImmutableLock) {
      EXPECT_EQ(read_file((out / lock).string()), "2147483646\nm.mp4");
    }
  }
  // The deep folders are removed by a program that walks them part by part.
  const pid_t rm =
      program_test::spawn_with({"/bin/rm", "-rf", "deep"}, {}, -1, -1, dir.path.string());
  ASSERT_GT(rm, 0);
  EXPECT_EQ(program_test::wait_program(rm), 0);
}

// A result line nobody can read (standard output a pipe whose reader left)
// fails the take instead of killing it with SIGPIPE.
TEST_F(TakeProgram, AnUnwritableResultLineFailsTheTake) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string err = (dir.path / "err.txt").string();
  const pid_t pid = spawn(take_args("", "64x64"), env(""), dir.path.string(), err, fds[1]);
  ::close(fds[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(program_test::wait_program(pid), 1);
  EXPECT_NE(read_file(err).find("take: the result line could not be written: Broken pipe\n"),
            std::string::npos)
      << read_file(err);
}

// How long a take with closed standard descriptors may run: its script
// lasts a second of its own clock.
constexpr std::chrono::seconds CLOSED_RUN_LIMIT{60};

// Runs the program as a shell leaves it after ">&-": the standard
// descriptors in `closed` closed, standard input otherwise /dev/null and
// standard output and error (where open) captured.
ProgramRun run_with_closed(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd,
                           const std::vector<int>& closed) {
  ProgramRun run;
  program_test::CaptureFiles capture;
  const int files[] = {-1, capture.out_fd, capture.err_fd};
  std::vector<std::string> argv_text = {program_test::program_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const program_test::ExecVectors exec(std::move(argv_text), env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    if (std::find(closed.begin(), closed.end(), fd) != closed.end())
      posix_spawn_file_actions_addclose(&actions, fd);
    else if (fd == 0)
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, files[fd], fd);
  }
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const program_test::DefaultSignals signals;
  if (posix_spawn(&pid, exec.argv[0], &actions, &signals.attr, exec.argv.data(),
                  exec.envp.data()) == 0) {
    // A take that never ends (a descriptor taken by the window's connection
    // waits for good) fails its case now rather than the suite at its
    // timeout: killed, its status is 128 + SIGKILL.
    program_test::Child child(pid);
    run.status = child.wait_exit(CLOSED_RUN_LIMIT).value_or(128 + SIGKILL);
  }
  posix_spawn_file_actions_destroy(&actions);
  capture.finish(run);
  return run;
}

// With standard output closed, or all three standard descriptors, a take
// from the racer and one through the menu still end (their scripts end
// them; a closed descriptor would have been taken by the window's
// connection, which then waited for good) and write their outputs whole;
// what is still open says what it always does.
TEST_F(TakeProgram, ClosedStandardStreamsAreNeverAnotherFiles) {
  const std::string encoder = dir.encoder("enc.sh", "/bin/cat > \"$last\"");
  struct Case {
    const char* name;
    bool racer;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"a racer take, standard output closed", true, {1}},
      {"a racer take, 0-2 closed", true, {0, 1, 2}},
      {"a menu take, standard output closed", false, {1}},
      {"a menu take, 0-2 closed", false, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "out");
    std::vector<std::string> args = take_args("mark m\n", "64x64");
    if (c.racer) args.insert(args.begin(), "--racer");
    const ProgramRun run = run_with_closed(args, env(encoder), dir.path.string(), c.closed);
    ASSERT_NE(run.status, 128 + SIGKILL)
        << c.name << ": still running after " << CLOSED_RUN_LIMIT.count() << " s\n"
        << run.err;
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(fs::file_size(dir.path / "out/m.mp4"), 4u * 64 * 64 * 4) << c.name;
    EXPECT_EQ(read_file((dir.path / "out/marks.json").string()), "{\n  \"m\": 0.0\n}") << c.name;
    if (std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end()) {
      EXPECT_EQ(run.err, "") << c.name;
      continue;
    }
    EXPECT_NE(run.err.find("take: encoding 64x64 @ 4 fps"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("RESULT: FAIL"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("gpu validation:"), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

// The racer's pause screen changes player 1's level and saves the settings:
// an existing file keeps its permissions, a new one gets 0666 less the
// umask, and a settings.json that is a link keeps the link and replaces the
// file it names. A take recording into the saves folder holds its lock for
// the whole take; the save does not wait for it.
TEST_F(TakeProgram, TheSettingsWriteKeepsModesAndLinks) {
  const std::string script =
      "wait 100\npress 1\nwait 100\npress esc\nwait 50\npress down\nwait 50\n"
      "press down\nwait 50\npress right\nwait 100\n";
  const fs::path saves = dir.path / "assets/saves";
  const fs::path file = saves / "settings.json";
  const std::string written = "{\n  \"pad_sensitivity_idx\": [\n    4,\n    3\n  ]\n}";
  struct Case {
    const char* name;
    mode_t umask;
    std::function<void()> plant;
    fs::path holds;  // where the written text lands
    mode_t mode;
    std::string out = "out/v.mp4";
    std::vector<std::string> beside = {"settings.json"};  // all that the folder then holds
    // The save's refusal: the link stays, what it leads to is never written
    // (here standard output, a file the run reads), and the read and the one
    // save say so once each.
    std::string refused = "";
  };
  const auto stream_link = [&](const char* target) {
    return [&, target] {
      fs::create_directories(saves);
      fs::create_symlink(target, file);
    };
  };
  const fs::path dotfiles = dir.path / "dotfiles/settings.json";
  const Case cases[] = {
      {"a new file", 027, [] {}, file, 0640},
      {"an existing private file", 022,
       [&] {
         dir.file("assets/saves/settings.json", "{}");
         ::chmod(file.c_str(), 0600);
       },
       file, 0600},
      {"a link to a dot files folder", 022,
       [&] {
         dir.file("dotfiles/settings.json", "{}");
         ::chmod(dotfiles.c_str(), 0604);
         fs::create_directories(saves);
         fs::create_symlink(dotfiles, file);
       },
       dotfiles, 0604},
      {"a take into the saves folder",
       022,
       [] {},
       file,
       0644,
       "assets/saves/v.mp4",
       {"marks.json", "settings.json", "v.frames"}},
      {"a link to standard output",
       022,
       stream_link("/dev/stdout"),
       file,
       0,
       "out/v.mp4",
       {},
       "a link to an open file descriptor"},
      {"a link to a descriptor",
       022,
       stream_link("/proc/self/fd/1"),
       file,
       0,
       "out/v.mp4",
       {},
       "a link to an open file descriptor"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path / "assets");
    fs::remove_all(dir.path / "dotfiles");
    c.plant();
    const mode_t old_mask = ::umask(c.umask);
    const ProgramRun run =
        run_program({"--racer", "--take", dir.file("p.take", script), "--take-out", c.out,
                     "--take-size", "64x64", "--take-fps", "30"},
                    env(""), dir.path.string());
    ::umask(old_mask);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    if (!c.refused.empty()) {
      EXPECT_EQ(run.out.rfind("RESULT: PASS " + DASH + " take out/v.mp4 ", 0), 0u) << run.out;
      EXPECT_TRUE(fs::is_symlink(file)) << c.name;
      const std::string read_line =
          "settings: " + file.string() + " unreadable (" + c.refused + "); defaults\n";
      const std::string save_line = "settings: save failed (" + c.refused + ")\n";
      EXPECT_NE(run.err.find(read_line), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(save_line), std::string::npos) << run.err;
      std::size_t lines = 0;
      for (std::size_t at = run.err.find("settings: "); at != std::string::npos;
           at = run.err.find("settings: ", at + 1))
        ++lines;
      EXPECT_EQ(lines, 2u) << run.err;
      continue;
    }
    EXPECT_EQ(read_file(c.holds.string()), written) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(c.holds.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
    if (c.holds != file) {
      EXPECT_TRUE(fs::is_symlink(file)) << c.name;
    }
    // Nothing but the file itself (and the take) is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(c.holds.parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.beside) << c.name;
  }
}

}  // namespace
