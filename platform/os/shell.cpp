/*
 * Starts xdg-open with posix_spawnp and reaps it on a detached thread. It also holds the
 * process-wide opener: a function-local unique_ptr that SetShellOpener swaps, with a static
 * XdgShellOpener used while it is empty.
 */
#include "platform/os/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>
#include <utility>

extern char** environ;

namespace jw {

XdgShellOpener::XdgShellOpener(std::function<void(const std::string& path)> on_failure)
    : on_failure_(std::move(on_failure)) {}

bool XdgShellOpener::Open(const std::string& path) {
  struct stat st;
  // A path that stat cannot find is refused before anything is spawned.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    return false;
  }
  // xdg-open may run as long as the program it starts; waiting for it here
  // would stall the caller.
  std::thread([pid, path, on_failure = on_failure_] {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return;
    // A child ended by a signal counts as failed, as does a nonzero exit.
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed && on_failure) on_failure(path);
  }).detach();
  return true;
}

namespace {

std::unique_ptr<ShellOpener>& Installed() {
  static std::unique_ptr<ShellOpener> opener;
  return opener;
}

}  // namespace

ShellOpener& Shell() {
  static XdgShellOpener xdg;
  ShellOpener* installed = Installed().get();
  return installed != nullptr ? *installed : xdg;
}

std::unique_ptr<ShellOpener> SetShellOpener(std::unique_ptr<ShellOpener> opener) {
  std::swap(Installed(), opener);
  return opener;
}

}  // namespace jw
