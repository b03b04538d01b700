/*
 * Tests the file layer that engine tables rest on: TFileHandler over memory files and over disk
 * files, and the process-wide FileList registry that handlers of one name attach to. It checks
 * reads, writes, truncation, buffer growth, seek and lock edges, sharing and exclusivity,
 * temporary files, renames, copies and the mapping of OS errors to engine codes. Disk faults
 * (read-only paths, failing writes) are injected through OsFileFaults for the length of a
 * TScopedOsFileFaults. A memory file outlives its last close until it is deleted, so each memory
 * test ends with DeleteFile.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/support/engine_errors.h"
#include "engine/support/engine_heap.h"
#include "engine/support/file_handler.h"
#include "engine/support/file_list.h"
#include "platform/os/os_file_faults.h"
#include "tests/support/temp_folder.h"

namespace jw {
namespace {

using test_support::ReadFileBytes;
using test_support::TempFolder;

// Writes straight through std::ofstream, bypassing the engine and its registry.
void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Turns an engine error into its code and a normal return into 0; any other exception passes
// through.
EngineErrorCode CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuireEngineError& e) {
    return e.Code();
  }
  return 0;
}

// SetInMemory comes before SetName and any create or open. Handlers given the same name reach the
// same memory file.
std::unique_ptr<TFileHandler> MemoryHandler(const std::string& name) {
  auto handler = std::make_unique<TFileHandler>();
  handler->SetInMemory(true);
  handler->SetName(name);
  return handler;
}

TEST(MemoryFile, ReadAtTheEndGivesNothing) {
  auto h = MemoryHandler("mem-read-end");
  // CreateFile leaves the position at 0, so after the write it is at the end, 3.
  h->CreateFile();
  h->Write("abc", 3);
  char buffer[8];
  // With true, a short read returns the count it got, here 0; with false, it raises kErrRead.
  EXPECT_EQ(h->Read(buffer, 8, true), 0);
  EXPECT_EQ(CodeOf([&] { h->Read(buffer, 8, false); }), kErrRead);
  h->Seek(0, 0);
  EXPECT_EQ(h->Read(buffer, 8, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // An open file cannot be deleted; only after Close does DeleteFile succeed.
  EXPECT_EQ(CodeOf([&] { h->DeleteFile(); }), kErrAccessDenied);
  h->Close();
  h->DeleteFile();
}

TEST(MemoryFile, ErrorsNameTheFile) {
  auto h = MemoryHandler("mem-errors");
  h->CreateFile();
  char buffer[4];
  try {
    h->Read(buffer, 4, false);
    FAIL() << "no exception";
  } catch (const EQuireEngineError& e) {
    // The message carries the code (9217) and the handler's name.
    EXPECT_EQ(std::string(e.what()),
              "Quire Engine Error # 9217 Error reading from table 'mem-errors'");
  }
  h->Close();
  h->DeleteFile();
}

TEST(MemoryFile, ZeroLengthWriteTruncates) {
  auto h = MemoryHandler("mem-truncate");
  h->CreateFile();
  const std::vector<char> data(300, 'x');
  h->Write(data.data(), 300);
  h->Seek(100, 0);
  // A zero-length write truncates at the position: 300 bytes cut at 100 leave 100.
  h->Write(nullptr, 0);
  EXPECT_EQ(h->GetSize(), 100);
  auto* file = static_cast<TMemoryFile*>(h->File());
  // Shrinking to 100 keeps the one 4096-byte page, while truncating to 0 below frees the buffer,
  // so its capacity becomes 0.
  EXPECT_EQ(file->Capacity(), 4096);
  h->Seek(0, 0);
  h->Write(nullptr, 0);
  EXPECT_EQ(h->GetSize(), 0);
  EXPECT_EQ(file->Capacity(), 0);
  h->Close();
  h->DeleteFile();
}

TEST(MemoryFile, BufferGrowsInWholePages) {
  auto h = MemoryHandler("mem-pages");
  h->CreateFile();
  const std::vector<char> data(5000, 'y');
  h->Write(data.data(), 5000);
  // 5000 bytes need two whole pages: 8192.
  EXPECT_EQ(static_cast<TMemoryFile*>(h->File())->Capacity(), 8192);
  h->Close();
  h->DeleteFile();
}

// A file written at its end a page at a time (a result table taking rows)
// grows its buffer a number of times in the logarithm of its size, each
// copy at least twice the last, and never holds more than twice its size.
TEST(MemoryFile, AnOutgrownBufferAtLeastDoubles) {
  auto h = MemoryHandler("mem-doubling");
  h->CreateFile();
  auto* file = static_cast<TMemoryFile*>(h->File());
  const std::vector<char> page(4096, 'z');
  std::vector<int32_t> capacities;
  for (int i = 1; i <= 1000; ++i) {
    h->Write(page.data(), 4096);
    if (capacities.empty() || file->Capacity() != capacities.back()) {
      capacities.push_back(file->Capacity());
    }
    // At every step the buffer stays within twice the file's size.
    ASSERT_LE(file->Capacity(), 2 * h->GetSize());
  }
  // 1000 pages make 4,096,000 bytes. Doubling from 4096 reaches 4,194,304 (1024 pages) after 10
  // steps, so at most 11 distinct capacities.
  EXPECT_LE(capacities.size(), 11u);
  for (size_t i = 1; i < capacities.size(); ++i) EXPECT_GE(capacities[i], 2 * capacities[i - 1]);
  h->Close();
  h->DeleteFile();
}

// A heap that cannot give the doubled buffer may still give the write's
// own end: the write succeeds with the buffer grown to that.
TEST(MemoryFile, AWriteGrowsToItsOwnEndWhenTheDoublingCannotBeHad) {
  auto h = MemoryHandler("mem-exact");
  h->CreateFile();
  auto* file = static_cast<TMemoryFile*>(h->File());
  const std::vector<char> page(65536, 'a');
  h->Write(page.data(), 65536);
  // Exactly 16 pages written give a capacity of exactly 65536.
  ASSERT_EQ(file->Capacity(), 65536);
  // From here the engine heap refuses any request above 80000 bytes. The doubled 131072 is
  // refused, while the write's own end, 65536 + 4096 = 69632, fits. The previous allocator is kept
  // and restored right after.
  const EngineMallocFn saved = SetEngineMalloc(
      [](size_t size) -> void* { return size > 80000 ? nullptr : std::malloc(size); });
  EXPECT_EQ(CodeOf([&] { h->Write(page.data(), 4096); }), 0);
  SetEngineMalloc(saved);
  EXPECT_EQ(file->Capacity(), 69632);
  std::vector<char> back(69632);
  h->Seek(0, 0);
  h->Read(back.data(), 69632, false);
  // Growing to the exact size keeps every byte already written.
  EXPECT_EQ(back, std::vector<char>(69632, 'a'));
  h->Close();
  h->DeleteFile();
}

TEST(MemoryFile, GapsReadBackAsZeros) {
  auto h = MemoryHandler("mem-gap");
  h->CreateFile();
  h->Write("abcdefgh", 8);
  h->Seek(2, 0);
  // Truncating at 2 and then writing at 6 leaves bytes 2 to 5 as a gap.
  h->Write(nullptr, 0);
  h->Seek(6, 0);
  h->Write("Z", 1);
  h->Seek(0, 0);
  char buffer[7];
  ASSERT_EQ(h->Read(buffer, 7, false), 7);
  EXPECT_EQ(std::string(buffer, 7), std::string("ab\0\0\0\0Z", 7));
  h->Close();
  h->DeleteFile();
}

TEST(MemoryFile, WritesStopBelowTheLockArea) {
  auto h = MemoryHandler("mem-limit");
  h->CreateFile();
  h->Seek(kMaxFileEnd - 1, 0);
  // The two bytes would end past kMaxFileEnd; the write is refused, and the seek alone did not
  // grow the file.
  EXPECT_EQ(CodeOf([&] { h->Write("ab", 2); }), kErrWrite);
  EXPECT_EQ(h->GetSize(), 0);
  h->Close();
  h->DeleteFile();
}

// The last argument true locks and false unlocks. Bytes 10 to 19 are taken.
TEST(MemoryFile, RegionLocksRefuseOverlapAndNeedTheExactRange) {
  auto h = MemoryHandler("mem-locks");
  h->CreateFile();
  EXPECT_EQ(h->SetRegionLock(10, 10, true), OsLockResult::Taken);
  // 15 to 24 and 5 to 10 each overlap the held range, and the same range again is busy as well. 20
  // to 29 only touches it, so it is taken.
  EXPECT_EQ(h->SetRegionLock(15, 10, true), OsLockResult::Busy);
  EXPECT_EQ(h->SetRegionLock(5, 6, true), OsLockResult::Busy);
  EXPECT_EQ(h->SetRegionLock(10, 10, true), OsLockResult::Busy);
  EXPECT_EQ(h->SetRegionLock(20, 10, true), OsLockResult::Taken);
  // An unlock must name exactly the locked range: 10 to 14 fails, 10 to 19 succeeds, and a second
  // unlock of it fails.
  EXPECT_EQ(h->SetRegionLock(10, 5, false), OsLockResult::Failed);
  EXPECT_EQ(h->SetRegionLock(10, 10, false), OsLockResult::Taken);
  EXPECT_EQ(h->SetRegionLock(10, 10, false), OsLockResult::Failed);
  h->Close();
  h->DeleteFile();
}

// A seek or an unlock whose end would pass what a position holds is
// refused, in memory and on disk, and leaves the position and locks as
// they were.
TEST(FileObjects, SeeksAndUnlocksPastTheEdgesAreRefused) {
  TempFolder folder;
  auto memory = MemoryHandler("mem-edges");
  TFileHandler disk;
  disk.SetName(folder.File("edges.DAT"));
  for (TFileHandler* h : {memory.get(), &disk}) {
    SCOPED_TRACE(h->InMemory());
    h->CreateFile();
    h->Write("0123456789", 10);
    // Origin 0 counts from the start and 1 from the current position.
    EXPECT_EQ(h->Seek(4, 0), 4);
    // From position 4, INT64_MAX would overflow, -5 would fall below 0, and -1 from the start is
    // negative; all three return -1.
    EXPECT_EQ(h->Seek(INT64_MAX, 1), -1);
    EXPECT_EQ(h->Seek(-5, 1), -1);
    EXPECT_EQ(h->Seek(-1, 0), -1);
    // The position is still 4 after the refused seeks.
    EXPECT_EQ(h->Seek(0, 1), 4);
    EXPECT_EQ(h->SetRegionLock(5, 1, true), OsLockResult::Taken);
    // An unlock whose length would overflow fails, and the lock at 5 is kept, as the busy relock
    // shows.
    EXPECT_EQ(h->SetRegionLock(5, INT64_MAX, false), OsLockResult::Failed);
    EXPECT_EQ(h->SetRegionLock(5, 1, true), OsLockResult::Busy);
    EXPECT_EQ(h->SetRegionLock(5, 1, false), OsLockResult::Taken);
    h->Close();
    h->DeleteFile();
  }
}

TEST(MemoryFile, HandlesKeepTheirOwnPositions) {
  auto a = MemoryHandler("mem-positions");
  a->CreateFile();
  a->Write("0123456789", 10);
  a->Close();
  auto b = MemoryHandler("mem-positions");
  auto c = MemoryHandler("mem-positions");
  b->Open();
  c->Open();
  // Both handlers share one file object but keep separate positions, unlike disk handlers (see
  // HandlesShareOnePosition).
  EXPECT_EQ(b->File(), c->File());
  b->Seek(2, 0);
  c->Seek(7, 0);
  char x = 0;
  b->Read(&x, 1, false);
  EXPECT_EQ(x, '2');
  c->Read(&x, 1, false);
  EXPECT_EQ(x, '7');
  b->Close();
  c->Close();
  b->DeleteFile();
}

TEST(MemoryFile, HandleIdsAreTheLowestFree) {
  auto a = MemoryHandler("mem-ids");
  a->CreateFile();
  a->Close();
  auto b = MemoryHandler("mem-ids");
  auto c = MemoryHandler("mem-ids");
  auto d = MemoryHandler("mem-ids");
  b->Open();
  c->Open();
  // Ids of a memory file count from 1.
  EXPECT_EQ(b->Handle(), 1);
  EXPECT_EQ(c->Handle(), 2);
  b->Close();
  d->Open();
  // Once b closes, d may take its freed id, but never the one c still holds.
  EXPECT_NE(d->Handle(), c->Handle());
  c->Close();
  d->Close();
  d->DeleteFile();
}

TEST(FileRegistry, MemoryFileLivesUntilDeleted) {
  auto h = MemoryHandler("mem-life");
  h->CreateFile();
  h->Write("kept", 4);
  h->Close();
  EXPECT_TRUE(h->Exists());
  h->Open();
  char buffer[4];
  h->Read(buffer, 4, false);
  EXPECT_EQ(std::string(buffer, 4), "kept");
  h->Close();
  h->DeleteFile();
  EXPECT_FALSE(h->Exists());
  // Once deleted, the memory file can no longer be opened.
  EXPECT_EQ(CodeOf([&] { h->Open(); }), kErrInvalidPath);
  bool read_only = false;
  TAbstractFile* file = nullptr;
  // The registry's own calls return the negated code, -11010, where a handler raises 11010.
  EXPECT_EQ(FileList().OpenFile("mem-life", true, false, false, read_only, file), -11010);
  EXPECT_EQ(FileList().DeleteFile("mem-life", true), -11010);
  EXPECT_EQ(FileList().RenameFile("mem-life", true, "x"), -11010);
}

TEST(FileRegistry, TemporaryMemoryFileGoesAtLastClose) {
  auto h = MemoryHandler("mem-temp");
  h->SetTemporary(true);
  h->CreateFile();
  h->Close();
  // A temporary memory file is gone after its only handle closes, with no DeleteFile.
  EXPECT_FALSE(h->Exists());
}

TEST(FileRegistry, EmptyBaseNameIsRefused) {
  const int32_t before = FileList().FileCount();
  TAbstractFile* file = nullptr;
  // "/tmp/.DAT" and " .DAT" (blanks trimmed) leave no base name before the extension; neither call
  // adds an entry.
  EXPECT_EQ(FileList().CreateFile("/tmp/.DAT", false, false, file), -11010);
  EXPECT_EQ(FileList().CreateFile(" .DAT", true, false, file), -11010);
  EXPECT_EQ(FileList().FileCount(), before);
}

TEST(FileRegistry, SharingRulesWithinTheProcess) {
  TempFolder folder;
  const std::string name = folder.File("share.DAT");
  WriteAll(name, "data");
  TFileHandler a, b, c;
  a.SetName(name);
  b.SetName(name);
  c.SetName(" " + name + "\t");  // blanks around a name address the same entry
  a.Open();
  b.Open();
  // Two handlers on one disk file share the registry's file object but get distinct handles.
  EXPECT_EQ(a.File(), b.File());
  EXPECT_NE(a.Handle(), b.Handle());
  c.SetExclusive(true);
  // An exclusive open is refused while others hold the file.
  EXPECT_EQ(CodeOf([&] { c.Open(); }), kErrAccessDenied);
  a.Close();
  b.Close();
  TFileHandler d;
  d.SetName(name);
  d.SetExclusive(true);
  d.Open();
  // While d holds the file exclusively, opening, deleting and renaming it are all refused.
  EXPECT_EQ(CodeOf([&] { a.Open(); }), kErrAccessDenied);
  EXPECT_EQ(CodeOf([&] { a.DeleteFile(); }), kErrAccessDenied);
  EXPECT_EQ(CodeOf([&] { a.RenameFile(folder.File("other.DAT")); }), kErrAccessDenied);
  d.Close();
}

TEST(FileRegistry, NamesDifferingInCaseAreDifferentFiles) {
  TempFolder folder;
  WriteAll(folder.File("a.DAT"), "one");
  TFileHandler a, b;
  a.SetName(folder.File("a.DAT"));
  b.SetName(folder.File("A.DAT"));
  a.Open();
  EXPECT_TRUE(FileList().Exists(folder.File("a.DAT"), false));
  // The registry holds only the lower-case name; "A.DAT" has no file on disk, so opening it fails.
  EXPECT_FALSE(FileList().Exists(folder.File("A.DAT"), false));
  EXPECT_EQ(CodeOf([&] { b.Open(); }), kErrInvalidPath);
  a.Close();
}

TEST(FileRegistry, FailedOpenLeavesNoEntry) {
  TempFolder folder;
  const int32_t before = FileList().FileCount();
  bool read_only = false;
  TAbstractFile* file = nullptr;
  EXPECT_EQ(FileList().OpenFile(folder.File("missing.DAT"), false, false, false, read_only, file),
            -11010);
  EXPECT_EQ(FileList().CreateFile(folder.File("no/such/x.DAT"), false, false, file), -11010);
  // Neither failed call adds a registry entry.
  EXPECT_EQ(FileList().FileCount(), before);
  EXPECT_FALSE(FileList().Exists(folder.File("no/such/x.DAT"), false));
}

TEST(DiskFile, MissingFileAndFolderRaise11010WithTheName) {
  TempFolder folder;
  TFileHandler h;
  h.SetName(folder.File("missing.DAT"));
  try {
    h.Open();
    FAIL() << "no exception";
  } catch (const EQuireEngineError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Quire Engine Error # 11010 Invalid path or file name for table '" +
                  folder.File("missing.DAT") + "'");
  }
  // After the failed open the handler is closed and keeps the name it was given.
  EXPECT_FALSE(h.IsOpen());
  EXPECT_EQ(h.Name(), folder.File("missing.DAT"));
  h.SetName(folder.File("nofolder/x.DAT"));
  EXPECT_EQ(CodeOf([&] { h.CreateFile(); }), kErrInvalidPath);
}

TEST(DiskFile, HandlesShareOnePosition) {
  TempFolder folder;
  const std::string name = folder.File("pos.DAT");
  WriteAll(name, "0123456789");
  TFileHandler a, b;
  a.SetName(name);
  b.SetName(name);
  a.Open();
  b.Open();
  a.Seek(4, 0);
  char x = 0;
  // a's seek moves the position b reads from, and b's read moves it to 5 for a.
  b.Read(&x, 1, false);
  EXPECT_EQ(x, '4');
  EXPECT_EQ(a.Seek(0, 1), 5);
  EXPECT_EQ(a.GetSize(), 10);
  // GetSize leaves the shared position at 5.
  EXPECT_EQ(a.Seek(0, 1), 5);
  a.Close();
  b.Close();
}

TEST(DiskFile, WriteReadTruncateAndFlush) {
  TempFolder folder;
  const std::string name = folder.File("rw.DAT");
  TFileHandler h;
  h.SetName(name);
  h.CreateFile();
  h.Write("hello world", 11);
  // After Flush the bytes are on disk, as a plain read of the file shows.
  h.Flush();
  EXPECT_EQ(ReadFileBytes(name), "hello world");
  h.Seek(5, 0);
  h.Write(nullptr, 0);
  EXPECT_EQ(ReadFileBytes(name), "hello");
  h.Seek(0, 0);
  char buffer[16];
  EXPECT_EQ(h.Read(buffer, 16, true), 5);
  EXPECT_EQ(CodeOf([&] {
              h.Seek(0, 0);
              h.Read(buffer, 16, false);
            }),
            kErrRead);
  h.Close();
}

TEST(DiskFile, WritesNeverReachTheLockArea) {
  TempFolder folder;
  TFileHandler h;
  h.SetName(folder.File("big.DAT"));
  h.CreateFile();
  h.Seek(0x7FFEFFFF, 0);
  h.Write("a", 1);  // the last byte below the lock area
  EXPECT_EQ(CodeOf([&] { h.Write("b", 1); }), kErrWrite);
  h.Seek(0xFFFFFFFFLL, 0);
  EXPECT_EQ(CodeOf([&] { h.Write("c", 1); }), kErrWrite);
  // The first write ended at 0x7FFF0000; both refused writes, at that boundary and far past it,
  // left the size there.
  EXPECT_EQ(h.GetSize(), 0x7FFF0000);
  h.Close();
}

TEST(DiskFile, CreateWithMustBeNewLeavesAnExistingFile) {
  TempFolder folder;
  const std::string name = folder.File("new.DAT");
  WriteAll(name, "precious");
  TFileHandler h;
  h.SetName(name);
  // With must-be-new, an existing file raises kErrTableExists and is left as it was. Without it,
  // CreateFile empties the file.
  EXPECT_EQ(CodeOf([&] { h.CreateFile(true); }), kErrTableExists);
  EXPECT_EQ(ReadFileBytes(name), "precious");
  h.CreateFile();
  EXPECT_EQ(ReadFileBytes(name), "");
  h.Close();
  h.SetName(folder.File("fresh.DAT"));
  h.CreateFile(true);
  h.Close();
}

TEST(DiskFile, TemporaryFileGoesAtLastCloseCreatedOrOpened) {
  TempFolder folder;
  const std::string name = folder.File("spill.TMP");
  WriteAll(name, "x");
  TFileHandler a, b;
  a.SetName(name);
  b.SetName(name);
  a.SetTemporary(true);
  a.Open();
  b.Open();
  // Only a is temporary, yet the file stays while b is still open. It goes at b's close, the last
  // close, even though the file was opened rather than created.
  a.Close();
  EXPECT_TRUE(std::filesystem::exists(name));
  b.Close();
  EXPECT_FALSE(std::filesystem::exists(name));
  TFileHandler created;
  created.SetName(name);
  created.SetTemporary(true);
  created.CreateFile();
  created.Write("spill", 5);
  EXPECT_TRUE(std::filesystem::exists(name));
  created.Close();
  EXPECT_FALSE(std::filesystem::exists(name));
}

// Injected below the file layer, so that it holds for root as well.
TEST(DiskFile, ReadOnlyFileOpensForReadingOnly) {
  TempFolder folder;
  const std::string name = folder.File("fixed.DAT");
  WriteAll(name, "fixed");
  OsFileFaults faults;
  faults.read_only_paths = {name};
  const TScopedOsFileFaults scoped(faults);
  TFileHandler h;
  h.SetName(name);
  h.Open();
  // The fault makes the path read-only, so the open succeeds in read-only mode; writes fail and
  // reads work.
  EXPECT_TRUE(h.ReadOnly());
  EXPECT_EQ(CodeOf([&] { h.Write("more", 4); }), kErrWrite);
  char buffer[5];
  EXPECT_EQ(h.Read(buffer, 5, false), 5);
  h.Close();
  // Creating over a read-only file is refused, and its content survives.
  EXPECT_EQ(CodeOf([&] { h.CreateFile(); }), kErrAccessDenied);
  EXPECT_EQ(ReadFileBytes(name), "fixed");
}

// The read-only latch goes with the last handle: a file made writable
// since opens for writing again.
TEST(DiskFile, AFileMadeWritableOpensForWritingAgain) {
  TempFolder folder;
  const std::string name = folder.File("thawed.DAT");
  WriteAll(name, "thawed");
  TPhysicalFile file;
  file.SetName(name);
  {
    OsFileFaults faults;
    faults.read_only_paths = {name};
    const TScopedOsFileFaults scoped(faults);
    // The physical file's open returns a positive handle on success.
    const int32_t handle = file.OpenFile();
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(file.ReadOnly());
    file.CloseHandle(handle);
  }
  const int32_t handle = file.OpenFile();
  ASSERT_GT(handle, 0);
  // The read-only state went with the last handle, so the next open, made without the fault, is
  // writable.
  EXPECT_FALSE(file.ReadOnly());
  // The write goes at position 0, turning "thawed" into "Thawed".
  EXPECT_EQ(file.Write(handle, "T", 1), 1);
  file.CloseHandle(handle);
  EXPECT_EQ(ReadFileBytes(name), "Thawed");
}

TEST(DiskFile, RenameTakesTheNewNameAndNeverReplaces) {
  TempFolder folder;
  WriteAll(folder.File("a.DAT"), "A");
  WriteAll(folder.File("b.DAT"), "B");
  TFileHandler h;
  h.SetName(folder.File("a.DAT"));
  // Renaming onto an existing file fails with the generic OS code and leaves that file as it was.
  EXPECT_EQ(CodeOf([&] { h.RenameFile(folder.File("b.DAT")); }), kErrUnknownOsError);
  EXPECT_EQ(ReadFileBytes(folder.File("b.DAT")), "B");
  h.RenameFile(folder.File("c.DAT"));
  // A successful rename also changes the handler's name.
  EXPECT_EQ(h.Name(), folder.File("c.DAT"));
  EXPECT_EQ(ReadFileBytes(folder.File("c.DAT")), "A");
  h.DeleteFile();
  EXPECT_FALSE(std::filesystem::exists(folder.File("c.DAT")));
  // Deleting a second time finds no file.
  EXPECT_EQ(CodeOf([&] { h.DeleteFile(); }), kErrInvalidPath);
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Bytes that depend on their position, starting with a zero byte.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(CopyFiles, CopyOutAndInAcrossTheBufferSize) {
  TempFolder folder;
  // Sizes of 0 and 1, either side of 65536, and several times it.
  for (size_t n : {0u, 1u, 65535u, 65536u, 200000u}) {
    SCOPED_TRACE(n);
    const std::string source_name = folder.File("src.DAT");
    WriteAll(source_name, Pattern(n));
    TFileHandler source;
    source.SetName(source_name);
    source.Open();
    source.CopyToFile(folder.File("out.DAT"));
    EXPECT_EQ(ReadFileBytes(folder.File("out.DAT")), Pattern(n));
    source.Close();
    // CopyIn replaces the whole content, also a longer one.
    TFileHandler target;
    target.SetName(folder.File("target.DAT"));
    target.CreateFile();
    const std::string longer(n + 1000, 'z');
    target.Write(longer.data(), static_cast<int32_t>(longer.size()));
    // CopyFromFile replaces the whole content, even though the target held 1000 bytes more.
    target.CopyFromFile(source_name);
    target.Flush();
    EXPECT_EQ(ReadFileBytes(folder.File("target.DAT")), Pattern(n));
    target.Close();
    // false addresses the disk files by path.
    FileList().DeleteFile(folder.File("out.DAT"), false);
    FileList().DeleteFile(source_name, false);
  }
}

TEST(CopyFiles, FailedCopyOutLeavesNoTarget) {
  TempFolder folder;
  const std::string target = folder.File("out.DBK");
  TFileHandler source;
  source.SetName(folder.File("src.DAT"));
  source.CreateFile();
  const std::string data = Pattern(3 * kCopyBufferSize);
  source.Write(data.data(), static_cast<int32_t>(data.size()));
  {
    OsFileFaults faults;
    faults.fail_write_at = 2;  // the disk fills up after the first buffer
    const TScopedOsFileFaults scoped(faults);
    EXPECT_EQ(CodeOf([&] { source.CopyToFile(target); }), kErrWrite);
  }
  // The failed copy removes its partial target from disk and leaves no registry entry for it, so
  // the retry below succeeds.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(FileList().Exists(target, false));
  source.CopyToFile(target);
  EXPECT_EQ(ReadFileBytes(target), data);
  source.Close();
  // A successful registry delete returns 0.
  EXPECT_EQ(FileList().DeleteFile(target, false), 0);
}

// A copy keeps no registry entry of a disk file it opened or made: after
// the files are deleted behind the engine's back they are not there, and
// a source that was read-only at the copy and is writable now opens so.
TEST(CopyFiles, ACopyLeavesNoEntryOfItsDiskFiles) {
  TempFolder folder;
  const std::string source = folder.File("src.DAT");
  const std::string copy = folder.File("copy.DAT");
  WriteAll(source, "source");
  TFileHandler target;
  target.SetName(folder.File("target.DAT"));
  target.CreateFile();
  {
    OsFileFaults faults;
    faults.read_only_paths = {source};
    const TScopedOsFileFaults scoped(faults);
    // The source is read-only only during this copy.
    target.CopyFromFile(source);
  }
  target.CopyToFile(copy);
  target.Close();
  std::filesystem::remove(source);
  std::filesystem::remove(copy);
  // The registry knows neither path once the files are removed outside the engine.
  EXPECT_FALSE(FileList().Exists(source, false));
  EXPECT_FALSE(FileList().Exists(copy, false));
  WriteAll(source, "source");
  TFileHandler reopened;
  reopened.SetName(source);
  reopened.Open();
  // The source was read-only during the copy; it now opens writable.
  EXPECT_FALSE(reopened.ReadOnly());
  reopened.Write("S", 1);
  reopened.Close();
  EXPECT_EQ(ReadFileBytes(source), "Source");
}

TEST(CopyFiles, MemoryFileCopies) {
  auto h = MemoryHandler("mem-copy-src");
  h->CreateFile();
  h->Write("memory", 6);
  // A memory file's copy goes to a memory file of the given name.
  h->CopyToFile("mem-copy-dst");
  auto d = MemoryHandler("mem-copy-dst");
  d->Open();
  char buffer[6];
  d->Read(buffer, 6, false);
  EXPECT_EQ(std::string(buffer, 6), "memory");
  d->Close();
  d->DeleteFile();
  h->Close();
  h->DeleteFile();
}

TEST(CopyFiles, MissingSourceOrBusyTargetRaises) {
  TempFolder folder;
  TFileHandler h;
  h.SetName(folder.File("t.DAT"));
  h.CreateFile();
  // A missing source raises kErrInvalidPath; copying onto the file the handler holds open is
  // refused.
  EXPECT_EQ(CodeOf([&] { h.CopyFromFile(folder.File("none.DAT")); }), kErrInvalidPath);
  EXPECT_EQ(CodeOf([&] { h.CopyToFile(folder.File("t.DAT")); }), kErrAccessDenied);
  h.Close();
}

TEST(OsErrorMapping, EveryKindHasItsEngineCode) {
  const std::pair<OsFileError, EngineErrorCode> cases[] = {
      {OsFileError::NotFound, 11010},     {OsFileError::TooManyFiles, 11012},
      {OsFileError::AccessDenied, 11013}, {OsFileError::BadHandle, 11014},
      {OsFileError::NoMemory, 11016},     {OsFileError::NoDevice, 11023},
      {OsFileError::CrossDevice, 11025},  {OsFileError::Other, 11047},
      {OsFileError::Exists, 11047},
  };
  // Both Other and Exists map to 11047.
  for (const auto& [error, code] : cases) EXPECT_EQ(EngineCodeFromOsError(error), code);
}

// A handler with static storage that was made before the registry's first
// use closes its file at exit, after static objects made later are gone.
TEST(FileRegistryDeathTest, OutlivesAHandlerThatClosesAtExit) {
  // The threadsafe style runs the child in a fresh run of the test binary. The child creates an
  // in-memory file through a function-local static handler and exits with 0, so the test passes
  // only if teardown at exit keeps that exit code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static TFileHandler handler;
        handler.SetInMemory(true);
        handler.SetName("closed-at-exit");
        handler.CreateFile();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jw
