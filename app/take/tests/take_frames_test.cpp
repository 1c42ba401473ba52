// The take's frames, encoder, outputs and folder claim, driven without a
// window. One program for all of them, as the cases share the scratch
// folders, the fake encoders and the claim watch that stands in for flock
// here (claim_watch.h).
#include "take/take_frames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "render/png.h"
#include "take/encoder.h"
#include "take/take_outputs.h"
#include "take/tests/claim_watch.h"
#include "take/tests/encoder_drained.h"

namespace {

namespace fs = std::filesystem;
using app::TakeState;
using app::TimedTakeEvent;
using render_gpu::RgbaImage;

struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/skorv-take-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path script(const std::string& name, const std::string& body) const {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The encoder is chosen from the environment: point it at `program`, or at
// nothing at all (PATH on an empty folder) for PNG frames.
struct EncoderEnv {
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  EncoderEnv(const fs::path& program, const fs::path& empty_folder) {
    if (program.empty())
      ::unsetenv("SKORV_RACER_FFMPEG");
    else
      ::setenv("SKORV_RACER_FFMPEG", program.c_str(), 1);
    ::setenv("PATH", empty_folder.c_str(), 1);
  }
  ~EncoderEnv() {
    ::unsetenv("SKORV_RACER_FFMPEG");
    ::setenv("PATH", old_path.c_str(), 1);
  }
};

// A frame whose pixels tell which frame it was: B, G, R, A = n, 1, 2, 255.
RgbaImage frame_pixels(std::uint32_t w, std::uint32_t h, std::uint64_t n) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>(n));
    image.pixels.push_back(1);
    image.pixels.push_back(2);
    image.pixels.push_back(255);
  }
  return image;
}

TakeState make_take(const fs::path& output, std::vector<TimedTakeEvent> events, std::uint64_t end,
                    std::uint32_t fps) {
  TakeState take;
  take.events = std::move(events);
  take.output_path = output;
  take.end_frame = end;
  take.fps = fps;
  take.clock_base = take.wall_start = app::Clock::now();
  return take;
}

struct TakeRun {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::vector<app::TakeKeyEvent>> keys_per_tick;
};

