#pragma once
// The built program in a live window, driven from outside as a desktop
// drives it: started without waiting and watched through its live trace.
// Its window and a window manager are in x_server.h, kept apart because
// Xlib's macros (None, Bool, Status) would rename the game's own names in
// whatever is compiled after it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/run_program.h"

extern char** environ;

namespace program_test {

// Starts `argv` (argv[0] a path) without waiting, in the folder `cwd` (empty:
// the current one), standard output to /dev/null and standard error into
// `err_path`; `env` as for run_program.
inline pid_t spawn_command(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& err_path,
                           const std::string& cwd = "") {
  const int out_fd = open("/dev/null", O_WRONLY);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (out_fd >= 0 && err_fd >= 0) pid = spawn_with(argv, env, out_fd, err_fd, cwd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  return pid;
}

// The game program started without waiting.
inline pid_t spawn_program(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& err_path,
                           const std::string& cwd = "") {
  std::vector<std::string> argv = {program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_command(argv, env, err_path, cwd);
}

// Polls `done` every 50 ms for up to `limit`; whether it came true.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(240)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A started process of the test's own: waited for, or killed by its id when
// the test leaves it running.
struct Child {
  pid_t pid = -1;
  std::optional<int> status;  // exit status, or 128 + signal

  explicit Child(pid_t p) : pid(p) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0 && !status) {
      kill(pid, SIGKILL);
      reap(true);
    }
  }
  // Whether it has ended (its status is then kept).
  bool reap(bool block = false) {
    if (status) return true;
    int w = 0;
    pid_t r;
    while ((r = waitpid(pid, &w, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r != pid) return false;
    status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return true;
  }
  // The exit status within `limit`, or nothing (the child is then killed).
  std::optional<int> wait_exit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (!wait_until([&] { return reap(); }, limit)) {
      kill(pid, SIGKILL);
      reap(true);
      return std::nullopt;
    }
    return status;
  }
};

// A live trace read as it grows: each read parses only the whole lines the
// program wrote since the last one, so a test polling a long run does not
// parse every earlier line again. A file that shrank (a new run) is read
// again from its start.
struct TraceTail {
  std::string path;
  std::vector<nlohmann::json> lines;  // every whole line read so far

  explicit TraceTail(std::string p) : path(std::move(p)) {}

  // Reads what has arrived; returns the lines it added.
  std::span<const nlohmann::json> read() {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (size < offset_) {
      lines.clear();
      pending_.clear();
      offset_ = 0;
    }
    const std::size_t before = lines.size();
    if (size > offset_) {
      in.seekg(offset_);
      std::string chunk(static_cast<std::size_t>(size - offset_), '\0');
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.resize(static_cast<std::size_t>(in.gcount()));
      offset_ += static_cast<std::streamoff>(chunk.size());
      pending_ += chunk;
      std::size_t start = 0;
      for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos;
           start = end + 1) {
        auto j = nlohmann::json::parse(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                                       pending_.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                                       false);
        if (!j.is_discarded()) lines.push_back(std::move(j));
      }
      pending_.erase(0, start);
    }
    return std::span<const nlohmann::json>(lines).subspan(before);
  }
  // The last traced frame number after a read, 0 before the first.
  std::uint64_t last_frame() {
    read();
    return lines.empty() ? 0 : lines.back()["frame"].get<std::uint64_t>();
  }

 private:
  std::streamoff offset_ = 0;
  std::string pending_;  // the start of a line still being written
};

// The live trace's lines as JSON, skipping a last line still being written.
inline std::vector<nlohmann::json> trace_json(const std::string& path) {
  TraceTail tail(path);
  tail.read();
  return std::move(tail.lines);
}

// A command's standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace program_test
