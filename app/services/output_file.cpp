#include "services/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

namespace app::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view RANDOM_PART = "XXXXXX";  // filled in by mkstemp

std::string system_error() {
  return std::string(std::strerror(errno));
}

}  // namespace

mode_t new_file_mode() {
  // The kernel tells the mask without it being changed, which matters while
  // other threads may be creating files.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

std::optional<std::string> output_problem(const fs::path& path) {
  const std::string text = path.string();
  if (text.empty()) return std::string("an empty path names no file");
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::string(NAMES_A_FOLDER);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // missing: made by the write
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return std::string(NAMES_A_FOLDER);
  return std::string(NOT_REGULAR);
}

std::optional<std::string> folder_problem(const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return std::string("the folder is a link");
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder");
  if (st.st_uid != ::geteuid()) return std::string("the folder belongs to another user");
  return std::nullopt;
}

namespace {

// How much of an output's name its temporary names keep: all of it, unless
// ".", the dot before the random part, the random part and `tail` would
// pass NAME_MAX; then as much as fits.
std::size_t kept_name_length(std::size_t name_length, std::size_t tail) {
  const std::size_t fixed = 2 + RANDOM_PART.size() + tail;
  return std::min(name_length, NAME_MAX > fixed ? NAME_MAX - fixed : 0);
}

}  // namespace

bool is_temporary_name_of(std::string_view name, std::string_view target) {
  const std::size_t kept = kept_name_length(target.size(), 0);
  if (name.size() != kept + 2 + RANDOM_PART.size()) return false;
  return name.front() == '.' && name.substr(1, kept) == target.substr(0, kept) &&
         name[kept + 1] == '.';
}

std::optional<std::string> make_temporary(const fs::path& path, bool keep_extension,
                                          TemporaryFile& made) {
  const std::string name = path.filename().string();
  const std::string extension = keep_extension ? path.extension().string() : std::string();
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string tmp =
      (folder / ("." + name.substr(0, kept_name_length(name.size(), extension.size())) + "." +
                 std::string(RANDOM_PART) + extension))
          .string();
  // mkstemp opens a fresh name with O_EXCL: it never follows a link.
  const int fd = ::mkostemps(tmp.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd < 0) return system_error();
  made = TemporaryFile{fs::path(tmp), fd};
  return std::nullopt;
}

std::optional<std::string> move_into_place(const TemporaryFile& temporary, const fs::path& path,
                                           ReplaceOptions options) {
  mode_t mode = new_file_mode();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  std::optional<std::string> error;
  if (::fchmod(temporary.fd, mode) != 0) error = system_error();
  if (!error && options.durable && ::fsync(temporary.fd) != 0) error = system_error();
  if (::close(temporary.fd) != 0 && !error) error = system_error();
  // rename replaces whatever sits at the name, a link included, itself.
  if (!error && ::rename(temporary.path.c_str(), path.c_str()) != 0) error = system_error();
  if (error) ::unlink(temporary.path.c_str());
  return error;
}

std::optional<std::string> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                        ReplaceOptions options) {
  if (auto problem = output_problem(path)) return problem;
  TemporaryFile tmp;
  if (auto error = make_temporary(path, false, tmp)) return error;
  std::optional<std::string> error;
  std::size_t done = 0;
  while (done < bytes.size() && !error) {
    const ssize_t n = ::write(tmp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = system_error();
    else if (n == 0)
      error = std::string(std::strerror(ENOSPC));
    else
      done += static_cast<std::size_t>(n);
  }
  if (error) {
    ::close(tmp.fd);
    ::unlink(tmp.path.c_str());
    return error;
  }
  return move_into_place(tmp, path, options);
}

std::optional<std::string> replace_file(const fs::path& path, std::string_view text,
                                        ReplaceOptions options) {
  return replace_file(path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      options);
}

}  // namespace app::files
