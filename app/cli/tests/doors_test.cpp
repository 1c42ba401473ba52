// The doors as the built program opens them: which one runs, the usage
// errors before any door, and the harness doors' refusals. One file, as
// the cases share the scratch folder and the program runner.
#include "cli/doors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness_temp.h"
#include "render/png.h"
#include "run_program.h"
#include "services/lock_file.h"
#include "services/output_file.h"
#include "sim/authored_graph.h"
#include "take/take_outputs.h"

namespace {

using program_test::run_program;
using skorv_racer::quoted_list;

constexpr const char* UNRECOGNIZED = "skorv-racer: unrecognized arguments ";
constexpr const char* DOORS_TAIL = " (see the doors at the top of main)\n";

// A scratch folder for one test, removed afterwards.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char tmpl[] = "/tmp/skorv-cli-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
};

TEST(DoorChoice, UnrecognizedListQuotesAndEscapes) {
  EXPECT_EQ(quoted_list({"prog"}), "[]");
  EXPECT_EQ(quoted_list({"prog", "--map", "2"}), R"(["--map", "2"])");
  EXPECT_EQ(quoted_list({"prog", "a\"b\\c", "x\ty\n\r", std::string("\x01\x1b\x7f", 3), ""}),
            R"(["a\"b\\c", "x\ty\n\r", "\u{1}\u{1b}\u{7f}", ""])");
  EXPECT_EQ(quoted_list({"prog", "café"}), "[\"café\"]");
}

