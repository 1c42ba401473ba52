#include "take/take_outputs.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numeric>
#include <system_error>

#include "services/echo_text.h"
#include "services/stop_signal.h"

namespace app {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

namespace take_outputs {

// Why a file the take writes cannot be written, or nothing: the output
// rules, and, in a folder shared by all, a name another user already holds
// (planted there, it is theirs, and the rename over it would fail at the
// finish).
std::optional<std::string> take_file_problem(const std::filesystem::path& file,
                                             bool keep_extension = false) {
  if (auto problem = files::output_problem(file, keep_extension)) return problem;
  if (files::held_by_another_in_shared_folder(file))
    return std::string("the name belongs to another user");
  return std::nullopt;
}

// What a take writes into its lock file: its process, then its output's
// name in the folder.
std::string take_lock_note(const std::filesystem::path& output) {
  return std::to_string(::getpid()) + "\n" + output.filename().string();
}

// The refusal of a take whose output's folder is held by the lock file
// `lock` there: the folder, and the take that holds it (its output there, by
// the note of the process that holds the lock), or the process that holds
// the lock when it left no note of its own (no take does that).
std::string busy_folder_text(const std::filesystem::path& folder,
                             const std::filesystem::path& lock) {
  const std::string in_use = "take folder " + escaped(folder.string()) + " is in use by ";
  const std::optional<pid_t> holder = files::lock_holder(lock);
  if (!holder) return in_use + "another process";
  const std::string note = files::lock_note(lock);
  const std::size_t end = note.find('\n');
  const std::string name = end == std::string::npos ? std::string() : note.substr(end + 1);
  if (note.substr(0, end) == std::to_string(*holder) && !name.empty())
    return in_use + "the take " + escaped((folder / name).string());
  return in_use + "process " + std::to_string(*holder);
}

// The lock file a take of another user holds in `folder`, or nothing: a
// take lock file named for a user other than this one, a plain file of that
// very user's with one name, and held by a live process. A file nobody
// holds is a take long gone (or a plant), and keeps no one out.
std::optional<std::filesystem::path> another_users_take(const std::filesystem::path& folder) {
  constexpr std::string_view head = ".skorv-take.", tail = ".lock";
  const std::string own = take_lock_path(folder).filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == own || name.size() <= head.size() + tail.size() || !name.starts_with(head) ||
        !name.ends_with(tail))
      continue;
    const std::string uid = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (!std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        uid.size() > 10)
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        std::to_string(st.st_uid) != uid)
      continue;
    if (files::lock_holder(it->path())) return it->path();
  }
  return std::nullopt;
}

// The refusal of a take whose lock file at `lock` in `folder` cannot be had:
// `why` is what sits there, or the system's text after ": ".
std::string lock_file_text(const std::filesystem::path& folder, const std::filesystem::path& lock,
                           const std::string& why) {
  return "take folder " + escaped(folder.string()) + ": the lock file " + escaped(lock.string()) +
         why;
}

// The refusal of a take into `folder` while a live take holds it, this
// user's or another's (its lock file there held), or nothing.
std::optional<std::string> folder_in_use(const std::filesystem::path& folder) {
  const std::filesystem::path own = take_lock_path(folder);
  struct stat st {};
  if (::lstat(own.c_str(), &st) == 0 && S_ISREG(st.st_mode) && files::lock_holder(own))
    return busy_folder_text(folder, own);
  if (const auto theirs = another_users_take(folder)) return busy_folder_text(folder, *theirs);
  return std::nullopt;
}

// Whether `name` is one a PNG frame of a take gets: "frame_" and at least
// five digits, then ".png".
bool is_frame_name(std::string_view name) {
  constexpr std::string_view head = "frame_", tail = ".png";
  if (name.size() < head.size() + 5 + tail.size() || !name.starts_with(head) ||
      !name.ends_with(tail))
    return false;
  const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is the temporary file of a PNG frame, which a take killed
// while writing it left (".frame_00012.png." and the temporary's tail).
bool is_frame_temporary(std::string_view name) {
  constexpr std::size_t tail = files::TEMPORARY_TAIL_BYTES;
  if (name.size() <= 1 + tail || name.front() != '.') return false;
  const std::string_view frame = name.substr(1, name.size() - 1 - tail);
  return is_frame_name(frame) && files::is_temporary_name_of(name, frame);
}

}  // namespace take_outputs

