#include "services/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "services/echo_text.h"
#include "services/output_file.h"
#include "services/saves_dir.h"

namespace app {

std::array<std::atomic<std::uint64_t>, 2> PAD_SENSITIVITY{settings::DEFAULT_LEVEL,
                                                          settings::DEFAULT_LEVEL};
std::atomic<bool> SETTINGS_LOADED{false};

namespace settings {
namespace {

namespace fs = std::filesystem;
using skorv3d_contract::Err;
using skorv3d_contract::Result;
using json = nlohmann::json;

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

Result<std::uint64_t> level_of(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return Err(std::string("invalid value: a level is never negative"));
  if (v.is_number_float()) return Err(std::string("invalid type: a level is a whole number"));
  return Err("invalid type: " + std::string(v.type_name()) + ", expected a level");
}

Result<Settings> levels_of(const json& v) {
  if (!v.is_array())
    return Err("invalid type: " + std::string(v.type_name()) + ", expected an array of two levels");
  if (v.size() != 2)
    return Err("invalid length " + std::to_string(v.size()) + ", expected an array of two levels");
  Settings s;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto level = level_of(v[i]);
    if (!level) return Err(level.error());
    s.pad_sensitivity_idx[i] = *level;
  }
  return s;
}

void report(std::string_view what, const fs::path& path, std::string_view why) {
  std::fprintf(stderr, "settings: %s %.*s (%.*s); defaults\n", escaped(path.string()).c_str(),
               static_cast<int>(what.size()), what.data(), static_cast<int>(why.size()),
               why.data());
}

// Reads at most MAX_FILE_BYTES of a regular file, without ever blocking on a
// FIFO or reading an endless device.
struct FileRead {
  bool missing = false;
  std::string text;
  std::string error;  // empty on success
};

FileRead read_bounded(const fs::path& path) {
  FileRead r;
  // The end of the links: no link is followed here, so one planted since
  // they were walked is not read through either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) r.missing = true;
    r.error = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    r.error = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    r.error = "not a regular file";
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.error = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      r.text.append(buf, static_cast<std::size_t>(n));
      if (r.text.size() > MAX_FILE_BYTES) {
        r.error = "larger than 64 KiB";
        break;
      }
    }
  }
  ::close(fd);
  if (!r.error.empty()) r.text.clear();
  return r;
}

}  // namespace

Result<Settings> parse_settings(std::string_view text) {
  // The JSON reader stops at a NUL byte and would take the text before it
  // for the whole file.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return Err("a NUL byte at byte " + std::to_string(nul + 1));
  // The reader keeps the last of two equal keys; we count a repeat as a fault
  // instead of guessing which level the player meant.
  std::vector<std::set<std::string>> open_objects;
  std::string repeated;
  const json::parser_callback_t watch_keys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      const std::string key = parsed.get<std::string>();
      if (!open_objects.back().insert(key).second && repeated.empty()) repeated = key;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(text.begin(), text.end(), watch_keys);
  } catch (const json::exception& e) {
    return Err(std::string(e.what()));
  }
  if (!repeated.empty()) return Err("duplicate field `" + repeated + "`");
  if (doc.is_object()) {
    const auto it = doc.find("pad_sensitivity_idx");
    if (it == doc.end()) return Settings{};
    return levels_of(*it);
  }
  if (doc.is_array()) {
    if (doc.empty()) return Settings{};
    if (doc.size() != 1)
      return Err("invalid length " + std::to_string(doc.size()) +
                 ", expected a record of one field");
    return levels_of(doc[0]);
  }
  return Err("invalid type: " + std::string(doc.type_name()) + ", expected the settings record");
}

std::string settings_text(const Settings& s) {
  return "{\n  \"pad_sensitivity_idx\": [\n    " + std::to_string(s.pad_sensitivity_idx[0]) +
         ",\n    " + std::to_string(s.pad_sensitivity_idx[1]) + "\n  ]\n}";
}

Settings read_settings_file(const fs::path& path) {
  // A link is read through only as far as a save would write through it:
  // never a descriptor's link (the log standard output goes to is no
  // settings), never a stream or a device at its end.
  const Result<fs::path> target = written_path(path);
  if (!target) {
    report("unreadable", path, target.error());
    return Settings{};
  }
  remove_leftovers(*target);
  const FileRead file = read_bounded(*target);
  if (file.missing) return Settings{};
  if (!file.error.empty()) {
    report("unreadable", path, file.error);
    return Settings{};
  }
  if (!valid_utf8(file.text)) {
    report("unreadable", path, "stream did not contain valid UTF-8");
    return Settings{};
  }
  const auto parsed = parse_settings(file.text);
  if (!parsed) {
    report("malformed", path, parsed.error());
    return Settings{};
  }
  Settings s = *parsed;
  for (std::uint64_t& level : s.pad_sensitivity_idx) level = level > MAX_LEVEL ? MAX_LEVEL : level;
  return s;
}

Result<void> write_settings_file(const fs::path& path, const Settings& s) {
  // Only the folder the settings are kept in is made, never the folder of
  // a link's target: a link to a place that is not there names a place
  // the player has to make (a drive not mounted, a dot files folder not
  // checked out), and the save fails instead.
  if (const fs::path folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err(ec.message());
  }
  const Result<fs::path> written = written_path(path);
  if (!written) return Err(written.error());
  const fs::path& target = *written;
  // The save's temporary file is locked from its making until after the
  // rename (make_temporary), which keeps a starting instance's clean-up off
  // it; the save waits for no lock on the folder, so a take holding that
  // folder never holds up a save.
  if (auto error = files::replace_file(target, settings_text(s), {.durable = true}))
    return Err(*error);
  return {};
}

Result<fs::path> written_path(const fs::path& path) {
  // A player who keeps settings.json as a link to a file elsewhere (a dot
  // files folder) keeps the link: the file is replaced beside its target.
  // The writer's rules for a link hold at every hop the save follows, or the
  // name handed to it at the end would be resolved by the system through
  // /proc (a link to /dev/stdout ends at the file standard output goes to).
  files::LinkEnd end = files::follow_links(path);
  if (end.problem) return Err(*end.problem);
  return std::move(end.path);
}

void remove_leftovers(const fs::path& path) {
  const fs::path folder = files::folder_of(path);
  const std::string name = path.filename().string();
  files::remove_temporaries_of(folder, name, false);
}

}  // namespace settings

std::filesystem::path settings_path() {
  return resources::saves_dir() / "settings.json";
}

void load_settings() {
  const settings::Settings s = settings::read_settings_file(settings_path());
  PAD_SENSITIVITY[0].store(s.pad_sensitivity_idx[0]);
  PAD_SENSITIVITY[1].store(s.pad_sensitivity_idx[1]);
  SETTINGS_LOADED.store(true);
}

void persist_settings() {
  if (!SETTINGS_LOADED.load()) return;
  settings::Settings s;
  s.pad_sensitivity_idx = {PAD_SENSITIVITY[0].load(), PAD_SENSITIVITY[1].load()};
  const auto written = settings::write_settings_file(settings_path(), s);
  if (!written) std::fprintf(stderr, "settings: save failed (%s)\n", written.error().c_str());
}

}  // namespace app
