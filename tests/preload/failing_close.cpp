// Put in front of the C library (LD_PRELOAD) of a program under test: closing
// standard output releases the descriptor and then says EIO, as NFS or FUSE
// report at close a write that they accepted but could not finish; built as
// interrupted_close, it says EINTR, as Linux may after releasing it when a
// signal arrives. Other descriptors close as ever.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef KAV_CLOSE_ERROR
#define KAV_CLOSE_ERROR EIO
#endif

extern "C" int close(int fd) {
  const long result = syscall(SYS_close, fd);
  if (fd == STDOUT_FILENO && result == 0) {
    errno = KAV_CLOSE_ERROR;
    return -1;
  }
  return static_cast<int>(result);
}
