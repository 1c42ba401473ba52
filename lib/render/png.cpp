/*
 * Encodes RGBA images to PNG bytes, saves them to files, and decodes 8-bit RGB or RGBA files, all
 * through libpng. Each libpng call that can fail sits in a small stage function with its own
 * setjmp. The error callback copies the message into PngMessages and longjmps back, so the stage
 * returns false and the caller builds its Err from the collected text. The writer and reader
 * structs own the libpng structs and free them in their destructors, which run normally because
 * the jump never leaves the stage's frame. The messages are cleared before each stage, so a
 * failure reports only that stage's text.
 */
#include "render/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace render_gpu::headless {
namespace {

using skorv3d_contract::Err;
using skorv3d_contract::Result;

// The PNG library reports failures by calling back and jumping out of the
// call that failed. The callbacks only fill these fixed buffers so that no
// allocation or exception can happen between the failure and the jump.
struct PngMessages {
  // snprintf cuts a longer message to 255 characters plus the terminator.
  char error[256] = {};
  // Warnings that came before the error usually say what was wrong with it
  // ("Image width is zero in IHDR" before "Invalid IHDR data").
  char warnings[512] = {};

  void clear() {
    error[0] = '\0';
    warnings[0] = '\0';
  }
  // Example: the error "Invalid IHDR data" with the warning "Image width is zero in IHDR" gives
  // "Invalid IHDR data (Image width is zero in IHDR)"; an empty error shows as "unknown error".
  std::string text() const {
    std::string out = error[0] != '\0' ? error : "unknown error";
    if (warnings[0] != '\0') out += std::string(" (") + warnings + ")";
    return out;
  }
};

// Joins warnings with "; ". Once the buffer is full, later text is dropped, and the warning that
// overflows is cut short by snprintf.
void append_text(char* buf, size_t size, const char* text) {
  const size_t used = std::strlen(buf);
  if (used + 1 >= size) return;
  std::snprintf(buf + used, size - used, "%s%s", used > 0 ? "; " : "", text);
}

// png_longjmp does not return; control lands at the setjmp of whichever stage is running.
void on_png_error(png_structp png, png_const_charp message) {
  auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
  std::snprintf(messages->error, sizeof messages->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings only collect text; libpng carries on after them.
void on_png_warning(png_structp png, png_const_charp message) {
  auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
  append_text(messages->warnings, sizeof messages->warnings, message);
}

// Builds the decimal digits by repeated division, each new digit going in front (std::to_string
// has no 128-bit overload). Example: 120 gives "0", then "20", then "120".
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return digits;
}

// ---- writing ---------------------------------------------------------------

struct PngWriter {
  PngMessages messages;
  // Points at encode_png's local vector, which write_to_vector appends to.
  std::vector<uint8_t>* out = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~PngWriter() {
    // `info` is passed only when it was created, because encode_png can fail between the two
    // creations.
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// A bad_alloc is turned into png_error, which jumps back to the stage, so no C++ exception unwinds
// through libpng's C frames.
void write_to_vector(png_structp png, png_bytep data, size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  try {
    writer->out->insert(writer->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

// The output goes to memory, so there is nothing to flush.
void flush_nothing(png_structp) {}

// Each stage sets its own jump point and holds no object with a destructor,
// so jumping out of the library skips nothing that needed cleaning up.
bool write_header_stage(PngWriter& w, uint32_t width, uint32_t height) {
  // setjmp returns nonzero when on_png_error jumps back here.
  if (setjmp(png_jmpbuf(w.png))) return false;
  // Any size the format can hold may be written; the reading limits guard
  // against files made elsewhere.
  png_set_user_limits(w.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // `&w` is the io pointer that write_to_vector casts back to PngWriter.
  png_set_write_fn(w.png, &w, write_to_vector, flush_nothing);
  // Frames of a take are written one per tick: favour speed over size.
  png_set_compression_level(w.png, 1);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  // Eight bits per channel, RGBA and no interlacing match the 4-byte pixels of the rows encode_png
  // hands over.
  png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  return true;
}

bool write_rows_stage(PngWriter& w, png_bytepp rows) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_write_image(w.png, rows);
  return true;
}

bool write_end_stage(PngWriter& w) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  // A null info writes no chunks after the image data, only IEND.
  png_write_end(w.png, nullptr);
  return true;
}

// ---- reading ---------------------------------------------------------------

struct FileCloser {
  // Used with unique_ptr, so the file is closed on every return from load_png_rgba.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct PngReader {
  PngMessages messages;
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

bool read_info_stage(PngReader& r, std::FILE* file) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // A file declaring a side above kPngMaxSide fails inside png_read_info, before any pixel buffer
  // is sized.
  png_set_user_limits(r.png, kPngMaxSide, kPngMaxSide);
  png_set_chunk_cache_max(r.png, PNG_USER_CHUNK_CACHE_MAX);
  png_set_chunk_malloc_max(r.png, PNG_USER_CHUNK_MALLOC_MAX);
  png_init_io(r.png, file);
  png_read_info(r.png, r.info);
  // De-interlacing only reorders rows; the samples come out as stored.
  png_set_interlace_handling(r.png);
  // Refreshes the info so the row size read afterwards matches the rows png_read_image will
  // produce.
  png_read_update_info(r.png, r.info);
  return true;
}

bool read_image_stage(PngReader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  return true;
}

// Names used only in the refusal messages of load_png_rgba.
const char* bit_depth_name(int depth) {
  switch (depth) {
    case 1:
      return "One";
    case 2:
      return "Two";
    case 4:
      return "Four";
    case 8:
      return "Eight";
    case 16:
      return "Sixteen";
    default:
      return "Unknown";
  }
}

const char* color_type_name(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "Grayscale";
    case PNG_COLOR_TYPE_RGB:
      return "Rgb";
    case PNG_COLOR_TYPE_PALETTE:
      return "Indexed";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "GrayscaleAlpha";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "Rgba";
    default:
      return "Unknown";
  }
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const RgbaImage& image) {
  // Two 32-bit sides times four bytes can pass 64 bits; count in 128.
  const unsigned __int128 expected = static_cast<unsigned __int128>(image.width) * image.height * 4;
  if (image.pixels.size() != expected) {
    return Err{"encode_png: rgba is " + std::to_string(image.pixels.size()) + " bytes, expected " +
               u128_text(expected) + " for " + std::to_string(image.width) + "x" +
               std::to_string(image.height)};
  }

  std::vector<uint8_t> out;
  PngWriter w;
  w.out = &out;
  // `&w.messages` becomes the error pointer the two callbacks cast back to reach the buffers.
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.messages, on_png_error, on_png_warning);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  if (w.png == nullptr || w.info == nullptr) {
    return Err{std::string("png write_header failed: cannot start the encoder")};
  }
  w.messages.clear();
  if (!write_header_stage(w, image.width, image.height)) {
    return Err{"png write_header failed: " + w.messages.text()};
  }

  // The row pointers point into the caller's pixels; the const_cast is needed only because
  // libpng's row array type is non-const.
  std::vector<png_bytep> rows(image.height);
  const size_t stride = static_cast<size_t>(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    // `stride` is size_t, so `y * stride` is computed in size_t.
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * stride);
  }
  w.messages.clear();
  if (!write_rows_stage(w, rows.data())) {
    return Err{"png write_image_data failed: " + w.messages.text()};
  }
  w.messages.clear();
  if (!write_end_stage(w)) return Err{"png finish failed: " + w.messages.text()};
  return out;
}

Result<void> save_png(const RgbaImage& image, const std::filesystem::path& path) {
  auto bytes = encode_png(image);
  if (!bytes) return Err{bytes.error()};
  const std::string shown = path.string();
  // O_TRUNC replaces any existing contents; 0644 is further narrowed by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Err{"write " + shown + ": " + std::strerror(errno)};
  const uint8_t* data = bytes->data();
  size_t left = bytes->size();
  // write may write fewer bytes than asked, so the loop advances by what it did write; EINTR
  // retries the same chunk.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which could change it.
      const int e = errno;
      ::close(fd);
      return Err{"write " + shown + ": " + std::strerror(e)};
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // A failing close is reported, since a write error can first show up there.
  if (::close(fd) != 0) return Err{"write " + shown + ": " + std::strerror(errno)};
  return {};
}

Result<RgbaImage> load_png_rgba(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Err{"open " + shown + ": " + std::strerror(errno)};

  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.messages, on_png_error, on_png_warning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.png == nullptr || r.info == nullptr) {
    return Err{"png read_info " + shown + ": cannot start the decoder"};
  }
  r.messages.clear();
  if (!read_info_stage(r, file.get())) {
    return Err{"png read_info " + shown + ": " + r.messages.text()};
  }

  const uint32_t width = png_get_image_width(r.png, r.info);
  const uint32_t height = png_get_image_height(r.png, r.info);
  const int depth = png_get_bit_depth(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  const uint64_t row_bytes = png_get_rowbytes(r.png, r.info);
  // Example: a 16384x16384 RGBA file has 65536-byte rows and needs 1 GiB, above the 256 MiB
  // allowed, so it is refused before allocating.
  const uint64_t total = row_bytes * height;  // both sides are capped, so this cannot wrap
  if (total > kPngMaxDecodedBytes) {
    return Err{"png read_info " + shown + ": a " + std::to_string(width) + "x" +
               std::to_string(height) + " image needs " + std::to_string(total) +
               " bytes, more than the " + std::to_string(kPngMaxDecodedBytes) + " allowed"};
  }

  std::vector<uint8_t> buffer(total, 0);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = buffer.data() + y * row_bytes;
  r.messages.clear();
  if (!read_image_stage(r, rows.data())) {
    return Err{"png next_frame " + shown + ": " + r.messages.text()};
  }

  // Depth and colour type are checked only after the whole image has been decoded into `buffer`.
  if (depth != 8) {
    return Err{shown + ": only 8-bit PNGs are supported (got " + bit_depth_name(depth) + ")"};
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  const size_t pixel_count = static_cast<size_t>(width) * height;
  if (type == PNG_COLOR_TYPE_RGB_ALPHA) {
    // For 8-bit RGBA the rows are exactly width*4 bytes, so the buffer moves into the image
    // without copying.
    buffer.resize(pixel_count * 4);
    image.pixels = std::move(buffer);
  } else if (type == PNG_COLOR_TYPE_RGB) {
    image.pixels.resize(pixel_count * 4);
    for (size_t i = 0; i < pixel_count; ++i) {
      image.pixels[4 * i + 0] = buffer[3 * i + 0];
      image.pixels[4 * i + 1] = buffer[3 * i + 1];
      image.pixels[4 * i + 2] = buffer[3 * i + 2];
      image.pixels[4 * i + 3] = 255;
    }
  } else {
    // Grayscale, grayscale with alpha and indexed files end here.
    return Err{shown + ": only RGB/RGBA PNGs are supported (got " + color_type_name(type) + ")"};
  }
  return image;
}

}  // namespace render_gpu::headless
