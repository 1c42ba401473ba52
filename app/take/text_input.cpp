/*
 * Reads small text files whole under a byte bound and checks their UTF-8, and parses decimal
 * numbers by a strict grammar. read_text_file opens without blocking and checks the file type and
 * size with fstat. It then reads in 64 KiB chunks, checking the bound again after each chunk, and
 * validates the whole text at the end. parse_decimal lets strtod see only text that
 * is_decimal_number has already accepted.
 */
#include "take/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

// Lead bytes 0xC0, 0xC1 and anything above 0xF4 are rejected outright, which already rules out
// overlong two-byte forms. Three- and four-byte forms are checked on their decoded value. For
// example, E0 80 AF decodes to 0x2F, which is below 0x800, so it is refused.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is refused.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Non-blocking open so that a FIFO without a writer cannot stall us before
  // the regular-file test below refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err(std::string(std::strerror(errno)));
  // Closes the descriptor on every return path below, including the error returns.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(std::string(std::strerror(errno)));
  // A directory can be opened read-only, so it is caught here and reported with the system's own
  // text for EISDIR.
  if (S_ISDIR(st.st_mode)) return Err(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(st.st_mode)) return Err(std::string("not a regular file"));
  const std::string too_large = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
  // The size from fstat refuses an oversized file before any byte is read. The check in the loop
  // still covers a file that grows while it is being read.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return Err(too_large);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err(std::string(std::strerror(errno)));
    }
    if (got == 0) break;
    // The file may grow while we read it; the bound holds all the same.
    if (text.size() + static_cast<std::size_t>(got) > max_bytes) return Err(too_large);
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Validation waits for the whole text because a multibyte character can be split across two
  // chunks.
  if (!is_valid_utf8(text)) return Err(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace app

namespace app {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// `word` must already be lower-case; only ASCII letters in `text` are folded.
bool same_word_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// "+.5" is traced as sign, no integer digits, point, one fraction digit, so digits is 1 and the
// text is accepted. "." leaves digits at 0, and "1e" has no exponent digits. The special words
// must make up the whole rest, so "nan(2)" fails both that test and the digit count.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (same_word_ignoring_case(rest, "inf") || same_word_ignoring_case(rest, "infinity") ||
      same_word_ignoring_case(rest, "nan"))
    return true;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

std::optional<double> parse_decimal(std::string_view text) {
  // The grammar is checked first so that strtod's extras (hexadecimal,
  // leading spaces, "nan(...)") never get through.
  if (!is_decimal_number(text)) return std::nullopt;
  const std::string owned(text);
  // The end pointer is not needed because the grammar has already proved the whole text is
  // consumed. Values out of range such as 1e400 come back from strtod as infinity.
  return std::strtod(owned.c_str(), nullptr);
}

}  // namespace app
