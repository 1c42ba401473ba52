/*
 * Tests the PNG encoder and loader: pixel-exact round trips, the exact chunk layout of written
 * files, and the messages for bad sizes, empty images, unwritable paths, unsupported formats, and
 * truncated, damaged or oversized files. Foreign files are made either through libpng directly
 * (write_raw_png) or byte by byte with zlib's crc32 (put_chunk, header_only_png). chunks_of walks
 * a file's chunks so tests can look inside what encode_png produced. Every file goes into a "png"
 * folder under the test output directory from out_dir.
 */
#include "render/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace png_test {

namespace fs = std::filesystem;
using render_gpu::RgbaImage;
using render_gpu::headless::encode_png;
using render_gpu::headless::load_png_rgba;
using render_gpu::headless::save_png;

// The environment variable wins over the build-time default only when it is set and non-empty; the
// folder is created on every call, which does nothing if it already exists.
fs::path out_dir() {
  const char* env = std::getenv("SKORV_TEST_OUT_DIR");
  fs::path dir = fs::path(env != nullptr && env[0] != '\0' ? env : SKORV_TEST_OUT_DIR) / "png";
  fs::create_directories(dir);
  return dir;
}

fs::path out_file(const std::string& name) {
  return out_dir() / name;
}

// Deterministic noise so that images compress poorly and span many IDAT bytes.
RgbaImage noise_image(uint32_t width, uint32_t height, uint32_t seed) {
  RgbaImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(size_t{width} * height * 4);
  // A linear congruential step per byte whose top byte becomes the pixel byte, so the same seed
  // always gives the same image.
  uint32_t state = seed;
  for (uint8_t& b : img.pixels) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return img;
}

// Replaces the file's contents with exactly these bytes; failures are not reported, so callers
// rely on the later load to notice.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file as raw bytes.
std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes a PNG of any format straight through the library, as another
// program might have made it. `rows` holds the packed rows as stored.
struct RawPng {
  // The defaults describe a 1x1, 8-bit, RGBA, non-interlaced image.
  uint32_t width = 1;
  uint32_t height = 1;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<uint8_t> data;  // height rows of equal length
  // with_palette adds a fixed four-colour PLTE, so index bytes up to 3 are valid; with_trns adds a
  // tRNS chunk naming one RGB colour as transparent.
  bool with_palette = false;
  bool with_trns = false;
};

// Row pointers are cut from data at data.size() / height bytes each, so data must hold exactly
// height rows of equal length. Returns false when the file cannot be opened or libpng reports an
// error.
bool write_raw_png(const fs::path& path, const RawPng& raw) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(raw.height);
  const size_t row_len = raw.data.size() / raw.height;
  for (uint32_t y = 0; y < raw.height; ++y) {
    // libpng takes non-const row pointers, but writing only reads them.
    rows[y] = const_cast<png_bytep>(raw.data.data() + y * row_len);
  }
  png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  png_color_16 trns_rgb{};
  bool ok = false;
  // libpng reports errors by jumping back here with a non-zero value, which skips to the cleanup
  // with ok still false.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, raw.width, raw.height, raw.bit_depth, raw.color_type, raw.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (raw.with_palette) png_set_PLTE(png, info, palette, 4);
    if (raw.with_trns) png_set_tRNS(png, info, nullptr, 0, &trns_rgb);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  // Runs on both the success and the error path, so the structs and the file are always released.
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Reads a big-endian 32-bit value, as PNG stores lengths and sizes.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Skips the 8-byte signature; each chunk takes 12 + len bytes (length, type, data, CRC). Stops
// once fewer than 12 bytes remain and never checks CRCs. Example: a 13-byte IHDR at 8 ends at 33,
// where the next chunk starts.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& file) {
  std::vector<Chunk> out;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t len = be32(&file[at]);
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + at + 8, file.begin() + at + 8 + len);
    out.push_back(std::move(c));
    at += 12 + len;
  }
  return out;
}

// Most significant byte first.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The CRC covers the type and data but not the length, which is why start is taken after the
// length is written.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out,
           static_cast<uint32_t>(crc32(0, &out[start], static_cast<uInt>(out.size() - start))));
}

// A file whose header claims the given size, followed by the start of image
// data that holds almost nothing.
std::vector<uint8_t> header_only_png(uint32_t width, uint32_t height) {
  // IHDR: width and height, then bit depth 8, colour type 6 (RGBA), and default compression,
  // filter and interlace.
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00});
  put_chunk(out, "IEND", {});
  return out;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Covers single-pixel, single-row and single-column images; each size gets its own seed.
