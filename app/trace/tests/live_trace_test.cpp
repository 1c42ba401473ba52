#include "trace/live_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using app::trace::Json;
using app::trace::TraceSink;

// A fresh file `name` in this test process's own folder, which goes when
// the process ends (not when a child it forked does).
std::string temp_path(const std::string& name) {
  static const struct Folder {
    pid_t owner = ::getpid();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("skorv-trace-" + std::to_string(owner));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      if (::getpid() != owner) return;
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  const auto path = folder.path / name;
  std::filesystem::remove(path);
  return path.string();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(TracePeriod, ReadsOnlyPlainUnsignedNumbers) {
  struct Case {
    const char* value;
    std::uint64_t period;
  };
  const Case cases[] = {
      {nullptr, 6},
      {"", 6},
      {"1", 1},
      {"0", 6},
      {"0x10", 6},
      {"-3", 6},
      {" 6", 6},
      {"+12", 12},
      {"+", 6},
      {"++3", 6},
      {"6 ", 6},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 6},
      {"\xff", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::trace::trace_period_from(c.value), c.period) << (c.value ? c.value : "(unset)");
  }
}

TEST(TraceSink, WritesFirstCallModeSwitchesAndEveryPeriodth) {
  const std::string path = temp_path("period.jsonl");
  auto sink = TraceSink::open(path.c_str(), 3);
  ASSERT_TRUE(sink.has_value());
  const char* modes[] = {"menu", "menu", "menu", "menu", "racer_solo", "racer_solo", "racer_solo"};
  std::vector<std::uint64_t> written;
  for (const char* mode : modes) {
    if (sink->record(mode, Json::object(), 0.0, 0, 0)) written.push_back(sink->calls());
  }
  // 1: first line; 3: period; 5: new mode; 6: period again.
  EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 3, 5, 6}));
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            R"({"frame":5,"mode":"racer_solo","overruns":0,"state":{},"t":0.0,"tick":0})");
}

TEST(TraceSink, AFrameThatAnsweredAClickWritesItsLineWithTheClickWhateverThePeriod) {
  const std::string path = temp_path("click.jsonl");
  auto sink = TraceSink::open(path.c_str(), 4);
  ASSERT_TRUE(sink.has_value());
  const Json click = Json::parse(R"({"at":[12.5,40.0],"row":null})");
  // Calls 1 (first), 3 (a click), 4 (period); 2 and 5 write nothing.
  const Json clicks[] = {nullptr, nullptr, click, nullptr, nullptr};
  std::vector<std::uint64_t> written;
  for (const Json& c : clicks) {
    if (sink->record("menu", Json::object(), 0.0, 0, 0, c)) written.push_back(sink->calls());
  }
  EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 3, 4}));
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            R"({"click":{"at":[12.5,40.0],"row":null},"frame":3,"mode":"menu","overruns":0,)"
            R"("state":{},"t":0.0,"tick":0})");
  // Lines without a click keep their keys as ever.
  EXPECT_EQ(lines[2], R"({"frame":4,"mode":"menu","overruns":0,"state":{},"t":0.0,"tick":0})");
}

TEST(TraceSink, KeysInByteOrderAndDoublesRoundTrip) {
  const std::string path = temp_path("keys.jsonl");
  auto sink = TraceSink::open(path.c_str(), 6);
  ASSERT_TRUE(sink.has_value());
  Json state = Json::object();
  state["speed"] = 31.5;
  state["pos"] = Json::array({1.0, 0.1, -2.0});
  state["Zed"] = std::numeric_limits<double>::infinity();
  state["countdown"] = std::nan("");
  state["paused"] = false;
  state["run"] = "Running";
  const auto line = sink->record("racer_solo", state, 2.5, 150, 1);
  ASSERT_TRUE(line.has_value());
  const std::string expected =
      R"({"frame":1,"mode":"racer_solo","overruns":1,"state":{"Zed":null,"countdown":null,)"
      R"("paused":false,"pos":[1.0,0.1,-2.0],"run":"Running","speed":31.5},"t":2.5,"tick":150})";
  EXPECT_EQ(*line, expected);
  EXPECT_EQ(lines_of(path), std::vector<std::string>{expected});
}

TEST(TraceSink, NegativeOrNanSecondsReadZero) {
  const std::string path = temp_path("t.jsonl");
  auto sink = TraceSink::open(path.c_str(), 1);
  ASSERT_TRUE(sink.has_value());
  for (const double t : {-1.0, std::nan("")}) {
    const auto line = sink->record("menu", Json::object(), t, 0, 0);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find(R"("t":0.0)"), std::string::npos) << *line;
  }
}

TEST(TraceSink, AppendsToWhatIsThere) {
  const std::string path = temp_path("append.jsonl");
  {
    std::ofstream out(path);
    out << "old\n";
  }
  auto sink = TraceSink::open(path.c_str(), 6);
  ASSERT_TRUE(sink.has_value());
  sink->record("menu", Json::object(), 0.0, 0, 0);
  const std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old");
}