// Drives the take as the window loop does: tick, then draw and present until
// the finish is due.
TakeRun run_take(TakeState& take, std::uint32_t w, std::uint32_t h, bool bgra = true) {
  TakeRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (;;) {
    app::TakeTick tick = app::take_tick(take);
    run.keys_per_tick.push_back(tick.keys);
    if (tick.finish_due) {
      take_test::wait_encoder_drained(take);
      run.status = app::take_finish(take);
      break;
    }
    const std::uint64_t n = take.frame_counter;
    app::take_present_pixels(take, w, h, bgra, [&]() -> skorv3d_contract::Result<RgbaImage> {
      return frame_pixels(w, h, n);
    });
  }
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

const char* const DASH = "\xE2\x80\x94";

// Whether a found encoder can be started is told before a take is armed:
// the system runs an ELF file for this machine whose loader is there, or a
// "#!" line naming a program it may run by the same rule, at most five deep
// (a file of that line alone too); anything else cannot start, a folder
// named as the interpreter or a junk file with the ELF magic included. The
// system itself is asked too, so the look and the spawn never disagree.
TEST(EncoderStart, OnlyWhatTheSystemRunsCanStart) {
  const Scratch scratch;
  const auto file = [&](const std::string& name, const std::string& text, mode_t mode) {
    const fs::path path = scratch.dir / name;
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
    return path;
  };
  // /bin/true with the last letter of its loader's name changed.
  const auto elf_with_loader = [](char last) {
    std::ifstream in("/bin/true", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.find("/ld-linux");
    const std::size_t end = at == std::string::npos ? at : bytes.find('\0', at);
    if (end != std::string::npos) bytes[end - 1] = last;
    return bytes;
  };
  // A script whose interpreter is a script, `depth` deep down to /bin/sh.
  const auto chain = [&](int depth) {
    fs::path inner = "/bin/sh";
    for (int k = 0; k < depth; ++k)
      inner = file("chain" + std::to_string(depth) + "_" + std::to_string(k),
                   "#!" + inner.string() + "\n", 0755);
    return inner;
  };
  const struct {
    const char* what;
    fs::path program;
    bool starts;
  } cases[] = {
      {"an ELF program", "/bin/true", true},
      {"a script", file("script", "#!/bin/sh\nexit 0\n", 0755), true},
      {"a first line alone", file("alone", "#!/bin/sh", 0755), true},
      {"an interpreter with its argument", file("arg", "#! /bin/sh -e\n", 0755), true},
      {"not executable", file("plain", "#!/bin/sh\n", 0644), false},
      {"a missing interpreter", file("missing", "#!/no/such/shell\n", 0755), false},
      {"no interpreter named", file("empty", "#!\n", 0755), false},
      {"text the system does not run", file("text", "echo hi\n", 0755), false},
      {"a first line longer than the system reads",
       file("long", "#!/bin/sh" + std::string(300, 'x'), 0755), false},
      {"nothing there", scratch.dir / "gone", false},
      {"a folder as the interpreter", file("folder", "#!" + scratch.dir.string() + "\n", 0755),
       false},
      {"junk after the ELF magic",
       file("junk",
            "\x7f"
            "ELF" +
                std::string(200, 'j'),
            0755),
       false},
      {"an ELF whose loader is missing", file("no_loader", elf_with_loader('X'), 0755), false},
      {"a script run by a script",
       file("two", "#!" + (scratch.dir / "script").string() + "\n", 0755), true},
      {"scripts six deep", chain(6), false},
      {"scripts five deep", chain(5), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!app::encoder_start_problem(c.program), c.starts) << c.what;
    const char* argv[] = {c.program.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(spawned == 0, c.starts) << c.what << ": the system says " << std::strerror(spawned);
  }
}

TEST(TakeFrames, PngFramesShotsAndMarksWithoutAnEncoder) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  const fs::path out = scratch.dir / "take" / "walk.mp4";
  TakeState take = make_take(out,
                             {{1, app::TakeMark{"go"}},
                              {1, app::TakeShot{"start"}},
                              {2, app::TakeMark{"go"}},
                              {2, app::TakeMark{"Alpha"}}},
                             3, 10);
  const TakeRun run = run_take(take, 2, 2);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, std::string("take: no ffmpeg found (SKORV_RACER_FFMPEG / PATH / homebrew) ") +
                         DASH +
                         " writing PNG frames\n"
                         "take: mark go at 0.10 s (frame 1)\n"
                         "take: shot " +
                         (out.parent_path() / "shots" / "start.png").string() +
                         "\n"
                         "take: mark go at 0.20 s (frame 2)\n"
                         "take: mark Alpha at 0.20 s (frame 2)\n");
  const std::string pass_head = std::string("RESULT: PASS ") + DASH + " take " + out.string() +
                                " " + DASH + " 3 frames, 0.30 s at 10 fps, ";
  EXPECT_EQ(run.out.rfind(pass_head, 0), 0u) << run.out;
  const std::string pass_tail =
      " s wall; marks " + (out.parent_path() / "marks.json").string() + "\n";
  EXPECT_EQ(run.out.substr(run.out.size() - pass_tail.size()), pass_tail);

  for (int n = 0; n < 3; ++n) {
    const auto png = render_gpu::headless::load_png_rgba(
        out.parent_path() / "walk.frames" / ("frame_0000" + std::to_string(n) + ".png"));
    ASSERT_TRUE(png.ok()) << png.error();
    // The BGRA frame is swapped to RGBA: R, G, B = 2, 1, n.
    EXPECT_EQ(png->pixels[0], 2);
    EXPECT_EQ(png->pixels[1], 1);
    EXPECT_EQ(png->pixels[2], n);
  }
  EXPECT_FALSE(fs::exists(out.parent_path() / "walk.frames" / "frame_00003.png"));
  const auto still = render_gpu::headless::load_png_rgba(out.parent_path() / "shots" / "start.png");
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(still->pixels[2], 1);  // saved with frame 1
  EXPECT_EQ(read_file(out.parent_path() / "marks.json"), "{\n  \"Alpha\": 0.2,\n  \"go\": 0.2\n}");
}

TEST(TakeFrames, ShotsOnOneFrameDelayWhatFollows) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  const app::TakeKey w{app::TakeKey::Named::Character, "w"};
  TakeState take = make_take(scratch.dir / "o.mp4",
                             {{0, app::TakeKeyEvent{w, true}},
                              {1, app::TakeShot{"a"}},
                              {1, app::TakeShot{"b"}},
                              {1, app::TakeKeyEvent{w, false}}},
                             4, 60);
  const TakeRun run = run_take(take, 1, 1);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.keys_per_tick.size(), 5u);
  EXPECT_EQ(run.keys_per_tick[0].size(), 1u);  // before frame 0 is drawn
  EXPECT_TRUE(run.keys_per_tick[1].empty());
  EXPECT_TRUE(run.keys_per_tick[2].empty());
  ASSERT_EQ(run.keys_per_tick[3].size(), 1u);  // after both shots: frame k + 2
  EXPECT_FALSE(run.keys_per_tick[3][0].pressed);
  const auto a = render_gpu::headless::load_png_rgba(scratch.dir / "shots" / "a.png");
  const auto b = render_gpu::headless::load_png_rgba(scratch.dir / "shots" / "b.png");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->pixels[2], 1);
  EXPECT_EQ(b->pixels[2], 2);
}