TEST(PngTest, RoundTripKeepsEveryPixel) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {17, 5}, {64, 1}, {1, 64}};
  for (auto [w, h] : sizes) {
    const RgbaImage img = noise_image(w, h, w * 31 + h);
    const fs::path path =
        out_file("round_trip_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    ASSERT_TRUE(save_png(img, path).ok());
    auto loaded = load_png_rgba(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->width, w);
    EXPECT_EQ(loaded->height, h);
    EXPECT_EQ(loaded->pixels, img.pixels);
  }
}

// Checks the exact layout: signature, IHDR first, IEND last, only IDAT in between, and an unpacked
// stream in which every row starts with filter byte 1.
TEST(PngTest, WrittenFileHoldsOnlyHeaderDataAndEnd) {
  const RgbaImage img = noise_image(40, 30, 7);
  auto bytes = encode_png(img);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ASSERT_GE(bytes->size(), 8u);
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes->begin()));

  const std::vector<Chunk> chunks = chunks_of(*bytes);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  std::vector<uint8_t> compressed;
  // Image data may be split across several IDAT chunks, so their bytes are joined before
  // inflating.
  for (size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
    compressed.insert(compressed.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  const std::vector<uint8_t>& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(&ihdr[0]), 40u);
  EXPECT_EQ(be32(&ihdr[4]), 30u);
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  EXPECT_EQ(ihdr[9], 6) << "colour type RGBA";
  EXPECT_EQ(ihdr[10], 0);
  EXPECT_EQ(ihdr[11], 0);
  EXPECT_EQ(ihdr[12], 0) << "not interlaced";

  // Every row is stored with the Sub filter.
  std::vector<uint8_t> raw(30 * (1 + 40 * 4));
  uLongf raw_len = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_len, compressed.data(), compressed.size()), Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  for (size_t y = 0; y < 30; ++y) EXPECT_EQ(raw[y * (1 + 40 * 4)], 1) << "row " << y;
}

// 2 x 2 x 4 = 16 bytes are expected, so 15 bytes must be refused with the exact message.
TEST(PngTest, EncodeRefusesPixelsThatDoNotMatchTheSize) {
  RgbaImage img;
  img.width = 2;
  img.height = 2;
  img.pixels.resize(15);
  auto r = encode_png(img);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "encode_png: rgba is 15 bytes, expected 16 for 2x2");

  // The largest sizes must not wrap around into a plausible length.
  RgbaImage huge;
  huge.width = 0xFFFFFFFFu;
  huge.height = 0xFFFFFFFFu;
  auto h = encode_png(huge);
  ASSERT_FALSE(h.ok());
  // 4294967295 * 4294967295 * 4 is printed exactly, a value larger than any 64-bit integer holds,
  // so the expected size did not wrap.
  EXPECT_EQ(h.error(),
            "encode_png: rgba is 0 bytes, expected 73786976260478468100 for 4294967295x4294967295");
  RgbaImage wraps;  // 2^32 x 2^30 x 4 is 2^64, which is 0 in 64 bits
  wraps.width = 0x40000000u;
  wraps.height = 0x40000000u;
  EXPECT_FALSE(encode_png(wraps).ok());
}

// A default image is 0x0 with 0 bytes, so the sizes match and the refusal comes from writing the
// PNG header. The message must add detail after the prefix and fit on one line.
TEST(PngTest, EncodeRefusesAnEmptyImage) {
  const RgbaImage empty;
  auto r = encode_png(empty);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "png write_header failed: ")) << r.error();
  EXPECT_GT(r.error().size(), std::string("png write_header failed: ").size());
  EXPECT_EQ(r.error().find('\n'), std::string::npos);
}

// An encode error returns before any file is made, and a missing folder gives "write <path>: "
// plus the system's message.
TEST(PngTest, SaveReportsEncodeAndWriteFailures) {
  RgbaImage bad;
  bad.width = 2;
  bad.height = 2;
  bad.pixels.resize(15);
  const fs::path never = out_file("never_written.png");
  fs::remove(never);
  auto r = save_png(bad, never);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "encode_png: rgba is 15 bytes, expected 16 for 2x2");
  EXPECT_FALSE(fs::exists(never));

  const fs::path nowhere = out_dir() / "no_such_folder" / "shot.png";
  auto w = save_png(noise_image(2, 2, 1), nowhere);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "write " + nowhere.string() + ": No such file or directory");
  // A path given as text behaves the same.
  auto t = save_png(noise_image(2, 2, 1), nowhere.string());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), w.error());
}

