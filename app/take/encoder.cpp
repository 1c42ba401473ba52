#include "take/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <elf.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace app {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

namespace encoder {

bool regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace encoder

EncoderChild::EncoderChild(EncoderChild&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      stdin_fd(std::exchange(other.stdin_fd, -1)),
      stderr_fd(std::exchange(other.stderr_fd, -1)),
      stderr_partial(std::move(other.stderr_partial)) {}

EncoderChild& EncoderChild::operator=(EncoderChild&& other) noexcept {
  if (this != &other) {
    EncoderChild old(std::move(*this));
    pid = std::exchange(other.pid, -1);
    stdin_fd = std::exchange(other.stdin_fd, -1);
    stderr_fd = std::exchange(other.stderr_fd, -1);
    stderr_partial = std::move(other.stderr_partial);
  }
  return *this;
}

EncoderChild::~EncoderChild() {
  close_encoder_input(*this);
  if (pid > 0) {
    int status = 0;
    if (!encoder_ended(*this, status)) kill_encoder(*this, status);
  }
  if (stderr_fd >= 0) ::close(stderr_fd);
}

void close_encoder_input(EncoderChild& child) {
  if (child.stdin_fd >= 0) ::close(child.stdin_fd);
  child.stdin_fd = -1;
}

namespace {

// Reaps the encoder, which has ended or been killed, and ends whatever it
// left running in its group first: while it is not yet reaped its id cannot
// be given to another process, so the signal reaches only its own.
void reap_encoder(EncoderChild& child, int& status) {
  ::kill(-child.pid, SIGKILL);
  ::kill(child.pid, SIGKILL);  // the group's leader, should it have left the group
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

}  // namespace

bool encoder_ended(EncoderChild& child, int& status) {
  if (child.pid <= 0) return true;
  siginfo_t info{};
  int got;
  while ((got = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT)) <
             0 &&
         errno == EINTR) {
  }
  if (got < 0) {
    child.pid = -1;  // not ours to wait for any more
    return true;
  }
  if (info.si_pid == 0) return false;
  reap_encoder(child, status);
  return true;
}

void kill_encoder(EncoderChild& child, int& status) {
  if (child.pid <= 0) return;
  reap_encoder(child, status);
}

void wait_for_encoder_output(const EncoderChild& child, std::chrono::milliseconds at_most) {
  if (child.stderr_fd < 0) {
    ::poll(nullptr, 0, static_cast<int>(at_most.count()));
    return;
  }
  pollfd p{child.stderr_fd, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(at_most.count()));
}

std::vector<std::string> encoder_error_lines(EncoderChild& child, bool at_end) {
  std::vector<std::string> lines;
  if (child.stderr_fd >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(child.stderr_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nothing more now (EAGAIN), or the end
      // An encoder that floods its error stream is not kept in memory whole.
      if (child.stderr_partial.size() < 64 * 1024)
        child.stderr_partial.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::size_t start = 0;
  for (std::size_t nl; (nl = child.stderr_partial.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    std::string line = child.stderr_partial.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  child.stderr_partial.erase(0, start);
  if (at_end && !child.stderr_partial.empty()) {
    lines.push_back(std::move(child.stderr_partial));
    child.stderr_partial.clear();
  }
  return lines;
}

std::optional<std::filesystem::path> find_ffmpeg(const char* env_value, const char* path_value) {
  if (env_value && *env_value && encoder::regular_file_at(env_value))
    return std::filesystem::path(env_value);
  std::vector<std::filesystem::path> folders;
  if (path_value) {
    const std::string_view path(path_value);
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = path.find(':', start);
      const std::string_view entry =
          path.substr(start, colon == std::string_view::npos ? path.npos : colon - start);
      folders.emplace_back(entry.empty() ? std::string(".") : std::string(entry));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder / "ffmpeg";
    if (encoder::regular_file_at(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> encoder_args(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                      bool bgra, const std::filesystem::path& output) {
  std::string out = output.string();
  if (!out.empty() && out.front() == '-') out = "./" + out;
  const std::string rate = std::to_string(fps);
  return {"-v",
          "error",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          bgra ? "bgra" : "rgba",
          "-s",
          std::to_string(width) + "x" + std::to_string(height),
          "-r",
          rate,
          "-i",
          "-",
          "-an",
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-crf",
          "18",
          "-threads",
          "1",
          "-pix_fmt",
          "yuv420p",
          "-r",
          rate,
          out};
}

Result<EncoderChild> spawn_encoder(const std::filesystem::path& program,
                                   const std::vector<std::string>& args) {
  // A dead encoder must surface as EPIPE on our write, not kill the game.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(std::string(std::strerror(errno)));
  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Err(why);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], 2);
  // Nothing of the game but the three standard streams reaches the encoder.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so that it and whatever it starts end together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[0]);
  ::close(err_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[1]);
    ::close(err_fds[0]);
    return Err(std::string(std::strerror(spawned)));
  }
  // Neither end may ever hold the game: writes wait with a deadline and the
  // error stream is read as far as it goes.
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(err_fds[0], F_SETFL, ::fcntl(err_fds[0], F_GETFL) | O_NONBLOCK);
  return EncoderChild(pid, pipe_fds[1], err_fds[0]);
}

std::optional<std::string> video_problem(const std::filesystem::path& file, int& fd) {
  fd = -1;
  // Never through a link, and never waiting on a FIFO the encoder left.
  const int opened = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return std::string(errno == ENOENT ? "is missing" : "is not a regular file");
  struct stat st {};
  std::optional<std::string> problem;
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode))
    problem = "is not a regular file";
  else if (st.st_size == 0)
    problem = "is empty";
  if (problem) {
    ::close(opened);
    return problem;
  }
  fd = opened;
  return std::nullopt;
}

namespace {

// How deep the system follows "#!" interpreters that are scripts
// themselves before it gives up.
constexpr int INTERPRETER_DEPTH = 5;

// The machine this program was built for, which is the one the system
// loads programs for.
#if defined(__x86_64__)
constexpr std::uint16_t NATIVE_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t NATIVE_MACHINE = EM_AARCH64;
#else
constexpr std::uint16_t NATIVE_MACHINE = 0;  // not checked
#endif

// Reads up to `size` bytes at `offset`; how many it read.
std::size_t read_at(int fd, void* into, std::size_t size, off_t offset) {
  ssize_t n;
  while ((n = ::pread(fd, into, size, offset)) < 0 && errno == EINTR) {
  }
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Why the ELF file open as `fd` is no program the system loads here, as it
// would say: a header of another kind of machine, or none whole, gives
// ENOEXEC; a dynamic loader it names that is missing or no file that can
// run gives the system's text for it.
std::optional<std::string> elf_problem(int fd) {
  const std::string no_exec = std::strerror(ENOEXEC);
  Elf64_Ehdr header{};
  if (read_at(fd, &header, sizeof header, 0) != sizeof header) return no_exec;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT ||
      (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
      (NATIVE_MACHINE != 0 && header.e_machine != NATIVE_MACHINE) ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 1024)
    return no_exec;
  for (std::uint16_t k = 0; k < header.e_phnum; ++k) {
    Elf64_Phdr segment{};
    if (read_at(fd, &segment, sizeof segment,
                static_cast<off_t>(header.e_phoff + k * sizeof segment)) != sizeof segment)
      return no_exec;
    if (segment.p_type != PT_INTERP) continue;
    if (segment.p_filesz < 2 || segment.p_filesz > PATH_MAX) return no_exec;
    std::string loader(segment.p_filesz, '\0');
    if (read_at(fd, loader.data(), loader.size(), static_cast<off_t>(segment.p_offset)) !=
            loader.size() ||
        loader.back() != '\0')
      return no_exec;
    loader.resize(std::strlen(loader.c_str()));
    struct stat st {};
    if (::stat(loader.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return std::string(std::strerror(EACCES));
  }
  return std::nullopt;
}

// encoder_start_problem for a program `depth` interpreters down.
std::optional<std::string> start_problem(const std::filesystem::path& program, int depth) {
  // The system runs only regular files, a folder named as an interpreter
  // included.
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::string(std::strerror(EACCES));
  if (::access(program.c_str(), X_OK) != 0) return std::string(std::strerror(errno));
  const int fd = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  char head[256];
  const std::size_t n = read_at(fd, head, sizeof head, 0);
  const std::string_view text(head, n);
  if (text.starts_with("\x7f"
                       "ELF")) {
    auto problem = elf_problem(fd);
    ::close(fd);
    return problem;
  }
  ::close(fd);
  // The system runs no other file itself, and the spawn asks no shell.
  if (!text.starts_with("#!")) return std::string(std::strerror(ENOEXEC));
  if (depth >= INTERPRETER_DEPTH) return std::string(std::strerror(ELOOP));
  std::size_t from = 2;
  while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
  std::size_t to = from;
  while (to < text.size() && text[to] != ' ' && text[to] != '\t' && text[to] != '\n') ++to;
  const std::string interpreter(text.substr(from, to - from));
  // A first line the system cannot read whole (no end within the bytes it
  // reads) runs nothing; a file of that one line alone runs.
  if (interpreter.empty() || (to == text.size() && text.size() == sizeof head))
    return std::string(std::strerror(ENOEXEC));
  return start_problem(interpreter, depth + 1);
}

}  // namespace

std::optional<std::string> encoder_start_problem(const std::filesystem::path& program) {
  return start_problem(program, 0);
}

bool take_would_encode() {
  const auto program = find_ffmpeg(std::getenv("SKORV_RACER_FFMPEG"), std::getenv("PATH"));
  return program && !encoder_start_problem(*program);
}

}  // namespace app
