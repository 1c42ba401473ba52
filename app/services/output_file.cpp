#include "services/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace app::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_SUFFIX = ".XXXXXX";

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

bool is_temporary_name_of(std::string_view name, std::string_view target) {
  const std::size_t head = target.size() + 2;
  if (name.size() != head + TEMP_SUFFIX.size() - 1) return false;
  return name.front() == '.' && name.substr(1, target.size()) == target &&
         name[target.size() + 1] == '.';
}

std::optional<std::string> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                        ReplaceOptions options) {
  if (auto problem = output_problem(path)) return problem;
  mode_t mode = new_file_mode();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  const fs::path folder = path.parent_path();
  std::string tmp =
      ((folder.empty() ? fs::path(".") : folder) / ("." + path.filename().string())).string() +
      std::string(TEMP_SUFFIX);
  // mkstemp opens a fresh name with O_EXCL: it never follows a link.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return system_error();
  std::optional<std::string> error;
  std::size_t done = 0;
  while (done < bytes.size() && !error) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = system_error();
    else if (n == 0)
      error = std::string(std::strerror(ENOSPC));
    else
      done += static_cast<std::size_t>(n);
  }
  if (!error && ::fchmod(fd, mode) != 0) error = system_error();
  if (!error && options.durable && ::fsync(fd) != 0) error = system_error();
  if (::close(fd) != 0 && !error) error = system_error();
  // rename replaces whatever sits at the name, a link included, itself.
  if (!error && ::rename(tmp.c_str(), path.c_str()) != 0) error = system_error();
  if (error) ::unlink(tmp.c_str());
  return error;
}

std::optional<std::string> replace_file(const fs::path& path, std::string_view text,
                                        ReplaceOptions options) {
  return replace_file(path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      options);
}

}  // namespace app::files
