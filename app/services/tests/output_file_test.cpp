// Outputs written beside their names and renamed into place: any name the
// file system takes can be written, whatever its length, and no temporary
// file is left behind.
#include "services/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Named, since a unity build puts this file beside others' helpers.
namespace output_file_tests {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    char tmpl[] = "/tmp/skorv-output-file-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names at and around the length where ".{name}.XXXXXX" stops fitting
// NAME_MAX, up to the longest name there is, and one past it.
TEST(OutputFile, EveryNameThatFitsCanBeWritten) {
  for (const std::size_t length :
       {std::size_t{5}, std::size_t{247}, std::size_t{248}, std::size_t{249}, std::size_t{250},
        std::size_t{NAME_MAX}, std::size_t{NAME_MAX + 1}}) {
    Folder dir;
    const std::string name = std::string(length - 4, 'n') + ".png";
    const fs::path file = dir.path / name;
    const auto error = app::files::replace_file(file, std::string_view("pixels"));
    if (length > NAME_MAX) {
      EXPECT_EQ(error, std::string(std::strerror(ENAMETOOLONG))) << length;
      EXPECT_EQ(dir.entries(), 0u) << length;
      continue;
    }
    EXPECT_EQ(error, std::nullopt) << length;
    EXPECT_EQ(read_file(file), "pixels") << length;
    EXPECT_EQ(dir.entries(), 1u) << length;

    // A program's temporary file keeps the extension, which picks its format,
    // and is known as a temporary name of its target when made for one.
    for (const bool keep_extension : {false, true}) {
      app::files::TemporaryFile made;
      ASSERT_EQ(app::files::make_temporary(file, keep_extension, made), std::nullopt) << length;
      ::close(made.fd);
      const std::string temporary = made.path.filename().string();
      EXPECT_LE(temporary.size(), std::size_t{NAME_MAX}) << length;
      EXPECT_EQ(temporary.front(), '.') << length;
      EXPECT_EQ(made.path.parent_path(), dir.path) << length;
      EXPECT_EQ(temporary.ends_with(".png"), keep_extension) << temporary;
      EXPECT_EQ(app::files::is_temporary_name_of(temporary, name), !keep_extension) << temporary;
      EXPECT_FALSE(app::files::is_temporary_name_of(temporary, "m" + name.substr(1))) << temporary;
      fs::remove(made.path);
    }
  }
}

}  // namespace output_file_tests
