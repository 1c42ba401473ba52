#pragma once
// Files the game writes where a user pointed it: take frames and shots, the
// marks, harness pictures and documents, the settings, and the take's video
// (which the encoder writes under the temporary name). Each is written to a
// fresh temporary file beside it and renamed into place, so a link planted
// at the name is replaced, never followed, a crash never leaves half a file,
// and anything at the name that is not a regular file (a folder, a FIFO, a
// device) is refused rather than written into or waited on. So is a link to
// one of those, or to an open descriptor: "/dev/stdout" names a stream, and
// replacing that link would break it for every later program on the machine.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app::files {

// The error text for a name held by something other than a regular file.
inline constexpr std::string_view NOT_REGULAR = "not a regular file";
inline constexpr std::string_view NAMES_A_FOLDER = "names a folder, not a file";
inline constexpr std::string_view LINK_NOT_REGULAR =
    "a link to something that is not a regular file";
inline constexpr std::string_view LINK_TO_DESCRIPTOR = "a link to an open file descriptor";
inline constexpr std::string_view LINK_THROUGH_PROCESSES = "a link through the process file system";

// Why `path` cannot take an output file, or nothing: a missing name, a
// regular file and a link that leads to a regular file or nowhere (which the
// write replaces) are fine; a name that cannot be looked up for another
// reason than being missing (too long, no permission, a link loop on the
// way) is refused with the system's text, and so is a name too long for any
// file system (name_length_problem); anything else with NOT_REGULAR, or
// NAMES_A_FOLDER for a folder or a path that names one by its form (ending
// in "/", ".", ".."). A link on whose way lies a process's descriptor
// (/proc/self/fd/1, and so /dev/stdout) is refused with LINK_TO_DESCRIPTOR,
// whatever the descriptor is, and one whose way passes through the process
// file system with LINK_THROUGH_PROCESSES (follow_links); any other link to something that is not a
// regular file (a device, a FIFO, a socket, a folder) with LINK_NOT_REGULAR.
// An empty path is refused too, and so is a name that is too long, or whose
// temporary (make_temporary, with `path`'s extension when `keep_extension`,
// as that writer makes it) is: every output is written under that name
// first, so its length is measured before anything is written.
std::optional<std::string> output_problem(const std::filesystem::path& path,
                                          bool keep_extension = false);

// The system's text for a name too long (ENAMETOOLONG) when a part of `path`
// is longer than NAME_MAX or the whole is PATH_MAX or longer: no file system
// makes it, even where the folders before it are still missing (where a
// lookup says only that they are). Nothing otherwise.
std::optional<std::string> name_length_problem(const std::filesystem::path& path);

// Where a write that keeps a link lands, hop by hop: `path` itself, or the
// end of the chain of links it starts (each target taken beside its link).
// The output rules hold at every hop: a link that lies in the process file
// system (a descriptor's: /proc/self/fd/1, and so /dev/stdout) gives
// LINK_TO_DESCRIPTOR; a hop whose folder is looked up through that file
// system (/proc/self/fd/N/ with N a folder, /proc/self/cwd/,
// /proc/self/root/, or a link to one of those on the way) gives
// LINK_THROUGH_PROCESSES; a chain that ends at something that is not a regular
// file gives LINK_NOT_REGULAR (NOT_REGULAR or NAMES_A_FOLDER when `path`
// itself is one); a name that cannot be looked up for any reason but being
// missing, or a chain of more than 40 links, gives the system's text. A
// missing end is fine: the write makes it.
struct LinkEnd {
  std::filesystem::path path;
  std::optional<std::string> problem;
};
LinkEnd follow_links(const std::filesystem::path& path);

// Why a folder the game is about to fill cannot be used, or nothing: it
// must be missing (it is then made by the caller) or a real folder owned by
// this user that it may write; a link or someone else's folder is refused.
// With `shared_ok`, a folder shared by all (sticky and writable, as /tmp
// is) is fine too: there nobody can replace or remove another's files.
std::optional<std::string> folder_problem(const std::filesystem::path& folder,
                                          bool shared_ok = false);

