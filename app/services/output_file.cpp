#include "services/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "services/echo_text.h"

namespace app::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view RANDOM_PART = "XXXXXX";  // filled in by mkstemp
static_assert(TEMPORARY_TAIL_BYTES == 1 + TEMPORARY_MARKER.size() + RANDOM_PART.size());

std::string system_error() {
  return std::string(std::strerror(errno));
}

bool in_process_file_system(const fs::path& path) {
  struct statfs where {};
  return ::statfs(path.c_str(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

// Whether looking `folder` up takes a step in the process file system: a
// part of it is there, or a link on the way leads there (/proc/self/cwd,
// /proc/self/root, /proc/self/fd/N where N is a folder, and any link to
// one of those). Walked part by part as the system walks it, each link
// read and its target walked in its place, so a link in the middle of the
// path counts as much as one at its end. A part that is missing or cannot
// be looked up ends the walk: the write's own lookup then fails or makes it.
bool resolves_through_processes(const fs::path& folder) {
  std::error_code ec;
  fs::path at = folder.is_absolute() ? fs::path("/") : fs::current_path(ec);
  if (ec || in_process_file_system(at)) return !ec;
  std::vector<fs::path> rest(folder.begin(), folder.end());
  std::reverse(rest.begin(), rest.end());  // the next part last
  int links = 0;
  while (!rest.empty()) {
    const fs::path part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") {
      // `at` holds no link: its parent is the folder above it.
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return false;  // the lookup itself says ELOOP
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) return false;
      if (target.is_absolute()) at = "/";
      for (auto it = target.end(); it != target.begin();) rest.push_back(*--it);
      continue;
    }
    at = next;
    if (in_process_file_system(at)) return true;
  }
  return false;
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

fs::path folder_of(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

LinkEnd follow_links(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    const bool found = ::lstat(at.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return {at, system_error()};
    // A descriptor's link in the process file system names whatever the
    // descriptor is (a terminal, a pipe, the file a shell redirected to),
    // never a file of the user's.
    if (found && S_ISLNK(st.st_mode) && in_process_file_system(folder_of(at)))
      return {at, std::string(LINK_TO_DESCRIPTOR)};
    // Nor is a name reached through it (a folder's descriptor, the
    // process's current or root folder): what it leads to changes with the
    // process that looks.
    if (resolves_through_processes(folder_of(at))) return {at, std::string(LINK_THROUGH_PROCESSES)};
    if (!found) return {at, std::nullopt};  // leads nowhere: made by the write
    if (S_ISREG(st.st_mode)) return {at, std::nullopt};
    if (!S_ISLNK(st.st_mode)) {
      if (at != path) return {at, std::string(LINK_NOT_REGULAR)};
      return {at, std::string(S_ISDIR(st.st_mode) ? NAMES_A_FOLDER : NOT_REGULAR)};
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return {at, ec.message()};
    at = next.is_absolute() ? next : folder_of(at) / next;
  }
  return {at, std::string(std::strerror(ELOOP))};
}

std::optional<std::string> name_length_problem(const fs::path& path) {
  bool too_long = path.native().size() >= PATH_MAX;
  for (const fs::path& part : path) too_long = too_long || part.native().size() > NAME_MAX;
  if (too_long) return std::string(std::strerror(ENAMETOOLONG));
  return std::nullopt;
}

namespace {

// How much of an output's name its temporary names keep: all of it, unless
// ".", the dot before the random part, the random part and `tail` would
// pass NAME_MAX; then as much as fits.
std::size_t kept_name_length(std::size_t name_length, std::size_t tail) {
  const std::size_t fixed = 1 + TEMPORARY_TAIL_BYTES + tail;
  return std::min(name_length, NAME_MAX > fixed ? NAME_MAX - fixed : 0);
}

// The temporary name make_temporary gives a file written at `path`, its
// random part still "XXXXXX": as long as any name it makes.
fs::path temporary_pattern(const fs::path& path, bool keep_extension) {
  const std::string name = path.filename().string();
  const std::string extension = keep_extension ? path.extension().string() : std::string();
  return folder_of(path) /
         ("." + name.substr(0, kept_name_length(name.size(), extension.size())) + "." +
          std::string(TEMPORARY_MARKER) + std::string(RANDOM_PART) + extension);
}

// name_length_problem of `path` and of the longest temporary name a write
// there makes first: a name that fits while its temporary does not would
// fail only once the write began.
std::optional<std::string> written_length_problem(const fs::path& path, bool keep_extension) {
  if (auto problem = name_length_problem(path)) return problem;
  return name_length_problem(temporary_pattern(path, keep_extension));
}

}  // namespace

std::optional<std::string> output_problem(const fs::path& path, bool keep_extension) {
  const std::string text = path.string();
  if (text.empty()) return std::string("an empty path names no file");
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::string(NAMES_A_FOLDER);
  if (auto problem = written_length_problem(path, keep_extension)) return problem;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;  // missing: made by the write
    return system_error();
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return std::string(NAMES_A_FOLDER);
  if (!S_ISLNK(st.st_mode)) return std::string(NOT_REGULAR);
  // A link is replaced, never followed; but one that leads to a stream, a
  // device or a folder is how the user names a place that is no file, and
  // replacing it would break that place for everyone. One that loops or
  // leads nowhere names no place: replacing it loses nothing.
  const LinkEnd end = follow_links(path);
  if (end.problem == LINK_TO_DESCRIPTOR || end.problem == LINK_THROUGH_PROCESSES ||
      end.problem == LINK_NOT_REGULAR)
    return end.problem;
  return std::nullopt;
}

namespace {

// Whether a folder is one all users share: sticky, so each may only
// replace or remove what is their own, and writable by all.
bool shared_by_all(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::optional<std::string> folder_problem(const fs::path& folder, bool shared_ok) {
  if (folder.empty()) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return std::string("the folder is a link");
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder");
  if (st.st_uid != ::geteuid() && !(shared_ok && shared_by_all(st)))
    return std::string("the folder belongs to another user");
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::string("the folder cannot be written: ") + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> new_folder_problem(const fs::path& folder) {
  const fs::path named = folder.empty() ? fs::path(".") : folder;
  struct stat st {};
  fs::path above = named;
  for (;;) {
    fs::path up = above.parent_path();
    if (up.empty()) up = ".";
    if (::stat(up.c_str(), &st) == 0) {
      above = up;
      break;
    }
    if (up == above) return std::string("cannot be made: ") + std::strerror(errno);
    above = up;
  }
  const std::string in = "cannot be made in " + escaped(above.string()) + ": ";
  if (!S_ISDIR(st.st_mode)) return in + "not a folder";
  if (st.st_uid != ::geteuid() && (st.st_mode & S_ISVTX) == 0)
    return in + "the folder belongs to another user";
  if (::access(above.c_str(), W_OK | X_OK) != 0) return in + std::strerror(errno);
  return std::nullopt;
}

bool held_by_another_in_shared_folder(const fs::path& path) {
  struct stat entry {};
  struct stat folder {};
  return ::lstat(path.c_str(), &entry) == 0 && entry.st_uid != ::geteuid() &&
         ::stat(folder_of(path).c_str(), &folder) == 0 && folder.st_uid != ::geteuid() &&
         (folder.st_mode & S_ISVTX) != 0;
}

bool is_temporary_name_of(std::string_view name, std::string_view target, bool keep_extension) {
  const std::string extension =
      keep_extension ? fs::path(target).extension().string() : std::string();
  const std::size_t kept = kept_name_length(target.size(), extension.size());
  if (name.size() != 1 + kept + TEMPORARY_TAIL_BYTES + extension.size()) return false;
  // ".{target}.~skorv" and the six letters or digits mkstemp picks: the
  // marker keeps a user's ".settings.json.backup" out of every clean-up.
  const std::string_view random =
      name.substr(kept + 2 + TEMPORARY_MARKER.size(), RANDOM_PART.size());
  return name.front() == '.' && name.substr(1, kept) == target.substr(0, kept) &&
         name[kept + 1] == '.' &&
         name.substr(kept + 2, TEMPORARY_MARKER.size()) == TEMPORARY_MARKER &&
         std::all_of(random.begin(), random.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }) &&
         name.ends_with(extension);
}

void remove_temporaries_of(const fs::path& folder, std::string_view target, bool keep_extension) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name_of(it->path().filename().string(), target, keep_extension)) continue;
    // Removed only while this holds the file's own lock, and only when the
    // name still leads to the file locked: a live writer holds that lock
    // from the moment it made the file until after its rename, so its
    // file is skipped however long it takes, and a writer that made its
    // file just now finds it gone once it gets the lock (make_temporary).
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(it->path().c_str());
    ::close(fd);
  }
}

std::optional<std::string> make_temporary(const fs::path& path, bool keep_extension,
                                          TemporaryFile& made) {
  const std::string extension = keep_extension ? path.extension().string() : std::string();
  const std::string tmp = temporary_pattern(path, keep_extension).string();
  for (;;) {
    std::string name_now = tmp;
    // mkstemp opens a fresh name with O_EXCL: it never follows a link.
    const int fd = ::mkostemps(name_now.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) return system_error();
    // The file's own lock tells a clean-up (remove_temporaries_of) that its
    // writer lives. Only a clean-up in the middle of removing this very file
    // can hold it, so the wait ends with that removal; the file is then
    // gone and a fresh one is made.
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system that keeps no locks (a network mount without its lock
    // service) says so with one of these: the file is written unlocked, and
    // no clean-up takes it there either, since none can lock it.
    if (locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)) locked = 0;
    struct stat st {};
    if (locked != 0 || ::fstat(fd, &st) != 0) {
      const std::string error = system_error();
      ::close(fd);
      ::unlink(name_now.c_str());
      return error;
    }
    if (st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    made = TemporaryFile{fs::path(name_now), fd};
    return std::nullopt;
  }
}

std::optional<std::string> move_into_place(const TemporaryFile& temporary, const fs::path& path,
                                           ReplaceOptions options) {
  mode_t mode = new_file_mode();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  // Asked again at the rename: what sits at the name may have changed since
  // the write began (a take's video is renamed minutes later).
  std::optional<std::string> error = output_problem(path);
  if (!error && ::fchmod(temporary.fd, mode) != 0) error = system_error();
  if (!error && options.durable && ::fsync(temporary.fd) != 0) error = system_error();
  // The file's lock (make_temporary) is kept through the rename on a second
  // descriptor, so no clean-up takes the file between the close, which
  // tells a failed write, and the rename.
  const int keeper = error ? -1 : ::fcntl(temporary.fd, F_DUPFD_CLOEXEC, 0);
  if (!error && keeper < 0) error = system_error();
  if (::close(temporary.fd) != 0 && !error) error = system_error();
  // rename replaces whatever sits at the name, a link included, itself.
  if (!error && ::rename(temporary.path.c_str(), path.c_str()) != 0) error = system_error();
  if (error) ::unlink(temporary.path.c_str());
  if (keeper >= 0) ::close(keeper);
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
