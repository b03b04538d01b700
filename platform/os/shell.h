// Opening a file with the desktop's program for it, behind a small
// interface: xdg-open in production, a recording fake in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace jw {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Asks the desktop to open path; false when the file does not exist or the
  // opener could not be started.
  virtual bool Open(const std::string& path) = 0;
};

// Starts "xdg-open path" without waiting for it, since it may run as long
// as the program it starts; the child is reaped in the background so no
// zombie stays. When it fails (no program for the file, or the program
// failed), on_failure runs with the path on the thread that reaped it.
class XdgShellOpener : public ShellOpener {
 public:
  explicit XdgShellOpener(std::function<void(const std::string& path)> on_failure = {});
  bool Open(const std::string& path) override;

 private:
  std::function<void(const std::string& path)> on_failure_;
};

// The current opener; XdgShellOpener until another is installed.
ShellOpener& Shell();
// Installs opener (null restores xdg-open) and returns the previous one when
// it was installed this way.
std::unique_ptr<ShellOpener> SetShellOpener(std::unique_ptr<ShellOpener> opener);

}  // namespace jw