// Why a missing folder cannot be made where it would be, or nothing: the
// nearest folder above it that is there must be a folder this user may
// write, and its own or one shared by all (sticky, as /tmp is), so nothing
// of this user's is made inside a folder of another user's. The text names
// that folder: "cannot be made in F: ...".
std::optional<std::string> new_folder_problem(const std::filesystem::path& folder);

// Whether the entry at `path` sits in a sticky folder of another user's and
// belongs to another user too: this user could then neither replace nor
// remove it, and it is not this user's to write.
bool held_by_another_in_shared_folder(const std::filesystem::path& path);

// The folder that holds `path`: its parent, or the current folder.
std::filesystem::path folder_of(const std::filesystem::path& path);

// What every temporary name carries after ".{name}.", before its six random
// letters or digits: a user's own ".settings.json.backup" is never taken
// for one. TEMPORARY_TAIL_BYTES counts the dot, the marker and the random
// part.
inline constexpr std::string_view TEMPORARY_MARKER = "~skorv";
inline constexpr std::size_t TEMPORARY_TAIL_BYTES = 13;

// A fresh, empty temporary file made beside an output's name, open for
// writing (its descriptor closes on exec) and locked (flock, exclusive) on
// that descriptor while it stays open, where the file system keeps locks.
struct TemporaryFile {
  std::filesystem::path path;
  int fd = -1;
};

// Makes a fresh temporary file ".{name}.~skorvXXXXXX" in `path`'s folder, with
// `path`'s extension added when `keep_extension` (for a program that picks
// its format by the name it writes). It is made with O_EXCL, so it never
// follows a link, and it is private (0600) until moved into place. Its lock
// keeps every clean-up (remove_temporaries_of) away from it; on a file
// system that keeps no locks (flock fails with ENOLCK, EOPNOTSUPP or
// EINVAL) it is made unlocked, and no clean-up removes it there, since none
// can lock it. A lock that fails otherwise fails the making. The name
// is cut so that the temporary name fits NAME_MAX whenever `path`'s does.
// The error is the system's text.
std::optional<std::string> make_temporary(const std::filesystem::path& path, bool keep_extension,
                                          TemporaryFile& made);

struct ReplaceOptions {
  bool durable = false;  // flush to the disk before the rename (settings)
};

// Moves a finished temporary file into place at `path`: it gets the
// permission bits of the regular file at `path` (or new_file_mode() when
// there is none) and is renamed over whatever sits at `path`, a link
// included. `temporary.fd`, an open descriptor of it, is closed here, and
// its lock held until after the rename. On
// failure the temporary file is removed and the system's text returned.
std::optional<std::string> move_into_place(const TemporaryFile& temporary,
                                           const std::filesystem::path& path,
                                           ReplaceOptions options = {});

// Writes `bytes` as the whole file at `path` through a temporary file
// (make_temporary), then move_into_place. An existing regular file's
// permission bits are kept; a new file gets 0666 less the umask.
// Returns the system's error text (or NOT_REGULAR) on failure; the
// temporary file is then removed and whatever was at the name stays.
std::optional<std::string> replace_file(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes,
                                        ReplaceOptions options = {});
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view text,
                                        ReplaceOptions options = {});

// Whether `name` is one of the temporary names make_temporary gives a file
// called `target` (".{target}.", the marker and six letters or digits, `target` cut as
// make_temporary cuts it, then `target`'s extension when `keep_extension`).
bool is_temporary_name_of(std::string_view name, std::string_view target,
                          bool keep_extension = false);

// Removes the temporary files of `target` (is_temporary_name_of) that a
// write cut short left in `folder`: only this user's own plain files, and
// only those no live writer holds locked (make_temporary), so a file still
// being written is never taken from its writer, however slow it is. A file
// whose descriptor its writer closed early (a video its encoder writes by
// name) is protected by the caller's lock on the folder instead.
void remove_temporaries_of(const std::filesystem::path& folder, std::string_view target,
                           bool keep_extension);

// The permission bits a new file gets: 0666 less the process's umask.
mode_t new_file_mode();

}  // namespace app::files
