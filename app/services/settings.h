#pragma once
// The one piece of user state the game keeps between runs: the stick
// sensitivity level of each player, in "settings.json" in the saves folder.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "contract/result.h"

namespace app {

namespace settings {

// Levels are indices into the pause screen's sensitivity steps.
inline constexpr std::uint64_t DEFAULT_LEVEL = 3;
inline constexpr std::uint64_t MAX_LEVEL = 6;
// A settings file is a few dozen bytes; anything larger than this is not ours.
inline constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;

struct Settings {
  std::array<std::uint64_t, 2> pad_sensitivity_idx{DEFAULT_LEVEL, DEFAULT_LEVEL};
  bool operator==(const Settings&) const = default;
};

// Parses the file's text strictly: an object whose "pad_sensitivity_idx" holds
// exactly two non-negative integers (other keys skipped, a missing key gives
// the defaults), or the record as an array holding that one array, or an empty
// array. A repeated key, a wrong type, a negative or fractional number, another
// array length or trailing text is an error with the reader's description.
// Levels are returned as stored (not capped).
skorv3d_contract::Result<Settings> parse_settings(std::string_view text);

// The file's exact bytes: six lines, two-space indentation, no final line feed.
std::string settings_text(const Settings& s);

// Reads the settings file at `path` into the levels, capped at MAX_LEVEL. A
// missing file gives the defaults silently; an unreadable file (not a regular
// file, a link written_path refuses, over MAX_FILE_BYTES, not UTF-8, no
// permission) or a malformed one
// prints one "settings: " line on standard error and gives the defaults.
Settings read_settings_file(const std::filesystem::path& path);

// Writes `s` to `path` so that a crash or a full disk never leaves a broken
// file: a temporary file in the same folder, flushed, then renamed over the
// old one, keeping an existing file's permissions (a new one gets 0666 less
// the umask). When `path` is a link the file it names is replaced and the
// link stays. Creates the missing folders of `path` first, never those of a
// link's target (a link to a missing folder fails the save). Holds the
// folder's save lock (below) while its temporary file exists. Returns the
// system's error text.
skorv3d_contract::Result<void> write_settings_file(const std::filesystem::path& path,
                                                   const Settings& s);

// Where a write of `path` lands: the path itself, or, when it is a link (or a
// chain of them), the file the link names. The shared writer's rules for a
// link hold at every hop (files::follow_links): a hop through a process's
// descriptor (/dev/stdout, /proc/self/fd/1) or a chain that ends at a
// stream, a device or a folder is the error, with the writer's text.
skorv3d_contract::Result<std::filesystem::path> written_path(const std::filesystem::path& path);

// Removes this user's own temporary files of `path` (".settings.json.XXXXXX")
// that a crash between the write and the rename left in its folder. A save
// holds its temporary file locked until after the rename, and the clean-up
// skips every locked one, so a file another running instance is writing is
// never taken from it.
void remove_leftovers(const std::filesystem::path& path);

}  // namespace settings

// Player 1's and player 2's sensitivity levels, 3 each at process start.
extern std::array<std::atomic<std::uint64_t>, 2> PAD_SENSITIVITY;

// Set once the window loop has read the settings file, whatever came of it.
// Until then nothing is written, so runs that never open the window (the
// command-line harnesses) never touch the file.
extern std::atomic<bool> SETTINGS_LOADED;

// The saves folder's "settings.json".
std::filesystem::path settings_path();

// The settings read at the start of the window loop: fills PAD_SENSITIVITY
// from the file and sets SETTINGS_LOADED.
void load_settings();

// Writes the current PAD_SENSITIVITY to the file once the settings have been
// loaded; a failure prints "settings: save failed ({})" and nothing else
// happens. Called after every change of a level.
void persist_settings();

}  // namespace app