// The file size must equal the small image's encoding, so nothing of the earlier, larger file is
// left behind.
TEST(PngTest, SaveReplacesAnExistingFile) {
  const fs::path path = out_file("replaced.png");
  ASSERT_TRUE(save_png(noise_image(50, 50, 3), path).ok());
  const RgbaImage small = noise_image(2, 1, 4);
  ASSERT_TRUE(save_png(small, path.string()).ok());
  auto loaded = load_png_rgba(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->pixels, small.pixels);
  EXPECT_EQ(fs::file_size(path), encode_png(small)->size());
}

// One 3-pixel row of 9 RGB bytes loads as 12 RGBA bytes, each pixel gaining alpha 255.
TEST(PngTest, RgbIsExpandedWithOpaqueAlpha) {
  const fs::path path = out_file("rgb_3x1.png");
  RawPng raw;
  raw.width = 3;
  raw.color_type = PNG_COLOR_TYPE_RGB;
  raw.data = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  raw.with_trns = true;  // a transparent colour is ignored: black stays opaque
  ASSERT_TRUE(write_raw_png(path, raw));
  auto loaded = load_png_rgba(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->width, 3u);
  EXPECT_EQ(loaded->height, 1u);
  EXPECT_EQ(loaded->pixels,
            (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}));
}

// The same noise stored with Adam7 interlacing must load to the same pixels; IHDR byte 12 is the
// interlace method.
TEST(PngTest, InterlacedLoadsLikeItsPlainTwin) {
  const RgbaImage img = noise_image(13, 11, 9);
  RawPng raw;
  raw.width = 13;
  raw.height = 11;
  raw.interlace = PNG_INTERLACE_ADAM7;
  raw.data = img.pixels;
  const fs::path path = out_file("interlaced.png");
  ASSERT_TRUE(write_raw_png(path, raw));
  ASSERT_EQ(chunks_of(read_bytes(path)).front().data[12], 1) << "the twin really is interlaced";
  auto loaded = load_png_rgba(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->pixels, img.pixels);
}

struct RefusedCase {
  std::string name;
  int bit_depth;
  int color_type;
  // bytes_per_row is the packed length of two pixels, for example 2 * 4 channels * 2 bytes = 16
  // for 16-bit RGBA, or 1 byte for two 4-bit palette indices.
  size_t bytes_per_row;  // for a 2 x 2 image
  bool palette;
  std::string message;  // after "<path>: "
};

class PngRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(PngRefusedTest, RefusedWithItsMessage) {
  const RefusedCase& c = GetParam();
  RawPng raw;
  raw.width = 2;
  raw.height = 2;
  raw.bit_depth = c.bit_depth;
  raw.color_type = c.color_type;
  // Every stored byte is 1, which is a valid index into the four-entry palette.
  raw.data.assign(2 * c.bytes_per_row, 1);
  raw.with_palette = c.palette;
  const fs::path path = out_file("refused_" + c.name + ".png");
  ASSERT_TRUE(write_raw_png(path, raw));
  auto r = load_png_rgba(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), path.string() + ": " + c.message);
}