std::filesystem::path take_lock_path(const std::filesystem::path& folder) {
  return folder / (".skorv-take." + std::to_string(::geteuid()) + ".lock");
}

std::filesystem::path frames_folder_of(const std::filesystem::path& output) {
  std::filesystem::path folder = output;
  folder.replace_extension("frames");
  return folder;
}

std::filesystem::path shots_folder_of(const std::filesystem::path& output) {
  std::filesystem::path folder = output;
  folder.replace_filename("shots");
  return folder;
}

std::filesystem::path marks_path_of(const std::filesystem::path& output) {
  std::filesystem::path file = output;
  file.replace_filename("marks.json");
  return file;
}

std::optional<std::string> take_folder_problem(const std::filesystem::path& folder,
                                               TakeFolder kind) {
  const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
  if (auto problem = files::name_length_problem(named)) return problem;
  struct stat st {};
  if (::lstat(named.c_str(), &st) == 0) {
    if (kind == TakeFolder::Own) return files::folder_problem(named);
    std::error_code unresolved;
    const std::filesystem::path real = std::filesystem::canonical(named, unresolved);
    return files::folder_problem(unresolved ? named : real, true);
  }
  // Only a folder that is not there is made; one that cannot be looked up
  // (a name too long, no permission on the way) is not made either.
  if (errno != ENOENT && errno != ENOTDIR) return std::string(std::strerror(errno));
  return files::new_folder_problem(named);
}

std::string frame_file_name(std::uint64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame_%05llu.png", static_cast<unsigned long long>(frame));
  return name;
}

std::optional<std::string> take_outputs_problem(const std::filesystem::path& output,
                                                bool png_frames,
                                                const std::vector<std::string>& shots,
                                                std::uint64_t frames) {
  // A name wrong by itself (a folder, a name too long) is told first,
  // whoever else is in the folder; then a folder a live take holds, naming
  // that take: what it writes there is all its own (another user's shots
  // folder, say). The encoder writes the video under its temporary name
  // first, with the video's extension.
  const std::string output_text = "take output " + escaped(output.string()) + ": ";
  if (auto problem = files::output_problem(output, !png_frames)) return output_text + *problem;
  const std::filesystem::path video_folder = files::folder_of(output);
  if (auto busy = take_outputs::folder_in_use(video_folder)) return busy;
  if (files::held_by_another_in_shared_folder(output))
    return output_text + "the name belongs to another user";
  // The video's folder is the one the player named, so a link there counts
  // by the folder it leads to (a videos folder kept on another disk), and a
  // folder shared by all is fine; the frames and shots folders are the
  // take's own and must be real folders of this user's.
  const std::pair<std::filesystem::path, TakeFolder> folders[] = {
      {video_folder, TakeFolder::Named}, {shots_folder_of(output), TakeFolder::Own}};
  for (const auto& [folder, kind] : folders)
    if (auto problem = take_folder_problem(folder, kind))
      return "take folder " + escaped(folder.string()) + ": " + *problem;
  // The lock file is made there too, and only where nothing but an earlier
  // lock file of this user's is at its name.
  const std::filesystem::path lock = take_lock_path(video_folder);
  if (auto problem = files::name_length_problem(lock))
    return take_outputs::lock_file_text(video_folder, lock, ": " + *problem);
  if (auto what = files::lock_file_problem(lock))
    return take_outputs::lock_file_text(video_folder, lock, " " + *what);
  const std::filesystem::path marks = marks_path_of(output);
  if (auto problem = take_outputs::take_file_problem(marks))
    return "take marks " + escaped(marks.string()) + ": " + *problem;
  // Each shot's whole name, as the marks': a name that fits on its own
  // still makes a path too long in a folder deep enough.
  for (const std::string& name : shots) {
    const std::filesystem::path shot = shots_folder_of(output) / (name + ".png");
    if (auto problem = take_outputs::take_file_problem(shot))
      return "take shot " + escaped(shot.string()) + ": " + *problem;
  }
  if (png_frames) return png_frames_problem(output, frames);
  return std::nullopt;
}