TEST(TraceSink, UnopenablePathsTurnTracingOff) {
  EXPECT_FALSE(TraceSink::open(nullptr, 6).has_value());
  EXPECT_FALSE(TraceSink::open("", 6).has_value());
  EXPECT_FALSE(TraceSink::open("/nonexistent-dir-skorv/x/t.jsonl", 6).has_value());
  const std::string dir = temp_path("a-folder");
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(TraceSink::open(dir.c_str(), 6).has_value());
}

TEST(TraceSink, FifoWithoutReaderDoesNotHang) {
  const std::string path = temp_path("nobody.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A blocking open would wait here for a reader forever.
  EXPECT_FALSE(TraceSink::open(path.c_str(), 6).has_value());
}

TEST(TraceSink, FifoReaderLeavingTurnsTheSinkOffWithoutSignal) {
  const std::string path = temp_path("gone.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto sink = TraceSink::open(path.c_str(), 1);
  ASSERT_TRUE(sink.has_value());
  EXPECT_TRUE(sink->record("menu", Json::object(), 0.0, 0, 0).has_value());
  char buf[256];
  EXPECT_GT(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
  // The write meets EPIPE; without the held-back signal this would end the
  // test process.
  sink->record("menu", Json::object(), 0.0, 0, 0);
  EXPECT_FALSE(sink->is_open());
  EXPECT_FALSE(sink->record("menu", Json::object(), 0.0, 0, 0).has_value());
}

// A reader that is only behind (its FIFO full for now) costs the lines it
// has no room for, not the trace: once it reads again, lines go through.
TEST(TraceSink, AFullFifoLosesLinesNotTheTrace) {
  const std::string path = temp_path("behind.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto sink = TraceSink::open(path.c_str(), 1);
  ASSERT_TRUE(sink.has_value());
  int taken = 0;
  while (taken < 100000 && sink->record("menu", Json::object(), 0.0, 0, 0).has_value()) ++taken;
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 100000) << "the FIFO never filled";
  EXPECT_TRUE(sink->is_open());
  char buf[4096];
  while (::read(reader, buf, sizeof buf) > 0) {
  }
  EXPECT_TRUE(sink->record("menu", Json::object(), 0.0, 0, 0).has_value());
  ::close(reader);
}

TEST(TraceSink, CreatesTheFileReadableByOthers) {
  const std::string path = temp_path("mode.jsonl");
  const mode_t old = ::umask(022);
  auto sink = TraceSink::open(path.c_str(), 6);
  ::umask(old);
  ASSERT_TRUE(sink.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A file that can take only part of a line (a full disk, a size limit)
// keeps whole lines: the torn rest is cut back to where the line began.
TEST(TraceSink, AShortWriteLeavesNoTornLine) {
  for (const rlim_t limit : {rlim_t{150}, rlim_t{200}, rlim_t{333}}) {
    const std::string path = temp_path("short-" + std::to_string(limit) + ".jsonl");
    const auto body = [&] {
      ::signal(SIGXFSZ, SIG_IGN);  // past the limit a write fails instead
      const rlimit cap{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &cap);
      auto sink = TraceSink::open(path.c_str(), 1);
      if (!sink) std::exit(2);
      for (int i = 0; i < 20; ++i) sink->record("menu", Json::object(), 0.0, i, 0);
      std::exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    ASSERT_FALSE(all.empty()) << limit;
    EXPECT_EQ(all.back(), '\n') << limit;
    EXPECT_LE(all.size(), limit);
    for (const std::string& line : lines_of(path)) {
      EXPECT_TRUE(Json::accept(line)) << line;
    }
  }
}

// A file that refuses a write takes one attempt, then silence: the sink
// turns off after its first failed write instead of failing every frame,
// and so does the process-wide trace opened from the environment.
TEST(TraceSink, TheFirstFailedWriteTurnsTheTraceOff) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  auto sink = TraceSink::open("/dev/full", 1);
  ASSERT_TRUE(sink.has_value());
  EXPECT_FALSE(sink->record("menu", Json::object(), 0.0, 0, 0).has_value());
  EXPECT_FALSE(sink->is_open());
  EXPECT_EQ(sink->calls(), 1u);
  EXPECT_FALSE(sink->record("racer_solo", Json::object(), 0.0, 1, 0).has_value());
  EXPECT_EQ(sink->calls(), 1u) << "a closed sink counts no more frames";

  const auto body = [] {
    ::setenv("SKORV_LIVE_TRACE", "/dev/full", 1);
    ::setenv("SKORV_LIVE_TRACE_EVERY", "1", 1);
    if (!app::trace::live_trace_on()) std::exit(2);
    for (std::uint64_t frame = 0; frame < 90; ++frame)
      app::trace::live_trace("menu", Json::object(), 0.0, frame, 0);
    std::exit(app::trace::live_trace_on() ? 1 : 0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// A link planted at the trace's name is refused: tracing stays off and the
// link's target is never written.
TEST(TraceSink, APlantedLinkTurnsTracingOff) {
  const std::string victim = temp_path("victim.txt");
  std::ofstream(victim) << "keep me";
  const std::string link = temp_path("planted.jsonl");
  std::filesystem::create_symlink(victim, link);
  EXPECT_FALSE(TraceSink::open(link.c_str(), 1).has_value());
  EXPECT_EQ(lines_of(victim), std::vector<std::string>{"keep me"});
}

}  // namespace