// Two door flags: the first door in the doors' order opens, wherever the
// flags stand, and the other door's flag is ignored.
TEST(DoorChoice, TheEarlierDoorWinsOverALaterOnesFlag) {
  using skorv_racer::Door;
  struct Case {
    std::vector<std::string> args;  // after the program path
    Door door;
  };
  const Case cases[] = {
      {{"--racer", "--racer-vs"}, Door::Couch},
      {{"--racer-vs", "--racer"}, Door::Couch},
      {{"--racer", "--map", "2", "--racer-vs"}, Door::Couch},
      {{"--menu-ui-shot", "--racer"}, Door::Racer},
      {{"--racer-ui-shot", "out.png", "--menu-ui-shot"}, Door::MenuUiShot},
      {{"--couch-racer-ui-shot", "--racer-ui-shot"}, Door::RacerUiShot},
      {{"--view-map-ui-shot", "--couch-racer-ui-shot"}, Door::CouchRacerUiShot},
      {{"--racer-rear-shot", "--view-map-ui-shot"}, Door::ViewMapUiShot},
      {{"--roadnet-pin", "--racer-rear-shot"}, Door::RearShot},
      {{"--map-lint", "x.svg", "--roadnet-pin"}, Door::RoadnetPin},
      {{"--pad-probe", "--map-lint"}, Door::MapLint},
      {{"--tv", "--pad-probe"}, Door::PadProbe},
      // A door flag is a whole argument: a look-alike opens nothing.
      {{"--racer-vs=1", "--racer"}, Door::Racer},
      {{"--RACER"}, Door::Unrecognized},
      {{"--tv", "--no-crt"}, Door::Menu},
      {{}, Door::Menu},
  };
  for (const Case& c : cases) {
    skorv_racer::Args args = {"skorv-racer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(skorv_racer::choose_door(args), c.door) << quoted_list(args);
  }
  // The program runs the door chosen: the map lint, not the pad probe.
  const auto run = run_program({"--pad-probe", "--map-lint", "/nonexistent/none.svg"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("map-lint: cannot read /nonexistent/none.svg: ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(DoorChoice, AMapNumberAloneIsUnrecognized) {
  const auto run = run_program({"--map", "2"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string(UNRECOGNIZED) + R"(["--map", "2"])" + DOORS_TAIL);
  EXPECT_EQ(run.out, "");
}

TEST(DoorChoice, TheClockAloneIsUnrecognized) {
  const auto run = run_program({"--clock", "2"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string(UNRECOGNIZED) + R"(["--clock", "2"])" + DOORS_TAIL);
}

// A live take of another process's in `folder`: its lock file there held,
// with the note a take leaves, until this is dropped.
struct LiveTake {
  pid_t pid = -1;
  int hold = -1;
  explicit LiveTake(const std::filesystem::path& folder) {
    int ready[2], held[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(held, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(held[1]);
      const app::files::LockFile lock(app::take_lock_path(folder),
                                      std::to_string(::getpid()) + "\nother.mp4");
      char byte = lock.held() ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      ::close(ready[1]);
      static_cast<void>(::read(held[0], &byte, 1));  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(held[0]);
    hold = held[1];
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1 || byte != 'y') pid = -1;
    ::close(ready[0]);
  }
  ~LiveTake() {
    ::close(hold);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

// Hostile arguments end in one line on standard error and a usage status,
// never a crash, a flood or a write into the root folder; an argument wrong
// by itself is told so whatever another process is doing in its folder (a
// live take there).
TEST(DoorChoice, HostileArgumentsAreUsageErrors) {
  const Scratch scratch;
  // A folder of the test's own named as the output, in the folder where
  // the other take runs.
  const std::filesystem::path videos = scratch.dir / "videos";
  std::filesystem::create_directories(videos);
  const std::string long_line = std::string(8u << 20, 'w');
  const std::string script = scratch.write("long.take", "wait 10\n" + long_line + "\n");
  const std::string good = scratch.write("good.take", "wait 10\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  const std::string fail = "RESULT: FAIL \xE2\x80\x94 ";
  const Case cases[] = {
      {{"--tv", "\xff\xfe"}, 2, "argument 2 is not valid UTF-8\n"},
      {{"--map", "a\xC2\x85\xC2\x9F\xC2\xA0"},
       2,
       "skorv-racer: unrecognized arguments [\"--map\", \"a\\u{85}\\u{9f}\xC2\xA0\"] (see the "
       "doors at the top of main)\n"},
      {{"--menu-ui-shot", ""},
       2,
       "usage: --menu-ui-shot [DIR] ... \xE2\x80\x94 DIR must not be empty\n"},
      {{"--racer-vs", "--map-file", "missing.svg"},
       2,
       "usage: --racer-vs [--map N] \xE2\x80\x94 the couch race runs on the presets; "
       "--map-file is for --racer\n"},
      {{"--take", script},
       1,
       fail + "take: line 2: \"" + std::string(200, 'w') + "\xE2\x80\xA6\"\n"},
      {{"--take", good, "--take-out", "/"},
       1,
       fail + "take output /: names a folder, not a file\n"},
      {{"--take", good, "--take-out", "out/"},
       1,
       fail + "take output out/: names a folder, not a file\n"},
      {{"--take", good, "--take-out", videos.string()},
       1,
       fail + "take output " + videos.string() + ": names a folder, not a file\n"},
      {{"--take", good, "--take-out", "v.mp4", "--take-size", "12y"},
       2,
       "--take-size: \"12y\" is not a size WxH or N\n"},
      {{"--take", good, "--take-out", "/dev/null"},
       1,
       fail + "take output /dev/null: not a regular file\n"},
      {{"--take", good, "--take-out", "stdout.mp4"},
       1,
       fail + "take output stdout.mp4: a link to an open file descriptor\n"},
      {{"--take", good, "--take-out", "null.mp4"},
       1,
       fail + "take output null.mp4: a link to something that is not a regular file\n"},
      // A take whose door then refuses its arguments is never armed.
      {{"--take", good, "--clock", "1.5"},
       2,
       UNRECOGNIZED + std::string("[\"--take\", \"") + good + "\", \"--clock\", \"1.5\"]" +
           DOORS_TAIL},
      {{"--take", good, "--racer", "--map-file", "none.svg"},
       2,
       "--map-file: cannot read none.svg: No such file or directory\n"},
  };
  std::filesystem::create_symlink("/dev/stdout", scratch.dir / "stdout.mp4");
  std::filesystem::create_symlink("/dev/null", scratch.dir / "null.mp4");
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "another take live in the folder" : "the folder free");
    std::optional<LiveTake> live;
    if (busy) {
      live.emplace(scratch.dir);
      ASSERT_GT(live->pid, 0);
    }
    for (const Case& c : cases) {
      const auto run = run_program(c.args, {}, scratch.dir.string());
      EXPECT_EQ(run.status, c.status) << c.args.back();
      EXPECT_EQ(run.out, "") << c.args.back();
      EXPECT_EQ(run.err.substr(0, 300), c.err.substr(0, 300)) << c.args.back();
    }
    // A good output there is refused only while the other take holds it.
    const auto run = run_program({"--take", good, "--take-out", "v.mp4", "--map", "2"}, {},
                                 scratch.dir.string());
    if (busy) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, fail + "take folder . is in use by the take ./other.mp4\n");
    } else {
      EXPECT_EQ(run.status, 2) << run.err;  // the door's own verdict on "--map 2" alone
    }
  }
  EXPECT_FALSE(std::filesystem::exists("/menu-title.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.dir / "stdout.mp4"));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.dir / "null.mp4"));
}

TEST(DoorChoice, AMalformedTakeScriptFailsBeforeAnyDoor) {
  const Scratch scratch;
  const std::string script = scratch.write("bad.take", "# first\n  press\n");
  const auto run = run_program({"--take", script, "--map", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "RESULT: FAIL \xE2\x80\x94 take: line 2: \"  press\"\n");
  EXPECT_EQ(run.out, "");
}

TEST(DoorChoice, AnUnreadableTakeScriptFails) {
  const Scratch scratch;
  const std::string missing = (scratch.dir / "none.take").string();
  const auto run = run_program({"--take", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "RESULT: FAIL \xE2\x80\x94 read " + missing + ": No such file or directory\n");
  // A folder, a device and a script that is too large are refused without hanging.
  EXPECT_EQ(run_program({"--take", scratch.dir.string()}).status, 1);
  EXPECT_EQ(run_program({"--take", "/dev/zero"}).status, 1);
}

// A take option that cannot be read is a usage error before any take is
// armed, and a script whose clock runs past a day fails the take: neither
// arms a take at a default nobody asked for, or one that never ends.
TEST(DoorChoice, TakeOptionsOutsideTheirRulesAreRefused) {
  const Scratch scratch;
  const std::string script = scratch.write("s.take", "wait 500\npress enter\n");
  const std::string endless = scratch.write("endless.take", "mark a\nwait 1e12\nmark b\n");
  const std::string size = "--take-size: \"";
  const std::string size_tail = "\" is not a size WxH or N\n";
  const std::string fps = "--take-fps: \"";
  const std::string fps_tail = "\" is not a frame rate from 0 to 1000\n";
  struct Case {
    std::string flag, value;
    int status;
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {"--take-size", "-5x5", 2, size + "-5x5" + size_tail},
      {"--take-size", "10x", 2, size + "10x" + size_tail},
      {"--take-size", "4294967296x1", 2, size + "4294967296x1" + size_tail},
      {"--take-size", "", 2, size + size_tail},
      {"--take-fps", "abc", 2, fps + "abc" + fps_tail},
      {"--take-fps", "1001", 2, fps + "1001" + fps_tail},
      {"--take-fps", "4294967295", 2, fps + "4294967295" + fps_tail},
      {"--take-fps", "\x1b[2J", 2, fps + "\\u{1b}[2J" + fps_tail},
      {"--take-fps", "30", 1,
       "RESULT: FAIL \xE2\x80\x94 take: line 2: \"wait 1e12\" (a take lasts at most a day)\n"},
  };
  for (const Case& c : cases) {
    const std::string& used = c.status == 1 ? endless : script;
    const auto run = run_program({"--take", used, c.flag, c.value, "--map", "2"});
    EXPECT_EQ(run.status, c.status) << c.flag << " " << c.value;
    EXPECT_EQ(run.err, c.err) << c.flag << " " << c.value;
    EXPECT_EQ(run.out, "");
  }
  // A flag without its value, last or before another flag, is no default.
  const Case missing[] = {
      {"--take-size", "--map", 2, size + size_tail},
      {"--take-fps", "--map", 2, fps + fps_tail},
  };
  for (const Case& c : missing) {
    EXPECT_EQ(run_program({"--take", script, "--map", "2", c.flag}).err, c.err) << c.flag;
    const auto run = run_program({"--take", script, c.flag, c.value, "2"});
    EXPECT_EQ(run.status, c.status) << c.flag;
    EXPECT_EQ(run.err, c.err) << c.flag;
  }
}

// With no display the window cannot open: the racer's door arms its take and
// the run then ends at once with the window's FAIL line.
std::vector<std::string> no_display(const Scratch& scratch) {
  return {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
          "XDG_RUNTIME_DIR=" + scratch.dir.string()};
}

TEST(DoorChoice, TakeOptionsAreReadWhenValid) {
  const Scratch scratch;
  const std::string script = scratch.write("s.take", "");
  struct Case {
    std::vector<std::string> options;
    std::string armed;  // the armed line from the output path on
  };
  const Case cases[] = {
      {{"--take-out", "o/x.mp4", "--take-fps", "0", "--take-size", "0x360"},
       " \xE2\x86\x92 o/x.mp4 @ 0 fps, 1x360, 0 events, 0.0 s\n"},
      {{"--take-fps", "1000", "--take-size", "1280"},
       " \xE2\x86\x92 target/take/walk.mp4 @ 1000 fps, 1280x1280, 0 events, 1.0 s\n"},
      {{"--take-fps", "+24"},
       " \xE2\x86\x92 target/take/walk.mp4 @ 24 fps, 1920x1080, 0 events, 1.0 s\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--take", script};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--racer");
    const auto run = run_program(args, no_display(scratch), scratch.dir.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("take: armed \xE2\x80\x94 " + script + c.armed, 0), 0u) << run.err;
  }
}

}  // namespace

namespace {

// What the doors write where they were pointed: a FIFO there, or a link to
// one or to a process's descriptor (/dev/stdout), is refused at once with
// the door's usual failure (it never waits for a reader, and the link
// stays), and a planted link to a file is replaced by the file, its target
// untouched.
TEST(DoorOutputs, AreRegularFilesOnly) {
  const Scratch scratch;
  const std::filesystem::path dir = scratch.dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "menu");
  ASSERT_EQ(::mkfifo((dir / "menu" / "menu-title.png").c_str(), 0600), 0);
  const std::string victim = scratch.write("victim.txt", "keep me");
  for (const char* name : {"pin.json", "rear.png", "hud.png"})
    std::filesystem::create_symlink(victim, dir / name);
  std::filesystem::create_symlink(dir / "fifo", dir / "to-fifo.png");
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "to-stdout.png");

  struct Case {
    std::vector<std::string> args;
    std::string out;  // the file written, or "" when the door must refuse
    std::string problem = "not a regular file";
  };
  const std::string fifo = (dir / "fifo").string();
  const Case cases[] = {
      {{"--roadnet-pin", fifo}, ""},
      {{"--racer-ui-shot", fifo, "--res", "320"}, ""},
      {{"--racer-rear-shot", fifo, "--res", "64"}, ""},
      {{"--menu-ui-shot", (dir / "menu").string(), "--res", "320"}, ""},
      {{"--racer-rear-shot", (dir / "to-fifo.png").string(), "--res", "64"},
       "",
       "a link to something that is not a regular file"},
      {{"--racer-rear-shot", (dir / "to-stdout.png").string(), "--res", "64"},
       "",
       "a link to an open file descriptor"},
      {{"--roadnet-pin", (dir / "pin.json").string()}, "pin.json"},
      {{"--racer-rear-shot", (dir / "rear.png").string(), "--res", "64"}, "rear.png"},
      {{"--racer-ui-shot", (dir / "hud.png").string(), "--res", "320"}, "hud.png"},
  };
  for (const Case& c : cases) {
    const auto run = run_program(c.args);
    if (run.out.find("RESULT: SKIP") != std::string::npos) continue;  // no GPU here
    if (c.out.empty()) {
      EXPECT_EQ(run.status, 1) << c.args[0] << "\n" << run.err;
      EXPECT_NE(run.err.find("RESULT: FAIL \xE2\x80\x94 write "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(": " + c.problem + "\n"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << run.err;
      EXPECT_FALSE(std::filesystem::is_symlink(dir / c.out)) << c.out;
      EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.out)) << c.out;
    }
  }
  EXPECT_EQ(harness_test::slurp(victim), "keep me");
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "to-fifo.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "to-stdout.png"));
}

// Every door that ends with a report or a result line on standard output
// fails when it could not be written (a full disk, a descriptor open for
// reading only): exit 1 and one line saying so, and the files it wrote are
// whole all the same. The runs of one kind of output go side by side.
TEST(DoorOutputs, AReportThatCouldNotBeWrittenFailsTheDoor) {
  const Scratch scratch;
  const std::filesystem::path dir = scratch.dir;
  scratch.write("city.svg", std::string(skorv_racer_sim::road::skorv_city_drawing()));
  const auto png_whole = [](const std::filesystem::path& file) {
    return render_gpu::headless::load_png_rgba(file).ok();
  };
  struct Case {
    std::vector<std::string> args;   // in a folder of the case's own
    std::string area_line;           // what standard error says
    std::vector<std::string> files;  // written whole
  };
  const std::string result_line = "skorv-racer: the result line could not be written: ";
  const Case cases[] = {
      {{"--map-lint", "../city.svg", "preview.png"},
       "map-lint: the report could not be written: ",
       {"preview.png"}},
      {{"--roadnet-pin", "pin.json"}, result_line, {"pin.json"}},
      {{"--menu-ui-shot", "menu", "--res", "320x240"}, result_line, {"menu/menu-title.png"}},
      {{"--racer-ui-shot", "hud.png", "--res", "160"}, result_line, {"hud.png"}},
      {{"--couch-racer-ui-shot", "couch.png", "--res", "160"}, result_line, {"couch.png"}},
      {{"--view-map-ui-shot", "view.png", "--res", "160"}, result_line, {"view.png"}},
      {{"--racer-rear-shot", "rear.png", "--res", "64"}, result_line, {"rear.png"}},
      {{"--pad-probe"}, result_line, {}},
  };
  struct Output {
    const char* name;
    const char* path;
    int flags;
    const char* reason;
  };
  const std::string readable = scratch.write("readable.txt", "");
  const Output outputs[] = {
      {"/dev/full", "/dev/full", O_WRONLY, "No space left on device"},
      {"read only", readable.c_str(), O_RDONLY, "Bad file descriptor"},
  };
  // No pad can appear: SDL is given no joystick drivers to find one with.
  const std::vector<std::string> env = {"SDL_JOYSTICK_DISABLE_UDEV=1", "SDL_HIDAPI_JOYSTICK=0",
                                        "SDL_JOYSTICK_DEVICE=/nonexistent",
                                        "SKORV_RACER_ASSETS=" + (dir / "assets").string()};
  for (const Output& output : outputs) {
    std::vector<std::pair<pid_t, std::string>> started;  // and its error file
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::filesystem::path folder =
          dir / (std::string(output.name[0] == '/' ? "full" : "ro") + std::to_string(i));
      std::filesystem::create_directories(folder);
      const std::string err = (folder / "err.txt").string();
      const int out_fd = ::open(output.path, output.flags | O_CLOEXEC);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(out_fd, 0);
      started.emplace_back(
          program_test::start_program(cases[i].args, env, folder.string(), out_fd, err_fd), err);
      ::close(out_fd);
      ::close(err_fd);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      ASSERT_GT(started[i].first, 0);
      EXPECT_EQ(program_test::wait_program(started[i].first), 1)
          << c.args[0] << ", " << output.name;
      const std::string err = harness_test::slurp(started[i].second);
      EXPECT_NE(err.find(c.area_line + output.reason + "\n"), std::string::npos)
          << c.args[0] << ", " << output.name << "\n"
          << err;
      EXPECT_EQ(err.find("RESULT: FAIL"), std::string::npos) << err;
      const std::filesystem::path folder = std::filesystem::path(started[i].second).parent_path();
      for (const std::string& file : c.files) {
        if (file.ends_with(".png")) {
          EXPECT_TRUE(png_whole(folder / file)) << file << ", " << output.name;
        } else {
          const auto doc =
              nlohmann::json::parse(harness_test::slurp(folder / file), nullptr, false);
          EXPECT_FALSE(doc.is_discarded()) << file << ", " << output.name;
        }
      }
    }
  }
}

namespace echo {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whether the text holds a byte a terminal would act on, a line feed apart.
bool holds_controls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if ((u < 0x20 && u != '\n') || u == 0x7f) return true;
    if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

}  // namespace echo

// Names and paths the doors echo come from users: an escape sequence, a C1
// control (CSI), a bell, DEL or a line feed in one is shown escaped, never
// sent to the terminal as it is.
TEST(DoorOutputs, EchoedNamesAndPathsHaveTheirControlsEscaped) {
  const Scratch scratch;
  const std::string name =
      "a\x1b[2Jb\xC2\x9B"
      "1mc\nd\x07"
      "e\x7f";
  const std::string shown = R"(a\u{1b}[2Jb\u{9b}1mc\nd\u{7}e\u{7f})";
  const std::string dir = scratch.dir.string() + "/";
  const std::string drawing = scratch.write(
      "loop.svg", R"(<svg><line id="scale:1" x1="0" y1="0" x2="1" y2="0"/>)"
                  R"(<path class="ring" stroke-width="10" d="M 0 0 L 100 0 L 100 60 z"/></svg>)");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;  // the one line on standard error, or the last on standard output
    bool on_out;
  };
  const Case cases[] = {
      {{"--map-lint", dir + name + ".svg"},
       2,
       "map-lint: cannot read " + dir + shown + ".svg: No such file or directory",
       false},
      {{"--map-lint", drawing, dir + name + ".png"}, 0, "preview: " + dir + shown + ".png (", true},
      {{"--racer", "--map-file", dir + name + ".svg"},
       2,
       "--map-file: cannot read " + dir + shown + ".svg: No such file or directory",
       false},
      {{"--take", dir + name + ".take"},
       1,
       "RESULT: FAIL \xE2\x80\x94 read " + dir + shown + ".take: No such file or directory",
       false},
  };
  for (const Case& c : cases) {
    const auto run = run_program(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_FALSE(echo::holds_controls(run.out)) << run.out;
    EXPECT_FALSE(echo::holds_controls(run.err)) << run.err;
    const auto lines = echo::lines_of(c.on_out ? run.out : run.err);
    ASSERT_FALSE(lines.empty());
    if (!c.on_out) {
      EXPECT_EQ(lines.size(), 1u) << run.err;
    }
    EXPECT_EQ(lines.back().rfind(c.line, 0), 0u) << lines.back();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.dir / (name + ".png")));
}

// With no display there is no window: one line and exit 1, never an abort;
// an armed take gets its FAIL line after the line that armed it.
TEST(DoorChoice, NoDisplayIsOneLineAndExitOne) {
  const Scratch scratch;
  const std::string script = scratch.write("s.take", "wait 100\n");
  // No X display, no Wayland socket, no driver forced.
  const std::vector<std::string> env = no_display(scratch);
  struct Case {
    std::vector<std::string> args;
    std::string last;
    std::size_t lines;
  };
  const Case cases[] = {
      {{}, "app: cannot open a window: ", 1},
      {{"--take", script, "--take-out", (scratch.dir / "o/x.mp4").string()},
       "RESULT: FAIL \xE2\x80\x94 cannot open a window: ",
       2},
  };
  for (const Case& c : cases) {
    const auto run = run_program(c.args, env, scratch.dir.string());
    EXPECT_EQ(run.status, 1) << run.err;
    const auto lines = echo::lines_of(run.err);
    ASSERT_EQ(lines.size(), c.lines) << run.err;
    EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.dir / "o/x.mp4"));
}

// A shot clock that is not finite or not a time the menu's clock can show is
// a usage error before any shot is drawn.
TEST(DoorChoice, AMenuShotClockOutOfRangeIsAUsageError) {
  const Scratch scratch;
  const std::string dir = (scratch.dir / "shots").string();
  for (const char* clock :
       {"nan", "inf", "-inf", "1e38", "-1e38", "1e39", "-1e39", "-0.001", "86400.01"}) {
    const auto run = run_program({"--menu-ui-shot", dir, "--clock", clock});
    EXPECT_EQ(run.status, 2) << clock << "\n" << run.err;
    EXPECT_EQ(run.err, std::string("usage: --menu-ui-shot ... --clock SECONDS \xE2\x80\x94 \"") +
                           clock + "\" is not a number of seconds from 0 to 86400\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
