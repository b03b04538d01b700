/*
 * Checks the shell openers. XdgShellOpener refuses a path that does not exist, or an empty one,
 * without starting anything. For a real file it starts the opener program, and a failing exit is
 * reported later through the callback it was built with. SetShellOpener replaces the opener that
 * Shell() returns and hands back the one it displaced: nullptr while only the default is in place.
 * Removing the installed one makes Shell() an XdgShellOpener again.
 */
#include "platform/os/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace jw {
namespace {

// Logs each path into a vector that the test owns and that must outlive the opener, and claims
// success without opening anything.
class RecordingOpener : public ShellOpener {
 public:
  explicit RecordingOpener(std::vector<std::string>& log) : log_(log) {}
  bool Open(const std::string& path) override {
    log_.push_back(path);
    return true;
  }

 private:
  std::vector<std::string>& log_;
};

TEST(ShellOpen, MissingFileIsRefusedWithoutStartingAnything) {
  XdgShellOpener opener;
  EXPECT_FALSE(opener.Open("/nonexistent/help/JOTTERWICK.HLP"));
  EXPECT_FALSE(opener.Open(""));
}

// The opener is started and left to run; when it ends with a failure, as
// xdg-open does without a program for the file, the caller hears of it.
TEST(ShellOpen, AnOpenerThatFailsIsReported) {
  test_support::TempFolder folder;
  const std::string page = folder.File("help.html");
  test_support::WriteFileBytes(page, "<p>help</p>");
  // A script named xdg-open that exits with 3 is put first on PATH, so the opener runs it instead
  // of any installed program. PATH is put back as soon as Open returns.
  test_support::WriteFileBytes(folder.File("xdg-open"), "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(folder.File("xdg-open"), std::filesystem::perms::owner_all);
  std::mutex mutex;
  std::condition_variable told;
  std::vector<std::string> failed;
  // The report can come after Open has returned, so the callback records under the mutex and wakes
  // the waiting test.
  XdgShellOpener opener([&](const std::string& opened) {
    std::lock_guard lock(mutex);
    failed.push_back(opened);
    told.notify_all();
  });
  const std::string path = std::getenv("PATH");
  setenv("PATH", (folder.Path() + ":" + path).c_str(), 1);
  const bool started = opener.Open(page);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(started);
  std::unique_lock lock(mutex);
  // Waits up to 60 seconds for the report, then checks that it named exactly the page that was
  // opened.
  EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(60), [&] { return !failed.empty(); }));
  EXPECT_EQ(failed, std::vector<std::string>{page});
}

TEST(ShellOpen, InstalledOpenerReplacesXdgUntilRemoved) {
  std::vector<std::string> log;
  EXPECT_EQ(SetShellOpener(std::make_unique<RecordingOpener>(log)), nullptr);
  EXPECT_TRUE(Shell().Open("/tmp/a.hlp"));
  EXPECT_EQ(log, std::vector<std::string>{"/tmp/a.hlp"});
  // Passing nullptr removes the recording opener and returns it.
  EXPECT_NE(SetShellOpener(nullptr), nullptr);
  EXPECT_NE(dynamic_cast<XdgShellOpener*>(&Shell()), nullptr);
}

}  // namespace
}  // namespace jw
