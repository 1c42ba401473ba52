#pragma once
// A take's outputs as one unit: the names beside the video (the PNG frames
// folder, the shots folder, marks.json), the checks made once before the
// take is armed, the claim of the output's folder (its lock, and the clean-up
// of what an earlier take left there), the frames folder's housekeeping and
// the marks file's text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/result.h"
#include "services/lock_file.h"
#include "services/output_file.h"

namespace app {

// Where a take goes when "--take-out" does not say.
inline constexpr std::string_view DEFAULT_TAKE_OUTPUT = "target/take/walk.mp4";

// The PNG frames folder, the shots folder and the marks file of output P.
std::filesystem::path frames_folder_of(const std::filesystem::path& output);
std::filesystem::path shots_folder_of(const std::filesystem::path& output);
std::filesystem::path marks_path_of(const std::filesystem::path& output);

// The folders a take fills: the video's is the one the player named, where
// a link counts by the folder it leads to and a folder shared by all
// (sticky, as /tmp is) is fine; the shots and PNG frames folders are the
// take's own and must be real folders of this user's.
enum class TakeFolder { Named, Own };

// Why a folder the take fills cannot be used, or nothing: one that exists
// must be this user's own real folder that it may write (files::
// folder_problem), or one as `kind` allows; one that is missing must be one
// that can be made where it would be (files::new_folder_problem). A folder
// that cannot be looked up for another reason than being missing (a name
// too long, no permission on the way) is refused with the system's text.
std::optional<std::string> take_folder_problem(const std::filesystem::path& folder,
                                               TakeFolder kind);

// Why the take cannot write its outputs, checked once before it is armed,
// in this order: the output's own name (files::output_problem, with the
// video's temporary when it is encoded: a folder, an empty or too long name
// is wrong whatever else is in the folder), a live take that holds the
// output's folder (its lock file there held, this user's or another's:
// "take folder {F} is in use by the take {F/name}", as lock_output_folder
// says it), the output's name held by another user in a folder shared by
// all, the video's folder (TakeFolder::Named), the shots folder, the lock
// file's name there (its length, and nothing at it that cannot be this
// user's lock file: files::lock_file_problem), marks.json's name (as the
// output's), the whole name of every shot in `shots` (the shots folder, the
// shot's name and ".png") and, when `png_frames`, the PNG frames folder and
// the last of `frames` PNG frames, each with its temporary, as the marks'.
// The text, for "RESULT: FAIL — {}",
// names the first that fails: "take output P: ...", "take folder F: ...",
// "take marks M: ...", "take shot S: ..." or "take frame N: ...".
std::optional<std::string> take_outputs_problem(const std::filesystem::path& output,
                                                bool png_frames,
                                                const std::vector<std::string>& shots = {},
                                                std::uint64_t frames = 1);

// Why the PNG frames of a take of `frames` frames into output P cannot be
// written, or nothing: their folder (TakeFolder::Own) and the whole name of
// the last of them with its temporary, as take_outputs_problem says it.
std::optional<std::string> png_frames_problem(const std::filesystem::path& output,
                                              std::uint64_t frames);

// The verdict's text of a take into P stopped by `signal` (stop_signal):
// "take {P} — stopped by SIGTERM".
std::string take_stop_text(const std::filesystem::path& output, int signal);

// The file name of PNG frame `frame`: "frame_{:05}.png".
std::string frame_file_name(std::uint64_t frame);

// Something lost on the way: the line said (after "take: ") and the kind of
// loss it counts as in the take's verdict.
struct TakeLoss {
  std::string line;
  std::string kind;
};

// The lock file of this user's takes into `folder`: one per user, so that in
// a folder shared by all (as /tmp is) nobody's file can stand for another
// user's lock, and this user's alone to write (files::LockFile).
std::filesystem::path take_lock_path(const std::filesystem::path& folder);

// How long a take waits at most for its turn to claim a folder while
// another starts into it (files::FolderGate).
inline constexpr std::chrono::milliseconds TAKE_CLAIM_WAIT{2000};

// Makes the output's folder and takes its lock, held for the rest of the
// take while the returned lock lives: this user's own lock file in the
// folder (files::LockFile), with the take's process and output name in
// it. A live take of another user's there (its own lock file held) keeps
// this one out too: the shots and marks beside the output are one take's
// at a time, whoever runs it. The FAIL text when it cannot: "take folder
// {F} is in use by the take {F/name}" while another take holds it, "by
// process {pid}" while a process that is no take holds the lock file, "take
// folder {F}: the lock file {L} is a link" (a FIFO, a folder, ...) for a
// name that cannot be a lock file (or "... may be in use: its lock cannot
// be tested" for one of this user's whose lock cannot be tried), or the
// system's reason after the lock file's name. It waits its turn at the folder at most `turn_wait`.
skorv3d_contract::Result<files::LockFile> lock_output_folder(
    const std::filesystem::path& output, std::chrono::milliseconds turn_wait = TAKE_CLAIM_WAIT);

// With the output's folder locked: clears what an earlier take left there,
// its marks (a take cut short writes none, and must not leave another
// video's beside its own) and the video temporaries of a take killed on the
// way, whose writer the lock tells is gone. The loss when the old marks
// stay.
std::optional<TakeLoss> clear_earlier_take(const std::filesystem::path& output);

// Empties the frames folder of a take's frames and of the temporary frame a
// killed take left (the take holds its output's lock: no other take is
// writing here): an earlier take's, so that a shorter take never leaves old
// frames among its own, or a take's own that failed or was stopped, so that
// nothing looking whole is left. Anything else in it stays. What could not
// be removed or read, in order.
std::vector<TakeLoss> remove_frames(const std::filesystem::path& folder);

// marks.json's text: the names in byte order (the last time of a repeated
// name wins), two-space indentation, no final line feed; "{}" when empty.
std::string marks_json(const std::vector<std::pair<std::string, double>>& marks);

}  // namespace app
