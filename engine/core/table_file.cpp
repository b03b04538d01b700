/*
 * Implements the file operations that a table's data, index and BLOB files share. Opening reads
 * and checks the file and closes it again on failure, and closing drops what is held in memory.
 * Reads and writes are positioned and run under the file lock, the file length is cached, and
 * region locks are retried. A write goes WriteAt, then WriteChangesAt, which tells the owner
 * (FileWriting) before WriteStored stores the bytes and updates the stamp and the length. Every
 * open, close and stored write draws a fresh content stamp from one process-wide counter.
 */
#include "engine/core/table_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/data_file.h"
#include "engine/support/scrambler.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/random.h"

namespace jw {

uint64_t TTableFile::NextContentStamp() {
  static std::atomic<uint64_t> last{0};
  // fetch_add returns the old value, so the first stamp handed out is 1 and 0 is never one.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TTableFile::Open() {
  if (IsOpen()) return;
  // A fresh stamp and a forgotten length come before opening, since copies and a length taken
  // before the open no longer describe the file.
  content_stamp_ = NextContentStamp();
  ForgetLength();
  TFileHandler::Open();
  try {
    ReadOpenedFile();
  } catch (...) {
    Close();
    throw;
  }
}

void TTableFile::Close() {
  if (!IsOpen()) return;
  // A closed file has no pending header write, so a reopened one starts with bodies_written_
  // false.
  bodies_written_ = false;
  content_stamp_ = NextContentStamp();
  ForgetLength();
  DropContents();
  TFileHandler::Close();
}

void TTableFile::CloseQuietly() noexcept {
  try {
    Close();
  } catch (const Exception&) {
  }
}

int32_t TTableFile::ReadAt(int64_t offset, uint8_t* buffer, int32_t length, bool allow_short) {
  FileLockGuard guard(*this);
  Seek(offset, 0);
  return Read(buffer, length, allow_short);
}

void TTableFile::WriteAt(int64_t offset, const uint8_t* buffer, int32_t length) {
  const TWriteBackRegion whole{offset, length, buffer};
  WriteChangesAt(offset, buffer, length, {&whole, 1});
}

void TTableFile::WriteChangesAt(int64_t offset, const uint8_t* buffer, int32_t length,
                                std::span<const TWriteBackRegion> changes) {
  owner_->FileWriting(*this, changes);
  WriteStored(offset, buffer, length);
}

int32_t TTableFile::Write(const void* buffer, int32_t length) {
  // A write that fails may have stored part of its bytes, and one at the
  // position alone gives no end: WriteStored follows the length, others
  // leave it to be asked.
  ForgetLength();
  return TFileHandler::Write(buffer, length);
}

void TTableFile::CopyFromFile(const std::string& file_name) {
  ForgetLength();
  TFileHandler::CopyFromFile(file_name);
}

int64_t TTableFile::Length() {
  if (length_ < 0) length_ = GetSize();
  return length_;
}

void TTableFile::WriteStored(int64_t offset, const uint8_t* buffer, int32_t length) {
  content_stamp_ = NextContentStamp();
  // The length is copied before writing because Write forgets it. Writing 200 bytes at 900 with a
  // known length of 1000 gives 1100, and a zero-length write at 500 (CutAt) gives 500. An unknown
  // length, or a Write that throws, leaves it unknown.
  const int64_t known = length_;
  FileLockGuard guard(*this);
  Seek(offset, 0);
  Write(buffer, length);
  if (known >= 0) length_ = length == 0 ? offset : std::max(known, offset + length);
}

void TTableFile::CutAt(int64_t offset) {
  // A zero-length write reaches the owner as a region of length 0, which means a cut, and
  // WriteStored then sets the length to offset.
  WriteAt(offset, nullptr, 0);
}

namespace {

// The scrambler's stream depends on the position alone (for any header
// size it scrambles), so the first bytes of a scrambled header are its
// first bytes scrambled on their own.
uint32_t CounterStream() {
  uint8_t stream[4] = {};
  ScrambleBuffer(stream, 4, kRecordSeed.K1, kRecordSeed.K2);
  return static_cast<uint32_t>(GetInt32(stream));
}

}  // namespace

const uint32_t TTableFile::kCounterStream = CounterStream();

void TTableFile::EnsureSize(std::vector<uint8_t>& buffer, int64_t size) {
  if (static_cast<int64_t>(buffer.size()) >= size) return;
  // Rounds up to whole chunks: size 40000 gives 2 chunks, a buffer of 65534 bytes.
  const int64_t chunks = (size + kIoBufferChunk - 1) / kIoBufferChunk;
  buffer.resize(chunks * kIoBufferChunk);
}

bool TTableFile::InReadWindow(int64_t offset) const {
  // A zero length means no read is being loaded, whatever the offset.
  if (window_length_ == 0) return false;
  return offset >= window_offset_ && offset < window_offset_ + window_length_;
}

void TTableFile::FlushIfForced(bool flush) {
  if (flush || owner_->ForceBufferFlush()) Flush();
}

namespace {
std::atomic<int32_t> g_semaphore_retries{kSemaphoreRetries};
}  // namespace

int32_t SemaphoreRetries() {
  return g_semaphore_retries.load(std::memory_order_relaxed);
}

TScopedSemaphoreRetries::TScopedSemaphoreRetries(int32_t retries)
    : previous_(g_semaphore_retries.exchange(retries)) {}

TScopedSemaphoreRetries::~TScopedSemaphoreRetries() {
  g_semaphore_retries.store(previous_);
}

bool TTableFile::LockWithRetries(int64_t offset, int64_t length, int32_t tries) {
  for (int32_t attempt = 1;; ++attempt) {
    const OsLockResult result = SetRegionLock(offset, length, true);
    // Only Busy is tried again: Taken returns true and Failed returns false at once.
    if (result != OsLockResult::Busy) return result == OsLockResult::Taken;
    // With tries of 1 or less a single attempt is made.
    if (attempt >= tries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSemaphoreRetryMs));
  }
}

bool TTableFile::LockWriterRange(int32_t tries) {
  return LockWithRetries(kLockRangeBase, kLockRangeLength, tries);
}

bool TTableFile::UnlockWriterRange() {
  return SetRegionLock(kLockRangeBase, kLockRangeLength, false) == OsLockResult::Taken;
}

int32_t TTableFile::LockReaderByte(int32_t tries) {
  for (int32_t attempt = 1;; ++attempt) {
    // r runs from 1: the byte 7FFFFFFF itself is never a reader's.
    const int32_t r = Random(kLockRangeReadBytes) + 1;
    const OsLockResult result = SetRegionLock(kLockRangeTop - r, 1, true);
    if (result == OsLockResult::Taken) return r;
    // Returns 0 for failure, which no reader byte uses; a busy byte with tries left waits, then a
    // new byte is drawn.
    if (result == OsLockResult::Failed || attempt >= tries) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSemaphoreRetryMs));
  }
}

bool TTableFile::UnlockReaderByte(int32_t r) {
  // Rejects any r that LockReaderByte could not have returned, including its failure value 0.
  if (r < 1 || r > kLockRangeReadBytes) return false;
  return SetRegionLock(kLockRangeTop - r, 1, false) == OsLockResult::Taken;
}

}  // namespace jw
