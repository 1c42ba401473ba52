#include "services/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace app {

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below are open, so the lowest free descriptor is this one. Not
    // closed on exec: the encoder gets the same streams as the game.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return;  // nothing to put there: the game runs as it was started
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace app
