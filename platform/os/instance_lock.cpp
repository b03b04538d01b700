#include "platform/os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/file_names.h"

namespace jw {

std::string TInstanceLock::LockFileName(const std::string& name) {
  return ExecutableFolder() + "." + name + ".lock";
}

// flock takes a descriptor opened for reading, so a user other than the one
// who made the file finds the lock once the file may be read by all.
TInstanceLock::TInstanceLock(const std::string& name) : file_name_(LockFileName(name)) {
  fd_ = open(file_name_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  fchmod(fd_, 0644);
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;
  } else if (errno == EWOULDBLOCK) {
    instance_running_ = true;
  }
}

TInstanceLock::~TInstanceLock() {
  // Closing the descriptor releases the flock; the file stays for the next
  // start, since removing it would race with a process that just opened it.
  if (fd_ >= 0) close(fd_);
}

}  // namespace jw
