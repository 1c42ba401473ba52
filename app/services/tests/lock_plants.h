#pragma once
// What a user (or another) may find planted at a lock file's name: each
// row makes it at a path, beside a file of the user's it may lead to, and
// says how the refusal names it ("is a link", ...), or nothing for an
// earlier lock file nobody holds, which is no reason to refuse.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lock_plants {

enum class Plant {
  HardLink,
  Link,
  DanglingLink,
  Fifo,
  Folder,
  Socket,
  AnotherUsers,
  Stale,
  Reused
};

struct Row {
  const char* name;
  Plant plant;
  std::string refusal;     // empty: the lock is taken
  bool root_only = false;  // another user's file needs root to make
};

inline std::vector<Row> rows() {
  return {
      {"a hard link to a file of the user's", Plant::HardLink, "has more than one link"},
      {"a symbolic link to a file of the user's", Plant::Link, "is a link"},
      {"a dangling link", Plant::DanglingLink, "is a link"},
      {"a FIFO", Plant::Fifo, "is a FIFO"},
      {"a folder", Plant::Folder, "is a folder"},
      {"a socket", Plant::Socket, "is a socket"},
      {"another user's file", Plant::AnotherUsers, "belongs to another user", true},
      {"a stale file whose process is gone", Plant::Stale, ""},
      {"a stale file whose process id is reused", Plant::Reused, ""},
  };
}

// Makes the row's plant at `at` (`victim` being a file of the user's);
// whether it could.
inline bool plant(Plant kind, const std::filesystem::path& at,
                  const std::filesystem::path& victim) {
  switch (kind) {
    case Plant::HardLink:
      return ::link(victim.c_str(), at.c_str()) == 0;
    case Plant::Link:
      return ::symlink(victim.c_str(), at.c_str()) == 0;
    case Plant::DanglingLink:
      return ::symlink((victim.parent_path() / "gone").c_str(), at.c_str()) == 0;
    case Plant::Fifo:
      return ::mkfifo(at.c_str(), 0600) == 0;
    case Plant::Folder:
      return ::mkdir(at.c_str(), 0700) == 0;
    case Plant::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (at.native().size() >= sizeof address.sun_path) return false;
      std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound =
          ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
    case Plant::AnotherUsers:
      std::ofstream(at) << "4321\nm.mp4";
      return ::chown(at.c_str(), 65534, 65534) == 0;
    case Plant::Stale:
      // No process has this id: the largest there can be, less one.
      std::ofstream(at) << "2147483646\nm.mp4";
      return true;
    case Plant::Reused:
      // A live process, and no take.
      std::ofstream(at) << std::to_string(::getpid()) + "\nm.mp4";
      return true;
  }
  return false;
}

}  // namespace lock_plants
