/*
 * Turns a hand-typed take script into frame-stamped key, mark and shot events, checks the outputs
 * and arms the process's one take. prepare_take reads the file with a size limit, parses it with
 * parse_take_script and sets the end frame one second of frames after the last event. It then
 * checks every output the take will write and fills a TakeState. arm_take moves that state into
 * TAKE under its lock and only then raises the armed flag; set_take runs both steps in turn. While
 * a take is armed, app_now derives the game's clock from the frame counter instead of the wall
 * clock.
 */
#include "take/take_script.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cwctype>
#include <limits>

#include "contract/quote.h"
#include "services/echo_text.h"
#include "services/stop_signal.h"
#include "take/encoder.h"
#include "take/take_outputs.h"
#include "take/text_input.h"

namespace app {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

// The single take of the process: its state is read and changed under TAKE.lock, and armed is
// raised only after the state is in place.
TakeCell TAKE;

namespace {

// A take script is a few lines typed by hand; anything this large is a
// mistake, and refusing it keeps a wrong path from eating the memory.
constexpr std::uint64_t MAX_SCRIPT_BYTES = 16ull << 20;

// One decoded scalar value of well-formed UTF-8 and its byte length.
struct Scalar {
  char32_t value;
  std::size_t length;
};

// Decodes the scalar at byte i, taking its length from the lead byte: below 0x80 one byte, 0xF0
// and up four, 0xE0 and up three, otherwise two. Each following byte adds its low six bits, e.g.
// C3 A9: 0xC3 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. A sequence that would run past the end
// gives U+FFFD with length 1, so the caller still advances.
Scalar decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// The reverse of decode, choosing 1 to 4 bytes by range, e.g. 0xE9 becomes 0xC0 | 0x03 = 0xC3,
// then 0x80 | 0x29 = 0xA9.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
  // Tested on decoded scalars, so a multi-byte space such as U+00A0 separates words just as an
  // ASCII blank does.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The line split into words at runs of whitespace; leading and trailing
// whitespace give no words.
std::vector<std::string_view> words_of(std::string_view line) {
  // start is the byte offset of the word being read, or npos between words, e.g. "  press  up "
  // gives "press" and "up". The words are views into line and are valid only while its text lives.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < line.size()) {
    const Scalar s = decode(line, i);
    if (is_space(s.value)) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += s.length;
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

char32_t lower(char32_t c) {
  // ASCII is folded by hand so the common case needs no locale. The C.UTF-8 locale is made once,
  // on first use; if it cannot be made, non-ASCII scalars stay as they are.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The C library's tables under a UTF-8 character type know the rest.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

// F(t): the frame of script time t (ms) at `fps`, halves away from zero,
// saturated into the unsigned 64-bit range (negative and NaN give 0).
std::uint64_t frame_of(double ms, std::uint32_t fps) {
  // e.g. 1250 ms at 30 fps: 1.25 × 30 = 37.5, which rounds to 38.
  const double f = std::round(ms / 1000.0 * static_cast<double>(fps));
  // Written as !(f > 0) so that NaN, for which every comparison is false, also gives 0.
  if (!(f > 0.0)) return 0;
  // This is 2^64 as a double; a value at or above it cannot be converted, so it saturates.
  if (f >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);
}

// e.g. max − 1 plus 5 gives max instead of wrapping round to 3.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The raw line is quoted only up to the length quoted_length allows; when it is cut short, a
// marker goes in before the quoted text's last byte.
std::string line_error(std::size_t number, std::string_view raw) {
  const std::size_t cut = skorv3d_contract::quoted_length(raw);
  std::string quoted = debug_quoted(raw.substr(0, cut));
  if (cut < raw.size()) quoted.insert(quoted.size() - 1, "\xE2\x80\xA6");
  return "take: line " + std::to_string(number) + ": " + quoted;
}

}  // namespace

// The acquire load pairs with arm_take's release store, so a caller that sees true also sees
// TAKE.state filled.
bool take_armed() {
  return TAKE.armed.load(std::memory_order_acquire);
}

// The word is lowered scalar by scalar before it is matched, so "ESC" and "Escape" both give
// Escape, and "return" is the same key as "enter". Any other single scalar becomes a character key
// holding its lowered UTF-8, e.g. "Q" gives "q". Any longer word, e.g. "ab", is refused.
Result<TakeKey> take_key(std::string_view word) {
  std::string lowered;
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < word.size();) {
    const Scalar s = decode(word, i);
    encode(lower(s.value), lowered);
    i += s.length;
    ++scalars;
  }
  using N = TakeKey::Named;
  static const std::pair<std::string_view, N> named[] = {
      {"up", N::ArrowUp},  {"down", N::ArrowDown}, {"left", N::ArrowLeft}, {"right", N::ArrowRight},
      {"enter", N::Enter}, {"return", N::Enter},   {"space", N::Space},    {"shift", N::Shift},
      {"tab", N::Tab},     {"esc", N::Escape},     {"escape", N::Escape},
  };
  for (const auto& [name, key] : named)
    if (lowered == name) return TakeKey{key, ""};
  if (scalars == 1) return TakeKey{N::Character, lowered};
  return Err("take: unknown key " + debug_quoted(lowered));
}

// The checks run in this order and the first that fails is reported: empty, "." or "..", a '/', a
// NUL, then the length limit in bytes.
std::optional<std::string> shot_name_problem(const std::string& name) {
  if (name.empty()) return std::string("a shot name must not be empty");
  if (name == "." || name == "..") return std::string("a shot name must not be \".\" or \"..\"");
  if (name.find('/') != std::string::npos) return std::string("a shot name must not contain '/'");
  if (name.find('\0') != std::string::npos) return std::string("a shot name must not contain NUL");
  if (name.size() > MAX_SHOT_NAME_BYTES)
    return "a shot name is at most " + std::to_string(MAX_SHOT_NAME_BYTES) + " bytes";
  return std::nullopt;
}

// A script clock t in milliseconds: wait and hold move it on, and every other command stamps its
// events at frame_of(t, fps). The line number counts every line, including blank and comment
// lines, so an error points at the file's own line.
Result<std::vector<TimedTakeEvent>> parse_take_script(std::string_view text, std::uint32_t fps) {
  // An editor's byte-order mark is no part of the first command.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<TimedTakeEvent> events;
  double t = 0.0;
  std::size_t number = 0;
  std::size_t start = 0;
  // A last line with no '\n' is still read; a final '\n' ends the loop without an extra empty
  // line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view raw;
    if (end == std::string_view::npos) {
      raw = text.substr(start);
      end = text.size();
    } else {
      raw = text.substr(start, end - start);
      // Only a CR just before a LF is cut here. A CR at the very end of the text is whitespace to
      // words_of and gives no word.
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    }
    start = end + 1;
    ++number;

    const std::vector<std::string_view> words = words_of(raw);
    // words_of never gives an empty word, so front() always has a byte; a line whose first word
    // starts with '#' is a comment.
    if (words.empty() || words[0].front() == '#') continue;
    const std::string_view command = words[0];
    const auto arg = [&](std::size_t i) -> std::optional<std::string_view> {
      if (i < words.size()) return words[i];
      return std::nullopt;
    };
    const auto key_at = [&](std::size_t i) -> Result<TakeKey> {
      const auto word = arg(i);
      if (!word) return Err(line_error(number, raw));
      return take_key(*word);
    };
    const auto push_key = [&](std::uint64_t frame, const TakeKey& key, bool pressed) {
      events.push_back({frame, TakeKeyEvent{key, pressed}});
    };
    // A clock that is not a number puts its events on frame 0 and ends
    // nothing; only a clock that really runs past a day is refused.
    const auto too_long = [&] { return t > MAX_TAKE_CLOCK_MS; };
    const auto too_long_error = [&] {
      return Err(line_error(number, raw) + " (a take lasts at most a day)");
    };

    // e.g. "wait 500" at 30 fps moves every later event on by 15 frames.
    if (command == "wait") {
      const auto ms = arg(1) ? parse_decimal(*arg(1)) : std::nullopt;
      if (!ms) return Err(line_error(number, raw));
      t += *ms;
      if (too_long()) return too_long_error();
    } else if (command == "press" || command == "down" || command == "up") {
      const auto key = key_at(1);
      if (!key) return Err(key.error());
      const std::uint64_t f = frame_of(t, fps);
      // A press lasts one frame, e.g. at t = 1000 ms and 60 fps it goes down at frame 60 and up at
      // 61.
      if (command == "press") {
        push_key(f, *key, true);
        push_key(saturating_add(f, 1), *key, false);
      } else {
        push_key(f, *key, command == "down");
      }
    } else if (command == "hold") {
      const auto key = key_at(1);
      if (!key) return Err(key.error());
      const auto ms = arg(2) ? parse_decimal(*arg(2)) : std::nullopt;
      if (!ms) return Err(line_error(number, raw));
      push_key(frame_of(t, fps), *key, true);
      t += *ms;
      if (too_long()) return too_long_error();
      push_key(frame_of(t, fps), *key, false);
    } else if (command == "mark" || command == "shot") {
      const auto name = arg(1);
      if (!name) return Err(line_error(number, raw));
      // Neither mark nor shot moves the clock, so each lands on the frame of the commands around
      // it.
      if (command == "mark") {
        events.push_back({frame_of(t, fps), TakeMark{std::string(*name)}});
      } else {
        // A shot that can never be written is refused with the script, not
        // when the take reaches it.
        if (auto problem = shot_name_problem(std::string(*name)))
          return Err(line_error(number, raw) + " (" + *problem + ")");
        events.push_back({frame_of(t, fps), TakeShot{std::string(*name)}});
      }
    } else {
      return Err(line_error(number, raw));
    }
  }
  // A stable sort, so events on the same frame keep the order the script gave them.
  std::stable_sort(
      events.begin(), events.end(),
      [](const TimedTakeEvent& a, const TimedTakeEvent& b) { return a.frame < b.frame; });
  return events;
}

Result<PreparedTake> prepare_take(const std::string& script_path,
                                  const std::filesystem::path& output_path, std::uint32_t fps,
                                  std::uint32_t width, std::uint32_t height) {
  const Result<std::string> text = read_text_file(script_path, MAX_SCRIPT_BYTES);
  if (!text) return Err("read " + escaped(script_path) + ": " + text.error());
  Result<std::vector<TimedTakeEvent>> events = parse_take_script(*text, fps);
  if (!events) return Err(events.error());

  // A folder, a path ending in "/", a FIFO or another user's folder cannot
  // hold the take; saying so now beats a take that runs and then writes
  // nothing (or into "/"), or writes some of its outputs where it should not.
  std::vector<std::string> shots;
  for (const TimedTakeEvent& timed : *events)
    if (const auto* shot = std::get_if<TakeShot>(&timed.event)) shots.push_back(shot->name);
  // The events are sorted, so back() holds the latest frame. The take ends one second of frames
  // after it, e.g. a last event at frame 90 at 30 fps ends at 120; an empty script ends at frame
  // fps.
  const std::uint64_t last = events->empty() ? 0 : events->back().frame;
  const std::uint64_t end_frame = saturating_add(last, fps);
  // The frames are PNG files when no encoder would be used. The shot names and the end frame let
  // the check cover each shot's whole path and the longest frame name.
  if (auto problem = take_outputs_problem(output_path, !take_would_encode(), shots, end_frame))
    return Err(*problem);

  PreparedTake take;
  take.script_path = script_path;
  take.fps = fps;
  TakeState& state = take.state;
  // clock_base anchors app_now's frame clock, and wall_start is the real starting time.
  state.clock_base = Clock::now();
  state.end_frame = end_frame;
  state.events = std::move(*events);
  state.output_path = output_path;
  // Zero fps, width or height become 1 here, so later divisions by fps cannot divide by zero. The
  // events and end frame above used the fps as given, so fps 0 puts every event and the end on
  // frame 0.
  state.fps = fps == 0 ? 1 : fps;
  state.width = width == 0 ? 1 : width;
  state.height = height == 0 ? 1 : height;
  state.wall_start = Clock::now();
  return take;
}

Result<void> arm_take(PreparedTake take) {
  // The result line is the take's verdict: a reader that went away makes its
  // write fail (and the take FAIL) instead of killing the game.
  std::signal(SIGPIPE, SIG_IGN);
  TakeState& state = take.state;
  // Stopped on its way here: never armed.
  if (const int stop = stop_signal()) return Err(take_stop_text(state.output_path, stop));
  std::fprintf(stderr,
               "take: armed \xE2\x80\x94 %s \xE2\x86\x92 %s @ %u fps, %ux%u, %zu events, %.1f s\n",
               escaped(take.script_path).c_str(), escaped(state.output_path.string()).c_str(),
               take.fps, state.width, state.height, state.events.size(),
               static_cast<double>(state.end_frame) / static_cast<double>(state.fps));
  std::fflush(stderr);

  // The state goes in under the lock before armed turns true, so take_armed never reports a take
  // without a state. A second arm is refused and leaves the first take in place.
  std::lock_guard<std::mutex> hold(TAKE.lock);
  if (TAKE.state) return Err(std::string("the take was already armed"));
  TAKE.state.emplace(std::move(state));
  TAKE.armed.store(true, std::memory_order_release);
  return {};
}

Result<void> set_take(const std::string& script_path, const std::filesystem::path& output_path,
                      std::uint32_t fps, std::uint32_t width, std::uint32_t height) {
  // A take refused while it is prepared is never armed.
  Result<PreparedTake> take = prepare_take(script_path, output_path, fps, width, height);
  if (!take) return Err(take.error());
  return arm_take(std::move(take).value());
}

// Stays empty unless with_take runs the lambda on a take's state.
std::optional<std::pair<std::uint32_t, std::uint32_t>> take_size() {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  with_take([&](TakeState& take) { size = std::pair{take.width, take.height}; });
  return size;
}

// While a take is armed, time follows the frames: clock_base plus frame_counter / fps seconds,
// e.g. frame 45 at 30 fps is clock_base + 1.5 s. The game's clock therefore moves one frame per
// take frame, however fast the frames are actually drawn.
Clock::time_point app_now() {
  if (!take_armed()) return Clock::now();
  std::lock_guard<std::mutex> hold(TAKE.lock);
  const TakeState& take = *TAKE.state;
  const double seconds = static_cast<double>(take.frame_counter) / static_cast<double>(take.fps);
  return take.clock_base +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace app
