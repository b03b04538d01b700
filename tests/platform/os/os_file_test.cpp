/*
 * Exercises the file layer through TOsFile, TOsFileView and the free functions that delete,
 * rename, probe and check files, mostly by opening one path through several descriptors in the
 * same process and checking which opens, locks and name changes each arrangement lets through.
 * Opens and name changes report an OsFileError, which the first test ties to errno codes, and
 * range locks report an OsLockResult. Every test works inside its own TempFolder. Faults below the
 * file layer are injected by building a TScopedOsFileFaults over an OsFileFaults value.
 */
#include "platform/os/os_file.h"
#include "platform/os/os_file_faults.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace jw {
namespace {

using test_support::ReadFileBytes;
using test_support::TempFolder;

// Several errno values fold into one kind, so callers can branch on the kind alone: ENOTDIR and
// ENAMETOOLONG count as NotFound, EBUSY and ETXTBSY as AccessDenied, and ENXIO as NoDevice. EIO
// and ENOSPC land in Other, and 0 maps to None.
TEST(OsFileErrors, ErrnoKinds) {
  const std::pair<int, OsFileError> cases[] = {
      {0, OsFileError::None},
      {ENOENT, OsFileError::NotFound},
      {ENOTDIR, OsFileError::NotFound},
      {ENAMETOOLONG, OsFileError::NotFound},
      {EMFILE, OsFileError::TooManyFiles},
      {ENFILE, OsFileError::TooManyFiles},
      {EACCES, OsFileError::AccessDenied},
      {EPERM, OsFileError::AccessDenied},
      {EROFS, OsFileError::AccessDenied},
      {ETXTBSY, OsFileError::AccessDenied},
      {EBUSY, OsFileError::AccessDenied},
      {EBADF, OsFileError::BadHandle},
      {ENOMEM, OsFileError::NoMemory},
      {ENODEV, OsFileError::NoDevice},
      {ENXIO, OsFileError::NoDevice},
      {EXDEV, OsFileError::CrossDevice},
      {EEXIST, OsFileError::Exists},
      {EIO, OsFileError::Other},
      {ENOSPC, OsFileError::Other},
  };
  for (const auto& [error_number, kind] : cases) {
    EXPECT_EQ(OsFileErrorFromErrno(error_number), kind) << error_number;
  }
}

TEST(OsFile, PositionedReadsAndWrites) {
  TempFolder folder;
  TOsFile file;
  ASSERT_EQ(file.Create(folder.File("a"), false), OsFileError::None);
  // Writing 3 bytes at offset 3 of an empty file grows it to 6 bytes, with 3 zero bytes ahead of
  // xyz, which the read below checks.
  EXPECT_EQ(file.WriteAt(3, "xyz", 3), 3);
  EXPECT_EQ(file.Size(), 6);
  char buffer[8] = {};
  // A read past the end returns only the bytes that exist and is not an error. Asking for 8 bytes
  // from offset 0 of the 6-byte file gives 6, and asking from offset 6 gives 0.
  EXPECT_EQ(file.ReadAt(0, buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("\0\0\0xyz", 6));
  EXPECT_EQ(file.ReadAt(6, buffer, 8), 0);
  // Truncate and Sync report plain success as a bool, unlike Open and Create, which return an
  // OsFileError.
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_TRUE(file.Sync());
  EXPECT_EQ(file.Size(), 4);
}

// A view shows another descriptor's writes at once and follows the file's
// growth once refreshed, copying only bytes below the size it last saw;
// bytes cut away under it by a process outside the locks make the copy fail
// instead of ending the process, and the view is refused until it is reset.
TEST(OsFile, ViewFollowsWritersAndFailsACopyOfBytesCutUnderIt) {
  TempFolder folder;
  const std::string path = folder.File("v");
  TOsFile file;
  ASSERT_EQ(file.Create(path, false), OsFileError::None);
  // 3 << 20 is 3145728 bytes (3 MiB), so the first refresh gives the view that length.
  const std::vector<char> filled(3 << 20, 'a');
  ASSERT_EQ(file.WriteAt(0, filled.data(), 3 << 20), 3 << 20);
  TOsFileView view;
  ASSERT_TRUE(file.RefreshView(view));
  EXPECT_EQ(view.Length(), 3 << 20);
  char bytes[4] = {};
  // A copy that straddles the end fails as a whole. Copying 4 bytes from 2 bytes before the end
  // would need 2 bytes past the length the view saw.
  EXPECT_FALSE(view.Copy((3 << 20) - 2, bytes, 4));

  // A raw descriptor outside TOsFile plays the other writer. It takes no locks, so nothing in the
  // file layer hears of its writes.
  const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "xyz", 3, 100), 3);
  // The foreign write shows without a refresh: bytes 99 to 102 read one 'a' and then xyz.
  ASSERT_TRUE(view.Copy(99, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "axyz");
  // Past twice the size the view was made for: mapped again.
  ASSERT_EQ(pwrite(other, "end", 3, 8 << 20), 3);
  // Until it is refreshed, the view keeps its 3 MiB length, so a copy at 8 MiB fails. After
  // RefreshView the same copy reaches the new bytes, and the earlier bytes at 99 still read the
  // same.
  EXPECT_FALSE(view.Copy(8 << 20, bytes, 3));
  ASSERT_TRUE(file.RefreshView(view));
  ASSERT_TRUE(view.Copy(8 << 20, bytes, 3));
  EXPECT_EQ(std::string(bytes, 3), "end");
  ASSERT_TRUE(view.Copy(99, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "axyz");

  // Shrinking the file to 4096 bytes from outside leaves the view longer than the file. A copy at
  // 1 MiB, below the old length but past the new end, fails, and the view turns refused.
  ASSERT_EQ(ftruncate(other, 4096), 0);
  EXPECT_FALSE(view.Copy(1 << 20, bytes, 4));
  EXPECT_TRUE(view.Refused());
  // A refused view stays refused: RefreshView will not remap it until Reset clears it. After the
  // reset the length is the file's new 4096 bytes.
  EXPECT_FALSE(file.RefreshView(view));
  view.Reset();
  ASSERT_TRUE(file.RefreshView(view));
  EXPECT_EQ(view.Length(), 4096);
  ASSERT_TRUE(view.Copy(99, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "axyz");
  close(other);

  // refuse_maps makes the mapping fail, so a fresh view is refused from its very first
  // RefreshView.
  OsFileFaults faults;
  faults.refuse_maps = true;
  TScopedOsFileFaults scope(faults);
  TOsFileView refused;
  EXPECT_FALSE(file.RefreshView(refused));
  EXPECT_TRUE(refused.Refused());
}

TEST(OsFile, DescriptorsAreCloseOnExec) {
  TempFolder folder;
  TOsFile file;
  ASSERT_EQ(file.Create(folder.File("a"), false), OsFileError::None);
  // The newest descriptor of the process is the file's.
  int fd = -1;
  // Every entry in /proc/self/fd is a link to what that descriptor holds. The loop keeps the last
  // one whose link names the file. The error_code form of read_symlink gives an empty path instead
  // of throwing for an entry it cannot read.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == folder.File("a")) {
      fd = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_GE(fd, 0);
  // FD_CLOEXEC being set means the descriptor is not passed on to programs that the process starts
  // with exec.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(OsFile, MissingFileAndFolder) {
  TempFolder folder;
  TOsFile file;
  // A missing parent folder also gives NotFound, both for Open and for Create.
  EXPECT_EQ(file.Open(folder.File("none"), true, false), OsFileError::NotFound);
  EXPECT_EQ(file.Open(folder.File("no/none"), true, false), OsFileError::NotFound);
  EXPECT_EQ(file.Create(folder.File("no/none"), false), OsFileError::NotFound);
  // Failed opens leave the object closed.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(OsDeleteFile(folder.File("none")), OsFileError::NotFound);
  // read_only starts out true, so the check below proves that OsFileReadOnly writes false even
  // when it reports NotFound.
  bool read_only = true;
  EXPECT_EQ(OsFileReadOnly(folder.File("none"), read_only), OsFileError::NotFound);
  EXPECT_FALSE(read_only);
}

TEST(OsFile, TooManyOpenFiles) {
  TempFolder folder;
  { std::ofstream(folder.File("a")) << "x"; }
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // The soft limit drops to 64 descriptors, so the loop of at most 100 opens runs out quickly. The
  // loop stops at the first error, which must be TooManyFiles.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::unique_ptr<TOsFile>> files;
  OsFileError error = OsFileError::None;
  for (int i = 0; i < 100 && error == OsFileError::None; ++i) {
    files.push_back(std::make_unique<TOsFile>());
    error = files.back()->Open(folder.File("a"), false, false);
  }
  // The descriptors are freed and the saved limit is put back before the check, so later tests run
  // with the old limit whatever the outcome.
  files.clear();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(error, OsFileError::TooManyFiles);
}

TEST(OsFile, ShareModesBetweenDescriptors) {
  TempFolder folder;
  const std::string name = folder.File("a");
  { std::ofstream(name) << "data"; }
  TOsFile shared1, shared2, exclusive;
  ASSERT_EQ(shared1.Open(name, true, false), OsFileError::None);
  ASSERT_EQ(shared2.Open(name, false, false), OsFileError::None);
  // While any shared opener holds the file, these are all refused with AccessDenied and the
  // contents stay as they were: exclusive opens of either mode, OsProbeFileFree, Create over the
  // file, delete and rename.
  EXPECT_EQ(exclusive.Open(name, true, true), OsFileError::AccessDenied);
  EXPECT_EQ(exclusive.Open(name, false, true), OsFileError::AccessDenied);
  EXPECT_EQ(OsProbeFileFree(name), OsFileError::AccessDenied);
  EXPECT_EQ(exclusive.Create(name, false), OsFileError::AccessDenied);
  EXPECT_EQ(OsDeleteFile(name), OsFileError::AccessDenied);
  EXPECT_EQ(OsRenameFile(name, folder.File("b")), OsFileError::AccessDenied);
  EXPECT_EQ(ReadFileBytes(name), "data");
  shared1.Close();
  shared2.Close();
  EXPECT_EQ(OsProbeFileFree(name), OsFileError::None);
  // Once both shared holders have closed, an exclusive opener gets in, and it then keeps shared
  // openers out in turn.
  ASSERT_EQ(exclusive.Open(name, true, true), OsFileError::None);
  EXPECT_EQ(shared1.Open(name, false, false), OsFileError::AccessDenied);
}

TEST(OsFile, RangeLocksConflictBetweenDescriptionsOfOneProcess) {
  TempFolder folder;
  const std::string name = folder.File("a");
  { std::ofstream(name) << ""; }
  TOsFile a, b;
  ASSERT_EQ(a.Open(name, true, false), OsFileError::None);
  ASSERT_EQ(b.Open(name, true, false), OsFileError::None);
  // a takes the byte at 0x7FFFFFFF. b is refused that byte but can lock the 0xFFFF bytes just
  // below it, 0x7FFF0000 through 0x7FFFFFFE, because they do not overlap.
  EXPECT_EQ(a.LockRange(0x7FFFFFFF, 1), OsLockResult::Taken);
  EXPECT_EQ(b.LockRange(0x7FFFFFFF, 1), OsLockResult::Busy);
  EXPECT_EQ(b.LockRange(0x7FFF0000, 0xFFFF), OsLockResult::Taken);
  EXPECT_TRUE(a.UnlockRange(0x7FFFFFFF, 1));
  EXPECT_EQ(b.LockRange(0x7FFFFFFF, 1), OsLockResult::Taken);
  // a is reopened for reading only, so its locks from here on are read locks.
  a.Close();
  EXPECT_EQ(a.Open(name, false, false), OsFileError::None);
  // A descriptor for reading takes read locks: they share, writers wait.
  EXPECT_EQ(a.LockRange(100, 1), OsLockResult::Taken);
  TOsFile c;
  ASSERT_EQ(c.Open(name, false, false), OsFileError::None);
  EXPECT_EQ(c.LockRange(100, 1), OsLockResult::Taken);
  EXPECT_EQ(b.LockRange(100, 1), OsLockResult::Busy);
  // A test takes nothing and sees every other description's lock, also
  // through a descriptor that may only read; its own locks are no obstacle.
  // It names the bytes of the lock it met.
  using Seen = std::tuple<OsLockResult, int64_t, int64_t>;
  // TestRange fills first and last only when it meets a lock. Otherwise they stay at -1, which the
  // Taken cases check.
  const auto test = [](TOsFile& file, int64_t offset, int64_t length) {
    int64_t first = -1;
    int64_t last = -1;
    const OsLockResult result = file.TestRange(offset, length, first, last);
    return Seen(result, first, last);
  };
  // c is told of b's two adjacent locks as the single span 0x7FFF0000 to 0x7FFFFFFF. b testing the
  // same span meets only its own locks and gets Taken.
  EXPECT_EQ(test(c, 0x7FFF0000, 0x10000), Seen(OsLockResult::Busy, 0x7FFF0000, 0x7FFFFFFF));
  EXPECT_EQ(test(b, 0x7FFF0000, 0x10000), Seen(OsLockResult::Taken, -1, -1));
  // Testing from 101 misses the one-byte read locks at 100. Testing 99 and 100 meets a's lock
  // there and names byte 100 as both first and last, since c's own lock on it is no obstacle.
  EXPECT_EQ(test(c, 101, 50), Seen(OsLockResult::Taken, -1, -1));
  EXPECT_EQ(test(c, 99, 2), Seen(OsLockResult::Busy, 100, 100));
  EXPECT_TRUE(b.UnlockRange(0x7FFFFFFF, 1));
  EXPECT_EQ(test(c, 0x7FFFFFFF, 1), Seen(OsLockResult::Taken, -1, -1));
  EXPECT_EQ(a.LockRange(0x7FFFFFFF, 1), OsLockResult::Taken);
  EXPECT_EQ(test(c, 0x7FFFFFFF, 1), Seen(OsLockResult::Busy, 0x7FFFFFFF, 0x7FFFFFFF));
  // A negative offset is refused outright with Failed rather than tested.
  EXPECT_EQ(std::get<0>(test(c, -1, 1)), OsLockResult::Failed);
}

TEST(OsFile, CreateMustBeNewAndRenameNeverReplaces) {
  TempFolder folder;
  { std::ofstream(folder.File("a")) << "A"; }
  { std::ofstream(folder.File("b")) << "B"; }
  TOsFile file;
  // With true as the second argument, Create refuses an existing file with Exists and leaves its
  // content alone.
  EXPECT_EQ(file.Create(folder.File("a"), true), OsFileError::Exists);
  EXPECT_EQ(ReadFileBytes(folder.File("a")), "A");
  // Renaming onto an existing name fails with Exists and keeps the target's content. Renaming to a
  // free name moves the file.
  EXPECT_EQ(OsRenameFile(folder.File("a"), folder.File("b")), OsFileError::Exists);
  EXPECT_EQ(ReadFileBytes(folder.File("b")), "B");
  EXPECT_EQ(OsRenameFile(folder.File("a"), folder.File("c")), OsFileError::None);
  EXPECT_EQ(ReadFileBytes(folder.File("c")), "A");
}

TEST(OsFile, ExclusiveOpenForReadingSharesWithNoOpenerInEitherOrder) {
  TempFolder folder;
  const std::string name = folder.File("a");
  { std::ofstream(name) << "data"; }
  TOsFile exclusive, other, third;
  // An exclusive open for reading keeps out openers of every mode, as well as Create, delete and
  // the probe. Once a shared opener of either mode holds the file, the exclusive read open is
  // refused in turn.
  ASSERT_EQ(exclusive.Open(name, false, true), OsFileError::None);
  EXPECT_EQ(other.Open(name, false, false), OsFileError::AccessDenied);
  EXPECT_EQ(other.Open(name, true, false), OsFileError::AccessDenied);
  EXPECT_EQ(other.Open(name, false, true), OsFileError::AccessDenied);
  EXPECT_EQ(other.Open(name, true, true), OsFileError::AccessDenied);
  EXPECT_EQ(other.Create(name, false), OsFileError::AccessDenied);
  EXPECT_EQ(OsDeleteFile(name), OsFileError::AccessDenied);
  EXPECT_EQ(OsProbeFileFree(name), OsFileError::AccessDenied);
  exclusive.Close();
  ASSERT_EQ(other.Open(name, false, false), OsFileError::None);
  EXPECT_EQ(exclusive.Open(name, false, true), OsFileError::AccessDenied);
  other.Close();
  ASSERT_EQ(other.Open(name, true, false), OsFileError::None);
  EXPECT_EQ(exclusive.Open(name, false, true), OsFileError::AccessDenied);
  // A refused exclusive opener leaves nothing behind that keeps others out.
  ASSERT_EQ(third.Open(name, false, false), OsFileError::None);
  EXPECT_EQ(ReadFileBytes(name), "data");
}

TEST(OsFile, RangeLocksStayClearOfTheShareByte) {
  TempFolder folder;
  const std::string name = folder.File("a");
  { std::ofstream(name) << ""; }
  TOsFile a, b;
  ASSERT_EQ(a.Open(name, true, false), OsFileError::None);
  // LockRange and UnlockRange both refuse each pair. The pairs cover a negative offset or length,
  // a zero length, ranges that touch kShareLockOffset or kExclusiveReadOffset, and ranges reaching
  // up to or past INT64_MAX.
  const std::pair<int64_t, int64_t> refused[] = {{-1, 1},
                                                 {0, 0},
                                                 {10, -5},
                                                 {kShareLockOffset - 1, 2},
                                                 {kShareLockOffset, 1},
                                                 {kExclusiveReadOffset, 1},
                                                 {0, INT64_MAX},
                                                 {INT64_MAX, 1}};
  for (const auto& [offset, length] : refused) {
    EXPECT_EQ(a.LockRange(offset, length), OsLockResult::Failed) << offset << " " << length;
    EXPECT_FALSE(a.UnlockRange(offset, length)) << offset << " " << length;
  }
  // The byte just below kShareLockOffset is still open to range locks.
  EXPECT_EQ(a.LockRange(kShareLockOffset - 1, 1), OsLockResult::Taken);
  // a still holds its share lock: another shared opener gets in, an
  // exclusive one does not.
  ASSERT_EQ(b.Open(name, true, false), OsFileError::None);
  b.Close();
  EXPECT_EQ(b.Open(name, true, true), OsFileError::AccessDenied);
}

// The read-only path, injected below the file layer so that it holds for
// root as well, whom permission bits do not stop.
TEST(OsFile, ReadOnlyAttribute) {
  TempFolder folder;
  const std::string name = folder.File("a");
  { std::ofstream(name) << "x"; }
  // read_only_paths marks this one path read-only inside the file layer, whatever its permission
  // bits say.
  OsFileFaults faults;
  faults.read_only_paths = {name};
  const TScopedOsFileFaults scoped(faults);
  bool read_only = false;
  EXPECT_EQ(OsFileReadOnly(name, read_only), OsFileError::None);
  EXPECT_TRUE(read_only);
  TOsFile file;
  // Opening for writing and Create are refused, but a read open succeeds and reports Writable as
  // false.
  EXPECT_EQ(file.Open(name, true, false), OsFileError::AccessDenied);
  EXPECT_EQ(file.Create(name, false), OsFileError::AccessDenied);
  EXPECT_EQ(file.Open(name, false, false), OsFileError::None);
  EXPECT_FALSE(file.Writable());
  file.Close();
  // A file this user may only read can still be deleted, held all the same.
  EXPECT_EQ(file.Open(name, false, true), OsFileError::None);
  // The exclusive hold is what blocks the delete, not the read-only mark: once the file is closed,
  // the same delete succeeds.
  EXPECT_EQ(OsDeleteFile(name), OsFileError::AccessDenied);
  file.Close();
  EXPECT_EQ(OsDeleteFile(name), OsFileError::None);
  EXPECT_FALSE(std::filesystem::exists(name));
}

}  // namespace
}  // namespace jw