std::optional<std::string> png_frames_problem(const std::filesystem::path& output,
                                              std::uint64_t frames) {
  const std::filesystem::path folder = frames_folder_of(output);
  if (auto problem = take_folder_problem(folder, TakeFolder::Own))
    return "take folder " + escaped(folder.string()) + ": " + *problem;
  // The longest name among the frames is the last frame's.
  const std::filesystem::path frame = folder / frame_file_name(frames > 0 ? frames - 1 : 0);
  if (auto problem = take_outputs::take_file_problem(frame))
    return "take frame " + escaped(frame.string()) + ": " + *problem;
  return std::nullopt;
}

std::string take_stop_text(const std::filesystem::path& output, int signal) {
  return "take " + escaped(output.string()) + " \xE2\x80\x94 stopped by " +
         stop_signal_name(signal);
}

Result<files::LockFile> lock_output_folder(const std::filesystem::path& output,
                                           std::chrono::milliseconds turn_wait) {
  const std::filesystem::path folder = files::folder_of(output);
  if (!output.parent_path().empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(output.parent_path(), ignored);
  }
  // Takes of different users starting at once take turns at their claim
  // on the folder's own lock, so that each finds the other's lock file
  // either held or not yet there, and of the two exactly one gets the
  // folder. A gate somebody holds for longer only costs the wait.
  const files::FolderGate gate(folder, turn_wait);
  const std::filesystem::path path = take_lock_path(folder);
  files::LockFile lock(path, take_outputs::take_lock_note(output));
  if (!lock.held()) {
    if (lock.error() == EWOULDBLOCK && lock.refusal().empty())
      return Err(take_outputs::busy_folder_text(folder, path));
    if (!lock.refusal().empty())
      return Err(take_outputs::lock_file_text(folder, path, " " + lock.refusal()));
    return Err(take_outputs::lock_file_text(folder, path,
                                            std::string(": ") + std::strerror(lock.error())));
  }
  // The shots and the marks beside the output are one take's at a time,
  // whoever runs it: another user's live take there keeps this one out.
  if (const auto theirs = take_outputs::another_users_take(folder))
    return Err(take_outputs::busy_folder_text(folder, *theirs));
  return lock;
}

std::optional<TakeLoss> clear_earlier_take(const std::filesystem::path& output) {
  const std::filesystem::path folder = files::folder_of(output);
  files::remove_temporaries_of(folder, output.filename().string(), true);
  const std::filesystem::path marks = marks_path_of(output);
  files::remove_temporaries_of(folder, marks.filename().string(), false);
  if (::unlink(marks.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  const std::string why = std::strerror(errno);
  return TakeLoss{"old marks " + escaped(marks.string()) + " not removed: " + why,
                  "old marks not removed"};
}

std::vector<TakeLoss> remove_frames(const std::filesystem::path& folder) {
  std::vector<TakeLoss> losses;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!take_outputs::is_frame_name(name) && !take_outputs::is_frame_temporary(name)) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);  // a link itself, never its target
    if (!removed) continue;
    losses.push_back(
        {"old frame " + escaped(it->path().string()) + " not removed: " + removed.message(),
         "old frame not removed"});
  }
  if (ec)
    losses.push_back({"frames folder " + escaped(folder.string()) + " not read: " + ec.message(),
                      "frames folder not read"});
  return losses;
}

std::string marks_json(const std::vector<std::pair<std::string, double>>& marks) {
  // Sorted by name with the marks of one name in the order they came, the
  // last of each run of a name is its latest time: every name is written
  // once, straight from the sorted list, without looking among those
  // written before it. Each name and time is written as the JSON writer
  // writes it, so the text is its two-space indented object.
  std::vector<std::size_t> order(marks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return marks[a].first < marks[b].first; });
  std::string text = "{";
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto& [name, seconds] = marks[order[k]];
    if (k + 1 < order.size() && marks[order[k + 1]].first == name) continue;
    text += text.size() == 1 ? "\n  " : ",\n  ";
    text += nlohmann::json(name).dump();
    text += ": ";
    text += nlohmann::json(seconds).dump();
  }
  text += text.size() == 1 ? "}" : "\n}";
  return text;
}

}  // namespace app