// Covers 16-bit, palette, grey and grey-alpha sources; each case's name is also its test name and
// its file name.
INSTANTIATE_TEST_SUITE_P(
    Formats, PngRefusedTest,
    testing::Values(RefusedCase{"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
                                "only 8-bit PNGs are supported (got Sixteen)"},
                    RefusedCase{"rgb16", 16, PNG_COLOR_TYPE_RGB, 12, false,
                                "only 8-bit PNGs are supported (got Sixteen)"},
                    RefusedCase{"palette8", 8, PNG_COLOR_TYPE_PALETTE, 2, true,
                                "only RGB/RGBA PNGs are supported (got Indexed)"},
                    // The depth is judged first, so a small palette names its depth.
                    RefusedCase{"palette4", 4, PNG_COLOR_TYPE_PALETTE, 1, true,
                                "only 8-bit PNGs are supported (got Four)"},
                    RefusedCase{"grey8", 8, PNG_COLOR_TYPE_GRAY, 2, false,
                                "only RGB/RGBA PNGs are supported (got Grayscale)"},
                    RefusedCase{"grey1", 1, PNG_COLOR_TYPE_GRAY, 1, false,
                                "only 8-bit PNGs are supported (got One)"},
                    RefusedCase{"grey2", 2, PNG_COLOR_TYPE_GRAY, 1, false,
                                "only 8-bit PNGs are supported (got Two)"},
                    RefusedCase{"grey_alpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 4, false,
                                "only RGB/RGBA PNGs are supported (got GrayscaleAlpha)"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A missing file gives "open <path>: " plus the system's message.
TEST(PngTest, MissingFile) {
  const fs::path path = out_dir() / "does_not_exist.png";
  fs::remove(path);
  auto r = load_png_rgba(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "open " + path.string() + ": No such file or directory");
}

// The prefix names the step that failed: cuts up to the end of the header (8-byte signature plus
// the 25-byte IHDR chunk makes 33) fail while reading the info, later cuts fail while reading
// image data.
TEST(PngTest, TruncatedFiles) {
  auto bytes = encode_png(noise_image(64, 64, 5));
  ASSERT_TRUE(bytes.ok());
  struct Cut {
    size_t keep;
    const char* stage;
  };
  const Cut cuts[] = {
      {0, "png read_info "},                   // empty file
      {5, "png read_info "},                   // inside the signature
      {20, "png read_info "},                  // inside the header chunk
      {33, "png read_info "},                  // right after the header chunk
      {bytes->size() / 2, "png next_frame "},  // inside the image data
      {bytes->size() - 20, "png next_frame "},
  };
  for (const Cut& cut : cuts) {
    const fs::path path = out_file("truncated_" + std::to_string(cut.keep) + ".png");
    write_bytes(path, std::vector<uint8_t>(bytes->begin(), bytes->begin() + cut.keep));
    auto r = load_png_rgba(path);
    ASSERT_FALSE(r.ok()) << cut.keep;
    EXPECT_TRUE(starts_with(r.error(), cut.stage + path.string() + ": ")) << r.error();
    EXPECT_EQ(r.error().find('\n'), std::string::npos);
  }
}

// Random bytes, with or without a right signature, fail while reading the info; the same generator
// as noise_image makes them.
TEST(PngTest, GarbageAndDamagedFiles) {
  std::vector<uint8_t> garbage(300);
  uint32_t s = 12345;
  for (uint8_t& b : garbage) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  const fs::path not_png = out_file("garbage.png");
  write_bytes(not_png, garbage);
  auto g = load_png_rgba(not_png);
  ASSERT_FALSE(g.ok());
  EXPECT_TRUE(starts_with(g.error(), "png read_info " + not_png.string() + ": ")) << g.error();

  // A right signature followed by noise.
  std::vector<uint8_t> signed_noise = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  signed_noise.insert(signed_noise.end(), garbage.begin(), garbage.end());
  const fs::path noisy = out_file("signed_noise.png");
  write_bytes(noisy, signed_noise);
  auto n = load_png_rgba(noisy);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(starts_with(n.error(), "png read_info " + noisy.string() + ": ")) << n.error();

  // One flipped byte inside the image data breaks its checksum.
  auto bytes = encode_png(noise_image(32, 32, 8));
  ASSERT_TRUE(bytes.ok());
  std::vector<uint8_t> damaged = *bytes;
  // 33 is where the first chunk after IHDR starts; skipping its 8-byte length and type, +10 lands
  // inside its data, so its CRC no longer matches.
  damaged[33 + 8 + 10] ^= 0x5a;
  const fs::path flipped = out_file("flipped.png");
  write_bytes(flipped, damaged);
  auto f = load_png_rgba(flipped);
  ASSERT_FALSE(f.ok());
  EXPECT_TRUE(starts_with(f.error(), "png next_frame " + flipped.string() + ": ")) << f.error();

  // A folder is no image either.
  auto d = load_png_rgba(out_dir());
  EXPECT_FALSE(d.ok());
}

// Each header is refused before the pixels are read. 100000 per side trips libpng's user limit,
// 0x80000000 is past what the format allows, and 16384 * 16384 * 4 = 1073741824 bytes is more than
// the 268435456 allowed.
TEST(PngTest, OverLargeHeadersAreRefusedBeforeAllocating) {
  // Past the side limit.
  const fs::path wide = out_file("over_large_sides.png");
  write_bytes(wide, header_only_png(100000, 100000));
  auto w = load_png_rgba(wide);
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(starts_with(w.error(), "png read_info " + wide.string() + ": ")) << w.error();
  EXPECT_NE(w.error().find("exceeds user limit"), std::string::npos) << w.error();

  // Past what the format itself allows.
  const fs::path beyond = out_file("beyond_format.png");
  write_bytes(beyond, header_only_png(0x80000000u, 1));
  auto b = load_png_rgba(beyond);
  ASSERT_FALSE(b.ok());
  EXPECT_TRUE(starts_with(b.error(), "png read_info " + beyond.string() + ": ")) << b.error();

  // Within the side limit but too many bytes to decode.
  const fs::path heavy = out_file("over_large_bytes.png");
  write_bytes(heavy, header_only_png(16384, 16384));
  auto h = load_png_rgba(heavy);
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error(), "png read_info " + heavy.string() +
                           ": a 16384x16384 image needs 1073741824 bytes, more than the "
                           "268435456 allowed");
}

}  // namespace png_test
