#pragma once
// Runs the built game program as a user would: real arguments, its own
// environment, standard output and error captured, judged by its exit code.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace program_test {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string out;
  std::string err;
};

// The game executable built beside the tests.
inline std::string program_path() {
  return SKORV_RACER_EXE;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// This process's environment with `env` on top: "NAME=value" entries set,
// "NAME" alone removes the variable.
inline std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& over : env) {
      const std::string name = over.substr(0, over.find('='));
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) env_text.push_back(entry);
  }
  for (const std::string& over : env)
    if (over.find('=') != std::string::npos) env_text.push_back(over);
  return env_text;
}

// A program's arguments and environment (`env` on top of this process's, as
// environment_with) as exec takes them: null-ended vectors pointing into
// text this record owns, so it stays put while they are in use.
struct ExecVectors {
  ExecVectors(std::vector<std::string> args, const std::vector<std::string>& env)
      : args_text(std::move(args)), env_text(environment_with(env)) {
    for (std::string& a : args_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  std::vector<std::string> args_text, env_text;
  std::vector<char*> argv, envp;
};

// The signals as a shell at a terminal starts a program: each at its default
// action and none blocked, whatever the tests themselves were started with
// (nohup ignores SIGHUP, a background job SIGINT and SIGQUIT), so that a
// case that signals the program sees what a user's would do.
struct DefaultSignals {
  posix_spawnattr_t attr;
  DefaultSignals() {
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attr); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
};

// The same in a forked child about to exec: only calls safe after a fork.
inline void default_signals_in_child() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts `argv_text` (argv[0] a path, or a name looked up on PATH) with
// `env` on top of this process's environment, standard input from /dev/null,
// standard output and error on the two descriptors (-1: /dev/null), in the
// folder `cwd` (empty: the current one). The process id, or -1.
inline pid_t spawn_with(std::vector<std::string> argv_text, const std::vector<std::string>& env,
                        int out_fd, int err_fd, const std::string& cwd) {
  const ExecVectors exec(std::move(argv_text), env);
  char* const* argv = exec.argv.data();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const auto& [fd, to] : {std::pair{out_fd, 1}, std::pair{err_fd, 2}}) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, fd, to);
    else
      posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const DefaultSignals signals;
  if (posix_spawnp(&pid, argv[0], &actions, &signals.attr, argv, exec.envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts the program with these arguments (the program path is added first),
// as spawn_with does. The process id, or -1.
inline pid_t start_program(const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& cwd, int out_fd,
                           int err_fd) {
  std::vector<std::string> argv_text = {program_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  return spawn_with(argv_text, env, out_fd, err_fd, cwd);
}

// Waits for a started program: its exit status, or 128 + signal when killed.
inline int wait_program(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Where a run's standard output and error are caught: two files in a
// folder of the run's own (never loose in /tmp, where a program run in
// that folder would find them), made here and removed by remove(), or at
// the latest when the capture goes (a test that stops early leaves none).
struct CaptureFiles {
  std::string folder;
  std::string out_path;
  std::string err_path;
  int out_fd = -1;
  int err_fd = -1;
  CaptureFiles() {
    char tmpl[] = "/tmp/skorv-run-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    folder = tmpl;
    out_path = folder + "/out";
    err_path = folder + "/err";
    out_fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    err_fd = open(err_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  CaptureFiles(const CaptureFiles&) = delete;
  CaptureFiles& operator=(const CaptureFiles&) = delete;
  CaptureFiles(CaptureFiles&& o) noexcept
      : folder(std::exchange(o.folder, {})),
        out_path(o.out_path),
        err_path(o.err_path),
        out_fd(std::exchange(o.out_fd, -1)),
        err_fd(std::exchange(o.err_fd, -1)) {}
  CaptureFiles& operator=(CaptureFiles&& o) noexcept {
    if (this != &o) {
      remove();
      folder = std::exchange(o.folder, {});
      out_path = o.out_path;
      err_path = o.err_path;
      out_fd = std::exchange(o.out_fd, -1);
      err_fd = std::exchange(o.err_fd, -1);
    }
    return *this;
  }
  ~CaptureFiles() { remove(); }
  bool ok() const { return out_fd >= 0 && err_fd >= 0; }
  // Closes the descriptors (the program has its own copies).
  void close_descriptors() {
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    out_fd = err_fd = -1;
  }
  // What was caught, once the program ended; the folder is then gone.
  void finish(ProgramRun& run) {
    close_descriptors();
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    remove();
  }
  void remove() {
    close_descriptors();
    if (folder.empty()) return;
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(folder.c_str());
    folder.clear();
  }
};

// Runs the program (as start_program) and captures its standard output and
// error.
inline ProgramRun run_program(const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {},
                              const std::string& cwd = "") {
  ProgramRun run;
  CaptureFiles capture;
  if (!capture.ok()) {
    capture.remove();
    return run;
  }
  const pid_t pid = start_program(args, env, cwd, capture.out_fd, capture.err_fd);
  if (pid > 0) run.status = wait_program(pid);
  capture.finish(run);
  return run;
}

// True when the program's standard error carries a GPU validation message.
inline bool has_validation_message(const ProgramRun& run) {
  return run.err.find("gpu validation:") != std::string::npos;
}

}  // namespace program_test