TEST(TakeFrames, ShotNamesThatLeaveTheFolderAreRefused) {
  // The absolute name points into the test's own folder (outside the shots
  // folder), so that nothing outside it is ever looked at or left behind.
  for (const char* pattern : {"../x", "ABSOLUTE", ".", "..", "a/b"}) {
    const Scratch scratch;
    const std::string escape = (scratch.dir / "escape").string();
    const std::string name = std::string(pattern) == "ABSOLUTE" ? escape : pattern;
    const EncoderEnv env({}, scratch.dir);
    const fs::path out = scratch.dir / "deep" / "o.mp4";
    TakeState take = make_take(out, {{0, app::TakeShot{name}}}, 1, 60);
    const TakeRun run = run_take(take, 1, 1);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.err.find(std::string("take: shot ") + name + " failed: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(std::string("RESULT: FAIL ") + DASH + " take " + out.string() + " " +
                           DASH + " shot failed\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(scratch.dir / "deep" / "x.png"));
    EXPECT_FALSE(fs::exists(escape + ".png"));
  }
}

TEST(TakeFrames, AShotReplacedOrLeftPendingIsReported) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  TakeState take = make_take(scratch.dir / "o.mp4", {}, 1, 60);
  take.pending_shot = "first";
  take.events = {{0, app::TakeShot{"second"}}, {1, app::TakeShot{"late"}}};
  const TakeRun run = run_take(take, 1, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("take: shot first failed: replaced by second before a frame was written\n"),
      std::string::npos);
  EXPECT_NE(run.err.find("take: shot late failed: the take ended before its frame was written\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(scratch.dir / "shots" / "second.png"));
}

TEST(TakeFrames, AnEncoderThatExitsEarlyFailsTheTake) {
  const Scratch scratch;
  const fs::path fake = scratch.script("early.sh", "exit 0");
  const EncoderEnv env(fake, scratch.dir);
  const fs::path out = scratch.dir / "o.mp4";
  TakeState take = make_take(out, {}, 3, 30);
  // Frames larger than a pipe's buffer, so the write meets the closed end.
  const TakeRun run = run_take(take, 512, 512);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("take: encoder write failed: Broken pipe\n"), std::string::npos)
      << run.err;
  EXPECT_NE(
      run.err.find(std::string("RESULT: FAIL ") + DASH + " take " + out.string() + " " + DASH +
                   " encoder write failed (3 times); video is empty; no frame written\n"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(TakeFrames, AnEncoderThatFailsAtTheEndFailsTheTake) {
  const Scratch scratch;
  const fs::path fake = scratch.script("bad.sh", "/bin/cat > /dev/null\nexit 3");
  const EncoderEnv env(fake, scratch.dir);
  TakeState take = make_take(scratch.dir / "o.mp4", {}, 2, 30);
  const TakeRun run = run_take(take, 4, 4);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("take: encoder exited with status 3\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" encoder exited with status 3\n"), std::string::npos);
}

TEST(TakeFrames, TheEncoderGetsItsArgumentsAndTheBytesUnchanged) {
  const Scratch scratch;
  const fs::path args_file = scratch.dir / "args.txt";
  const fs::path bytes_file = scratch.dir / "bytes.bin";
  // Every program it starts runs before its input ends: after that only the
  // shell's own commands run, within the finish's deadline.
  const fs::path fake = scratch.script(
      "rec.sh", "printf '%s\\n' \"$@\" > '" + args_file.string() + "'\n/bin/ls /proc/self/fd > '" +
                    (scratch.dir / "fds.txt").string() + "'\n/bin/cat > '" + bytes_file.string() +
                    "'\nfor last; do :; done\necho v > \"$last\"");
  const EncoderEnv env(fake, scratch.dir);
  const fs::path out = scratch.dir / "v.mp4";
  TakeState take = make_take(out, {}, 2, 30);
  const TakeRun run = run_take(take, 3, 2, true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("take: encoding 3x2 @ 30 fps \xE2\x86\x92 " + out.string() + " (" +
                         fake.string() + ")\n"),
            std::string::npos)
      << run.err;
  // The encoder writes a fresh name beside the video, with its extension;
  // the take then moves it into place.
  const std::string args = read_file(args_file);
  const std::string fixed =
      "-v\nerror\n-y\n-f\nrawvideo\n-pix_fmt\nbgra\n-s\n3x2\n-r\n30\n-i\n-\n-an\n-c:v\nlibx264\n"
      "-preset\nveryfast\n-crf\n18\n-threads\n1\n-pix_fmt\nyuv420p\n-r\n30\n";
  ASSERT_EQ(args.substr(0, fixed.size()), fixed);
  const fs::path written = args.substr(fixed.size(), args.size() - fixed.size() - 1);
  EXPECT_EQ(written.parent_path(), out.parent_path());
  EXPECT_EQ(written.filename().string().rfind(".v.mp4.", 0), 0u) << written;
  EXPECT_EQ(written.extension(), ".mp4");
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(read_file(out), "v\n");
  const RgbaImage f0 = frame_pixels(3, 2, 0);
  const RgbaImage f1 = frame_pixels(3, 2, 1);
  std::string want(f0.pixels.begin(), f0.pixels.end());
  want.append(f1.pixels.begin(), f1.pixels.end());
  EXPECT_EQ(read_file(bytes_file), want);
  EXPECT_FALSE(fs::exists(scratch.dir / "v.frames"));
  // Only the three standard streams (and ls's own listing) reach the encoder.
  std::istringstream fds(read_file(scratch.dir / "fds.txt"));
  int count = 0;
  for (std::string line; std::getline(fds, line);) ++count;
  EXPECT_LE(count, 4);
}

// The video's folder is the one the player named: a link there to a folder
// of their own is followed, one to another user's folder is refused when
// the take claims its outputs, before anything is made there.
TEST(TakeFrames, AVideoFolderThatIsALinkCountsByWhereItLeads) {
  const Scratch scratch;
  const fs::path fake = scratch.script("enc.sh", "for last; do :; done\n/bin/cat > \"$last\"");
  const EncoderEnv env(fake, scratch.dir);
  fs::create_directories(scratch.dir / "real");
  fs::create_symlink("real", scratch.dir / "vids");
  TakeState take = make_take(scratch.dir / "vids" / "v.mp4", {}, 2, 30);
  const TakeRun run = run_take(take, 3, 2);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(scratch.dir / "real" / "v.mp4"), 2u * 3 * 2 * 4);

  if (::geteuid() != 0) return;  // making a folder of another user needs root
  fs::create_directories(scratch.dir / "theirs");
  ASSERT_EQ(::chown((scratch.dir / "theirs").c_str(), 4321, 4321), 0);
  fs::create_symlink("theirs", scratch.dir / "their-vids");
  TakeState foreign = make_take(scratch.dir / "their-vids" / "v.mp4", {}, 2, 30);
  const TakeRun refused = run_take(foreign, 3, 2);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("take: take folder " + (scratch.dir / "their-vids").string() +
                             ": the folder belongs to another user\n"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty(scratch.dir / "theirs"));
}

TEST(TakeFrames, SizeChangesAndReadbackFailuresLoseFrames) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  TakeState take = make_take(scratch.dir / "o.mp4", {{1, app::TakeShot{"kept"}}}, 3, 60);
  testing::internal::CaptureStderr();
  const auto good = [&]() -> skorv3d_contract::Result<RgbaImage> { return frame_pixels(2, 2, 7); };
  const auto bad = []() -> skorv3d_contract::Result<RgbaImage> {
    return skorv3d_contract::Err(std::string("map failed"));
  };
  app::take_tick(take);
  app::take_present_pixels(take, 2, 2, false, good);
  app::take_tick(take);
  app::take_present_pixels(take, 2, 2, false, bad);  // the shot stays pending
  app::take_tick(take);
  app::take_present_pixels(take, 4, 2, false, good);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("take: frame 1 readback failed: map failed\n"), std::string::npos) << err;
  EXPECT_NE(err.find(std::string("take: frame 2 skipped ") + DASH +
                     " the window is 4x2, the take opened at Some((2, 2))\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(take.frame_counter, 3u);
  EXPECT_EQ(take.pending_shot, std::optional<std::string>("kept"));
  const fs::path written = scratch.dir / "o.frames" / "frame_00000.png";
  EXPECT_TRUE(fs::exists(written));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::take_finish(take), 1);
  testing::internal::GetCapturedStdout();
  const std::string finish = testing::internal::GetCapturedStderr();
  EXPECT_NE(finish.find(" frame readback failed; frame skipped for its size; shot failed\n"),
            std::string::npos)
      << finish;
  // A failed take keeps none of its PNG frames: they would pass for a
  // whole take's.
  EXPECT_FALSE(fs::exists(written));
  EXPECT_FALSE(fs::exists(written.parent_path()));
}

TEST(TakeFrames, ProgressEveryTenSecondsOfTake) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  TakeState take = make_take(scratch.dir / "o.mp4", {}, 20, 1);
  const TakeRun run = run_take(take, 1, 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("take: 10 frames (10 s of 20 s) in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("take: 20 frames (20 s of 20 s) in "), std::string::npos);
  EXPECT_EQ(read_file(scratch.dir / "marks.json"), "{}");
}

TEST(TakeFrames, ATakeWithoutFramesFails) {
  const Scratch scratch;
  const EncoderEnv env({}, scratch.dir);
  TakeState take = make_take(scratch.dir / "o.mp4", {}, 0, 1);
  const TakeRun run = run_take(take, 1, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("take: no frame was written\n"), std::string::npos);
}

TEST(TakeFrames, MarksJson) {
  EXPECT_EQ(app::marks_json({}), "{}");
  EXPECT_EQ(app::marks_json({{"go", 2.5}}), "{\n  \"go\": 2.5\n}");
  EXPECT_EQ(app::marks_json({{"b", 1.0}, {"a", 0.5}, {"b", 3.0}, {"B", 0.25}}),
            "{\n  \"B\": 0.25,\n  \"a\": 0.5,\n  \"b\": 3.0\n}");
  EXPECT_EQ(app::marks_json({{"q\"", 1.0 / 3.0}}), "{\n  \"q\\\"\": 0.3333333333333333\n}");
}

TEST(TakeFrames, OutputPaths) {
  EXPECT_EQ(app::frames_folder_of("target/take/walk.mp4"), "target/take/walk.frames");
  EXPECT_EQ(app::frames_folder_of("target/take/walk"), "target/take/walk.frames");
  EXPECT_EQ(app::shots_folder_of("target/take/walk.mp4"), "target/take/shots");
  EXPECT_EQ(app::marks_path_of("target/take/walk.mp4"), "target/take/marks.json");
  EXPECT_EQ(app::marks_path_of("walk.mp4"), "marks.json");
}

TEST(TakeFrames, EncoderArgumentsGuardALeadingDash) {
  const auto args = app::encoder_args(1920, 1080, 60, false, "-out.mp4");
  ASSERT_EQ(args.size(), 27u);
  EXPECT_EQ(args[6], "rgba");
  EXPECT_EQ(args[8], "1920x1080");
  EXPECT_EQ(args[10], "60");
  EXPECT_EQ(args[25], "60");
  EXPECT_EQ(args[26], "./-out.mp4");
  EXPECT_EQ(app::encoder_args(1, 1, 1, true, "/abs/-o.mp4")[26], "/abs/-o.mp4");
}

TEST(TakeFrames, FindingTheEncoder) {
  const Scratch scratch;
  fs::create_directories(scratch.dir / "a");
  fs::create_directories(scratch.dir / "b" / "ffmpeg");  // a folder is no program
  const fs::path program = scratch.script("ffmpeg", "exit 0");
  const fs::path named = scratch.script("enc", "exit 0");
  const std::string a = (scratch.dir / "a").string();
  const std::string b = (scratch.dir / "b").string();
  const std::string top = scratch.dir.string();
  EXPECT_EQ(app::find_ffmpeg(named.c_str(), top.c_str()), named);
  EXPECT_EQ(app::find_ffmpeg((scratch.dir / "a").c_str(), top.c_str()),
            program);  // a folder: ignored
  EXPECT_EQ(app::find_ffmpeg("/no/such/file", (a + ":" + b + ":" + top).c_str()), program);
  EXPECT_EQ(app::find_ffmpeg(nullptr, (a + ":" + b).c_str()), std::nullopt);
  // An empty entry is the current folder.
  const fs::path here = fs::current_path();
  fs::current_path(scratch.dir);
  EXPECT_EQ(app::find_ffmpeg(nullptr, (a + "::" + b).c_str()), fs::path(".") / "ffmpeg");
  fs::current_path(here);
}

TEST(TakeFrames, ShotNames) {
  EXPECT_EQ(app::shot_name_problem("start"), std::nullopt);
  EXPECT_EQ(app::shot_name_problem("..."), std::nullopt);
  EXPECT_EQ(app::shot_name_problem(std::string(251, 's')), std::nullopt);
  for (const std::string& bad : std::vector<std::string>{
           "a/b", "/x", ".", "..", std::string("a\0b", 3), std::string(), std::string(252, 's')})
    EXPECT_TRUE(app::shot_name_problem(bad).has_value()) << bad;
}

// A name no file system holds is refused before the take, even where its
// folder is still to be made: the output's own, or the PNG frames folder
// named after it (longer than the output by its extension).
TEST(TakeFrames, NamesTooLongAreRefusedBeforeTheTake) {
  const Scratch scratch;
  const fs::path out = scratch.dir / "new";
  const std::string too_long = std::strerror(ENAMETOOLONG);
  const fs::path longest = out / (std::string(251, 'n') + ".mp4");
  EXPECT_EQ(app::take_outputs_problem(longest, false), std::nullopt);
  EXPECT_EQ(app::take_outputs_problem(longest, true),
            "take folder " + app::frames_folder_of(longest).string() + ": " + too_long);
  const fs::path over = out / (std::string(252, 'n') + ".mp4");
  EXPECT_EQ(app::take_outputs_problem(over, false),
            "take output " + over.string() + ": " + too_long);
  EXPECT_FALSE(fs::exists(out));
}

// A second take into a folder another take holds is told the folder and
// the take that holds it, whatever name of the folder that take records
// into, by the note in the lock file; a process that holds the lock file and
// is no take (no note of its own there) is named by its process id. In a
// folder shared by all, another user's live take there keeps this user's
// out too, named the same way, while a lock another user holds on the
// folder itself keeps nobody's take out (needs root).
TEST(TakeFrames, ABusyFolderNamesItsHolder) {
  const Scratch scratch;
  const fs::path fake = scratch.script("enc.sh", "for last; do :; done\n/bin/cat > \"$last\"");
  const EncoderEnv env(fake, scratch.dir);
  const fs::path folder = scratch.dir / "c1";
  fs::create_symlink(scratch.dir, scratch.dir / "elsewhere");
  // The other user looks into the shared folder through this one.
  ::chmod(scratch.dir.c_str(), 0755);
  struct Case {
    const char* name;
    bool another_user;           // held by uid 4321 in a shared folder
    std::function<bool()> hold;  // run in the holder, which then waits
    std::string holder;          // how the refusal names it; empty: the take passes
  };
  std::optional<app::files::LockFile> lock;
  const auto take_lock = [&](const std::string& note) {
    return [&, note] {
      lock.emplace(app::take_lock_path(folder), note == "own" ? std::to_string(::getpid()) : note);
      return lock->held();
    };
  };
  const Case cases[] = {
      {"a take", false,
       [&] {
         auto claimed = app::lock_output_folder(scratch.dir / "elsewhere/c1/first.mp4");
         if (!claimed) return false;
         lock.emplace(std::move(claimed).value());
         return true;
       },
       "the take " + (folder / "first.mp4").string()},
      {"no take, no note", false, take_lock(""), "process "},
      {"no take, its own id without a name", false, take_lock("own"), "process "},
      {"no take, a note of another process", false, take_lock("1\nfirst.mp4"), "process "},
      {"another user's lock on the shared folder", true,
       [&] {
         // Held until the holder ends.
         const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
         return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
       },
       ""},
      // The shots and the marks there are one take's at a time, whoever
      // runs it.
      {"another user's take in the shared folder", true,
       [&] {
         auto claimed = app::lock_output_folder(folder / "theirs.mp4");
         if (!claimed) return false;
         lock.emplace(std::move(claimed).value());
         return true;
       },
       "the take " + (folder / "theirs.mp4").string()},
  };
  for (const Case& c : cases) {
    if (c.another_user && ::geteuid() != 0) continue;  // making another user's lock needs root
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.another_user) {
      ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      if (c.another_user &&
          (::setresgid(4321, 4321, 4321) != 0 || ::setresuid(4321, 4321, 4321) != 0))
        ::_exit(1);
      const char byte = c.hold() ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      char got = 0;
      // Held until the test closes its end of the pipe.
      const bool released = ::read(hold[0], &got, 1) == 0;
      lock.reset();
      ::_exit(released ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.name;
    ::close(ready[0]);
    EXPECT_EQ(byte, 'y') << c.name;
    TakeState take = make_take(folder / "other.mp4", {{0, app::TakeMark{"m"}}}, 1, 30);
    const TakeRun run = run_take(take, 2, 2);
    ::close(hold[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    if (c.holder.empty()) {
      EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
      EXPECT_EQ(fs::file_size(folder / "other.mp4"), 2u * 2 * 4) << c.name;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
    std::string line = "take: take folder " + folder.string() + " is in use by " + c.holder;
    if (c.holder == "process ") line += std::to_string(holder) + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("other.mp4 is in use"), std::string::npos) << run.err;
  }
  // No lock file stays behind once its holder is gone.
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".skorv-take.", 0), 0u) << entry.path();
}

// The longest name among a take's PNG frames is its last frame's: a take
// whose frames run past 99,999 gets six digits, and a folder deep enough
// for five (with the frame's temporary) but not six is refused before it is
// armed. The text names the frame.
TEST(TakeFrames, TheLastPngFrameIsMeasuredWithItsTemporary) {
  const Scratch scratch;
  // ".frame_NNNNN.png.~skorvXXXXXX" in "m.frames" below the folder.
  const std::size_t tail = std::string("/m.frames/.frame_00000.png.~skorvXXXXXX").size();
  std::string deep = scratch.dir.string() + "/deep";
  while (deep.size() + 201 < PATH_MAX - 1 - tail) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(PATH_MAX - 1 - tail - deep.size() - 1, 'd');
  const fs::path output = fs::path(deep) / "m.mp4";
  struct Case {
    std::uint64_t frames;
    std::string refused;  // the last frame's name, or empty
  };
  const Case cases[] = {{1, ""}, {100000, ""}, {100001, "frame_100000.png"}};
  for (const Case& c : cases) {
    const auto problem = app::take_outputs_problem(output, true, {}, c.frames);
    EXPECT_EQ(problem.value_or(""), c.refused.empty() ? std::string()
                                                      : "take frame " + deep + "/m.frames/" +
                                                            c.refused + ": File name too long")
        << c.frames;
    // With a video encoder there are no frames to measure.
    EXPECT_EQ(app::take_outputs_problem(output, false, {}, c.frames), std::nullopt) << c.frames;
  }
  EXPECT_EQ(app::frame_file_name(7), "frame_00007.png");
}

// Two users' takes claiming one folder shared by all, one after the other
// in either order: the first gets it, and the other is refused with the
// line that names the first's output there. Every round ends with both
// released and no lock file left (needs root).
TEST(TakeFrames, TwoUsersTakesClaimASharedFolderOneAtATime) {
  if (::geteuid() != 0) GTEST_SKIP() << "a take of another user needs root";
  const Scratch scratch;
  ::chmod(scratch.dir.c_str(), 0755);  // the other user looks in through it
  const fs::path shared = scratch.dir / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  enum class Order { TheirsFirst, MineFirst };
  struct Round {
    Order order;
    int times;
  };
  const Round rounds[] = {{Order::TheirsFirst, 1}, {Order::MineFirst, 1}};
  const std::string busy = "take folder " + shared.string() + " is in use by the take ";
  int mine_won = 0, theirs_won = 0;
  for (const Round& round : rounds) {
    for (int time = 0; time < round.times; ++time) {
      int go[2], said[2], hold[2];
      ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
      const pid_t other = ::fork();
      ASSERT_GE(other, 0);
      if (other == 0) {
        for (int fd : {go[1], said[0], hold[1]}) ::close(fd);
        if (::setresgid(4321, 4321, 4321) != 0 || ::setresuid(4321, 4321, 4321) != 0) ::_exit(1);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(1);
        std::optional claimed(app::lock_output_folder(shared / "theirs.mp4"));
        const std::string text = *claimed ? std::string("claimed") : claimed->error();
        if (::write(said[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
          ::_exit(1);
        ::close(said[1]);
        // Held until the test closes its end of the pipe, then released as
        // a take releases it.
        const bool released = ::read(hold[0], &byte, 1) == 0;
        claimed.reset();
        ::_exit(released ? 0 : 1);
      }
      ::close(said[1]);
      ::close(hold[0]);
      const auto hear = [&] {
        std::string text;
        char buf[512];
        for (ssize_t n; (n = ::read(said[0], buf, sizeof buf)) > 0;)
          text.append(buf, static_cast<std::size_t>(n));
        return text;
      };
      std::optional<skorv3d_contract::Result<app::files::LockFile>> mine;
      std::string theirs;
      if (round.order == Order::MineFirst)
        mine.emplace(app::lock_output_folder(shared / "mine.mp4"));
      ASSERT_EQ(::write(go[1], "g", 1), 1);
      if (round.order == Order::TheirsFirst) theirs = hear();
      if (!mine) mine.emplace(app::lock_output_folder(shared / "mine.mp4"));
      if (theirs.empty()) theirs = hear();
      const bool they_claimed = theirs == "claimed";
      EXPECT_NE(mine->ok(), they_claimed) << theirs;
      if (mine->ok()) {
        ++mine_won;
        EXPECT_EQ(theirs, busy + (shared / "mine.mp4").string());
      } else {
        ++theirs_won;
        EXPECT_EQ(mine->error(), busy + (shared / "theirs.mp4").string());
      }
      if (round.order == Order::TheirsFirst) {
        EXPECT_TRUE(they_claimed);
      }
      if (round.order == Order::MineFirst) {
        EXPECT_TRUE(mine->ok());
      }
      mine.reset();
      for (int fd : {go[0], go[1], said[0], hold[1]}) ::close(fd);
      int status = 0;
      ::waitpid(other, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_TRUE(fs::is_empty(shared));
    }
  }
  EXPECT_GT(mine_won, 0);
  EXPECT_GT(theirs_won, 0);
}

// Two users' takes claiming one folder shared by all at the same moment:
// the test holds the folder's own lock until both wait at it, so their
// claims meet there, and then holds each claim, once it has locked its own
// lock file, until the other is either through or seen waiting at the
// folder's lock twice over (so truly waiting, not just passing). Exactly one
// gets the folder each round and the other names it; a claim that went by
// the folder's lock while another held it is a fault (needs root). The
// claims wait their turn far longer than any start takes, so no round
// races the wait's end.
TEST(TakeFrames, TwoUsersClaimsThatMeetAtTheFolderAreOneAtATime) {
  if (::geteuid() != 0) GTEST_SKIP() << "a take of another user needs root";
  const Scratch scratch;
  ::chmod(scratch.dir.c_str(), 0755);
  const fs::path shared = scratch.dir / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string busy = "take folder " + shared.string() + " is in use by the take ";
  const char names[2] = {'a', 'b'};
  const uid_t users[2] = {4321, 0};
  int firsts[2] = {0, 0};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int events[2], release[2][2], said[2][2], hold[2];
    ASSERT_EQ(::pipe2(events, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(::pipe2(release[k], O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(said[k], O_CLOEXEC), 0);
    }
    const int gate = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(gate, LOCK_EX | LOCK_NB), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
      children[k] = ::fork();
      ASSERT_GE(children[k], 0);
      if (children[k] != 0) continue;
      // Only its own ends stay open, so that each pipe ends when its
      // writers do.
      for (int fd : {gate, events[0], hold[1], release[0][1], release[1][1], said[0][0], said[1][0],
                     release[1 - k][0], said[1 - k][1]})
        ::close(fd);
      if (users[k] != 0 && (::setresgid(users[k], users[k], users[k]) != 0 ||
                            ::setresuid(users[k], users[k], users[k]) != 0))
        ::_exit(1);
      claim_watch::WHO = names[k];
      claim_watch::EVENTS = events[1];
      claim_watch::RELEASE = release[k][0];
      // However slow the other's start, its turn at the folder comes before
      // this one gives up waiting there.
      std::optional claimed(app::lock_output_folder(shared / (std::string(1, names[k]) + ".mp4"),
                                                    std::chrono::minutes(10)));
      claim_watch::WHO = 0;
      const std::string text = *claimed ? std::string("claimed") : claimed->error();
      if (::write(said[k][1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ::_exit(1);
      ::close(said[k][1]);
      const char done[2] = {names[k], 'R'};
      if (::write(events[1], done, 2) != 2) ::_exit(1);
      char byte = 0;
      const bool released = ::read(hold[0], &byte, 1) == 0;
      claimed.reset();
      ::_exit(released ? 0 : 1);
    }
    ::close(events[1]);
    ::close(hold[0]);
    for (int k = 0; k < 2; ++k) {
      ::close(release[k][0]);
      ::close(said[k][1]);
    }
    // Each claim's state as its events tell it.
    bool arrived[2] = {false, false}, let_go[2] = {false, false}, done[2] = {false, false};
    int waits_since[2] = {0, 0};  // the other's turns at the folder's lock since it arrived
    int at_gate[2] = {0, 0};
    bool gate_held = true, passed_held_gate = false;
    int first_done = -1;
    char event[2];
    while (!(done[0] && done[1]) && ::read(events[0], event, 2) == 2) {
      const int k = event[0] == names[0] ? 0 : 1;
      if (event[1] == 'B') {
        ++at_gate[k];
        if (arrived[1 - k] && !let_go[1 - k]) ++waits_since[1 - k];
      } else if (event[1] == 'L') {
        arrived[k] = true;
        if (gate_held) passed_held_gate = true;
      } else if (event[1] == 'R') {
        done[k] = true;
        if (first_done < 0) first_done = k;
      }
      if (gate_held && ((at_gate[0] > 0 || arrived[0]) && (at_gate[1] > 0 || arrived[1]))) {
        ::close(gate);
        gate_held = false;
      }
      for (int c = 0; c < 2; ++c) {
        if (!arrived[c] || let_go[c]) continue;
        if (done[1 - c] || arrived[1 - c] || waits_since[c] >= 2) {
          let_go[c] = true;
          ASSERT_EQ(::write(release[c][1], "g", 1), 1);
        }
      }
    }
    if (gate_held) ::close(gate);
    EXPECT_FALSE(passed_held_gate) << "a claim went by the folder's lock while the test held it";
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
      char buf[512];
      for (ssize_t n; (n = ::read(said[k][0], buf, sizeof buf)) > 0;)
        texts[k].append(buf, static_cast<std::size_t>(n));
    }
    const int winners = (texts[0] == "claimed") + (texts[1] == "claimed");
    EXPECT_EQ(winners, 1) << texts[0] << " / " << texts[1];
    if (winners == 1) {
      const int won = texts[0] == "claimed" ? 0 : 1;
      ++firsts[won];
      EXPECT_EQ(texts[1 - won], busy + (shared / (std::string(1, names[won]) + ".mp4")).string());
    }
    for (int fd : {events[0], hold[1], release[0][1], release[1][1], said[0][0], said[1][0]})
      ::close(fd);
    for (const pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(fs::is_empty(shared));
  }
  EXPECT_EQ(firsts[0] + firsts[1], 30);
}

// A folder shared by all (sticky and writable by all, as /tmp is, here
// owned by another user as /tmp is for anyone but root) takes the video
// straight in; a shots folder, a marks file or a video name another user
// left there is theirs and refuses the take before it starts (needs root).
TEST(TakeFrames, ASharedFolderTakesTheVideoButNotAnotherUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const Scratch scratch;
  const fs::path fake = scratch.script("enc.sh", "for last; do :; done\n/bin/cat > \"$last\"");
  const EncoderEnv env(fake, scratch.dir);
  const fs::path shared = scratch.dir / "shared";
  struct Case {
    const char* planted;  // made there by another user, or nothing
    bool folder;
    std::string refused;  // the text of take_outputs_problem, or empty
  };
  const std::string at = shared.string() + "/";
  const Case cases[] = {
      {"", false, ""},
      {"shots", true, "take folder " + at + "shots: the folder belongs to another user"},
      {"marks.json", false, "take marks " + at + "marks.json: the name belongs to another user"},
      {"v.mp4", false, "take output " + at + "v.mp4: the name belongs to another user"},
  };
  for (const Case& c : cases) {
    fs::remove_all(shared);
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 4321, 4321), 0);
    ::chmod(shared.c_str(), 01777);
    const fs::path planted = shared / c.planted;
    if (*c.planted != '\0') {
      if (c.folder)
        fs::create_directories(planted);
      else
        std::ofstream(planted) << "theirs";
      ASSERT_EQ(::lchown(planted.c_str(), 4321, 4321), 0);
    }
    const auto problem = app::take_outputs_problem(shared / "v.mp4", false);
    EXPECT_EQ(problem.value_or(""), c.refused) << c.planted;
    if (problem) continue;
    TakeState take = make_take(shared / "v.mp4", {{0, app::TakeMark{"m"}}}, 2, 30);
    const TakeRun run = run_take(take, 2, 2);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(shared / "v.mp4"), 2u * 2 * 2 * 4);
    EXPECT_EQ(read_file(shared / "marks.json"), "{\n  \"m\": 0.0\n}");
  }
}

}  // namespace
