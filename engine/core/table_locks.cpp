// TDataTable's share of the work between processes: the read and write
// locks on the lock bytes of its files, record locks with their bitmaps,
// change detection through the header counters, and one table's
// transactions. Exclusive tables take no record locks and no others outside
// transactions, and read-only tables none at all.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_table.h"

namespace jw {

// ---- change detection ----

bool TDataTable::DetectChanges() {
  CheckUsable();
  // An exclusive table has no other writer (a dead one's journal was played
  // back when it opened), and a header with unwritten changes holds this
  // table's own, made under a lock that keeps every other writer out until
  // they are stored: a file's counter behind the one in memory is no other
  // process's change then.
  if (exclusive_) return false;
  bool changed = false;
  if (!journal_.Active() && data_->IsOpen() && data_->StoredMarkSet() &&
      TTableJournal::Present(journal_.Path(), data_.get())) {
    changed = RecoverDeadWrite();
  }
  const auto changed_elsewhere = [](auto& file) {
    return file.IsOpen() && !file.HeaderDirty() && file.HeaderChanged();
  };
  if (changed_elsewhere(*index_)) {
    // Whoever wrote index pages wrote the data file too.
    index_->DropPageCache(true);
    data_->ReadHeader();
    data_->DropRecordCache();
    changed = true;
  } else if (changed_elsewhere(*data_)) {
    data_->DropRecordCache();
    changed = true;
  }
  if (BlobFileInUse() && changed_elsewhere(*blob_)) {
    blob_->DropBlockCache();
    changed = true;
  }
  if (changed) {
    // Another writer's change may have moved the files' ends.
    data_->ForgetLength();
    index_->ForgetLength();
    blob_->ForgetLength();
  }
  return changed;
}

// ---- read locks ----

void TDataTable::TakeReadSlots(bool& held, uint16_t& blob_slot) {
  if (!index_->LockIndexRead()) Raise(kErrLockFailure);
  if (BlobFileInUse() && !blob_->LockBlobRead(blob_slot)) {
    index_->UnlockIndexRead();
    Raise(kErrLockFailure);
  }
  held = true;
}

bool TDataTable::TakeReadLock(bool& held, uint16_t& blob_slot) {
  TakeReadSlots(held, blob_slot);
  return DetectChanges();
}

// ---- a dead writer's journal ----

bool TDataTable::RecoverDeadWrite() {
  TTableLockState& s = lock_state_;
  if (exclusive_ || (s.WriteLock && !s.WriteRangesSkipped)) return PlayBackIfStillMarked();
  if (read_only_latch_) return AwaitWriteAsReadOnly();
  // A transaction holds the semaphore that every writer holds: the writer is gone.
  const bool semaphore = !s.LockLevelTransaction;
  bool* held = s.StatementReadLock ? &s.StatementReadLock
                                   : (s.OperationReadLock ? &s.OperationReadLock : nullptr);
  uint16_t* blob_slot = held == &s.StatementReadLock ? &s.StatementBlobSlot : &s.OperationBlobSlot;
  if (semaphore && held == nullptr) {
    // The slot waits while a live writer holds the writers' range; a writer
    // still there after the retries is alive, and its unit is none of ours.
    if (!index_->LockIndexRead()) return false;
    const bool marked = data_->StoredMarkSet();
    if (!index_->UnlockIndexRead()) Raise(kErrUnlock);
    if (!marked) return false;
  }
  // The writers' range covers this table's own slot, which the tables of
  // this process share with it: the slot goes first.
  if (held != nullptr) ReleaseReadLock(*held, *blob_slot);
  bool played = false;
  try {
    if (semaphore && !data_->LockWriteSemaphore()) Raise(kErrLockFailure);
    const bool blob = BlobFileInUse();
    const bool index_taken = index_->LockIndexWrite();
    const bool blob_taken = index_taken && (!blob || blob_->LockBlobWrite());
    if (!blob_taken) {
      if (index_taken) index_->UnlockIndexWrite();
      if (semaphore) data_->UnlockWriteSemaphore();
      Raise(kErrLockFailure);
    }
    try {
      played = PlayBackIfStillMarked();
    } catch (...) {
      if (blob) blob_->UnlockBlobWrite();
      index_->UnlockIndexWrite();
      if (semaphore) data_->UnlockWriteSemaphore();
      throw;
    }
    bool released = !blob || blob_->UnlockBlobWrite();
    if (!index_->UnlockIndexWrite()) released = false;
    if (semaphore && !data_->UnlockWriteSemaphore()) released = false;
    if (!released) Raise(kErrUnlock);
  } catch (...) {
    if (held != nullptr) {
      try {
        TakeReadSlots(*held, *blob_slot);
      } catch (const EQuireEngineError&) {
        // The first failure is the one the caller hears of.
      }
    }
    throw;
  }
  if (held != nullptr) TakeReadSlots(*held, *blob_slot);
  return played;
}

bool TDataTable::AwaitWriteAsReadOnly() {
  for (int32_t tries = 0;; ++tries) {
    const std::optional<uint64_t> unit = data_->StoredMarkSet()
                                             ? TTableJournal::UnitSalt(journal_.Path(), data_.get())
                                             : std::nullopt;
    if (!unit) {
      // The write is over: what the open or the caches took of its files
      // goes. A header read with the mark again is the next unit's.
      Reload(true, true);
      if (!data_->WriteInterrupted() || !TTableJournal::Present(journal_.Path(), data_.get()))
        return true;
    } else if (!data_->WriteSemaphoreHeld() && data_->StoredMarkSet() &&
               TTableJournal::UnitSalt(journal_.Path(), data_.get()) == unit) {
      // Every writer holds the semaphore while its mark is set, and each
      // unit has a salt of its own: a unit found on both sides of a look
      // that found the semaphore free has no writer.
      try {
        Raise(kErrAccessDenied);
      } catch (EQuireEngineError& e) {
        const std::string reason =
            "a write cut off awaits an opener that may write the table to undo it";
        e.AddError(kErrAccessDenied, reason);
        e.SetMessage(e.Message() + ": " + reason);
        throw;
      }
    }
    if (tries >= SemaphoreRetries()) Raise(kErrLockFailure);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSemaphoreRetryMs));
  }
}

bool TDataTable::PlayBackIfStillMarked() {
  data_->ReadHeader();
  const bool played = data_->WriteInterrupted() &&
                      TTableJournal::Present(journal_.Path(), data_.get()) &&
                      TTableJournal::PlayBack(journal_.Path(), JournalFiles());
  Reload(true, true);
  data_->ForgetWriteMark();
  return played;
}

void TDataTable::UndoFailedWrite() {
  journal_.Abandon();
  try {
    TTableJournal::PlayBack(journal_.Path(), JournalFiles(), true);
    Reload(true, true);
    data_->ForgetWriteMark();
  } catch (const Exception&) {
    // The files stay torn under their mark and journal, for the next opener.
    unusable_ = true;
  }
}

void TDataTable::CheckUsable() const {
  if (unusable_) Raise(kErrHeaderCorrupt);
}

void TDataTable::ReleaseReadLock(bool& held, uint16_t& blob_slot) {
  bool released = true;
  if (blob_slot != 0 && !blob_->UnlockBlobRead(blob_slot)) released = false;
  blob_slot = 0;
  if (!index_->UnlockIndexRead()) released = false;
  held = false;
  if (!released) Raise(kErrUnlock);
}

bool TDataTable::LockForRead() {
  TTableLockState& s = lock_state_;
  if (s.StatementReadLock || s.OperationReadLock || s.WriteLock || s.LockLevelTransaction ||
      exclusive_ || read_only_latch_) {
    return false;
  }
  return TakeReadLock(s.OperationReadLock, s.OperationBlobSlot);
}

void TDataTable::UnlockForRead() {
  TTableLockState& s = lock_state_;
  if (!s.OperationReadLock || exclusive_ || read_only_latch_) return;
  ReleaseReadLock(s.OperationReadLock, s.OperationBlobSlot);
}

bool TDataTable::LockForStatement() {
  TTableLockState& s = lock_state_;
  if (s.StatementReadLock || s.OperationReadLock || s.WriteLock || s.LockLevelTransaction ||
      exclusive_ || read_only_latch_) {
    return false;
  }
  return TakeReadLock(s.StatementReadLock, s.StatementBlobSlot);
}

void TDataTable::UnlockForStatement() {
  TTableLockState& s = lock_state_;
  if (!s.StatementReadLock || exclusive_ || read_only_latch_) return;
  ReleaseReadLock(s.StatementReadLock, s.StatementBlobSlot);
}

// ---- write lock ----

bool TDataTable::LockForWrite() {
  CheckUsable();
  TTableLockState& s = lock_state_;
  // A write lock held without the ranges takes them now.
  if ((s.WriteLock && !s.WriteRangesSkipped) || exclusive_ || read_only_latch_) return false;
  // A transaction holds the semaphore already.
  const bool semaphore = !s.LockLevelTransaction;
  if (semaphore && !data_->LockWriteSemaphore()) Raise(kErrLockFailure);
  const bool blob = BlobFileInUse();
  const bool index_taken = index_->LockIndexWrite();
  if (!index_taken || (blob && !blob_->LockBlobWrite())) {
    if (index_taken) index_->UnlockIndexWrite();
    if (semaphore) data_->UnlockWriteSemaphore();
    Raise(kErrLockFailure);
  }
  s.WriteLock = true;
  s.WriteRangesSkipped = false;
  return semaphore ? DetectChanges() : false;
}

bool TDataTable::LockForRecordWrite() {
  TTableLockState& s = lock_state_;
  if (!transaction_ || !s.LockLevelTransaction || s.WriteLock || exclusive_ || read_only_latch_) {
    return LockForWrite();
  }
  s.WriteLock = true;
  s.WriteRangesSkipped = true;
  return false;
}

void TDataTable::UnlockForWrite() {
  TTableLockState& s = lock_state_;
  if (!s.WriteLock || s.WriteLockKept || exclusive_ || read_only_latch_) return;
  if (s.WriteRangesSkipped) {
    s.WriteLock = false;
    s.WriteRangesSkipped = false;
    return;
  }
  SettleCoveredRecords(true);
  bool released = true;
  if (BlobFileInUse() && !blob_->UnlockBlobWrite()) released = false;
  if (!index_->UnlockIndexWrite()) released = false;
  if (!s.LockLevelTransaction && !data_->UnlockWriteSemaphore()) released = false;
  s.WriteLock = false;
  if (!released) Raise(kErrLockFailure);
}

void TDataTable::KeepWriteLock() {
  TTableLockState& s = lock_state_;
  if (!s.LockLevelTransaction || s.WriteLockKept || exclusive_ || read_only_latch_) return;
  // Nothing reaches the files before the commit, so no reader of another
  // process can see a change half made; the range keeps them out only
  // while the run lasts.
  LockForWrite();
  s.WriteLockKept = true;
}

void TDataTable::ReleaseKeptWriteLock() {
  TTableLockState& s = lock_state_;
  if (!s.WriteLockKept) return;
  s.WriteLockKept = false;
  UnlockForWrite();
}

// ---- record locks ----

void TDataTable::GrowBitmaps(int32_t number) {
  const int32_t records = data_->IsOpen() ? data_->RecordCount() + 1 : 0;
  const int32_t count = std::max({held_.BitCount(), records, std::min(number, kMaxRecordCount)});
  held_.SetRecordCount(count);
  cursor_locked_.SetRecordCount(count);
  deferred_.SetRecordCount(count);
  covered_.SetRecordCount(count);
}

// An exclusive table takes no record locks, inside a transaction neither:
// no other process has it open to be kept from its records, and within
// this process the cursors' own marks keep them apart.
bool TDataTable::LockRecord(int32_t number) {
  if (exclusive_ || read_only_latch_) return false;
  // No record has such a number, and the bitmaps must not grow to it.
  if (number <= 0 || number > kMaxRecordCount) Raise(kErrRecordInUse);
  GrowBitmaps(number);
  if (transaction_ && (held_.IsSet(number) || covered_.IsSet(number))) {
    // Deleted and taken again in one transaction: the byte is still held,
    // and the unlock the delete put off must not release it at the end.
    if (cursor_locked_.IsSet(number)) Raise(kErrRecordInUse);
    deferred_.ClearBit(number);
    return false;
  }
  // The byte is tried under a reader's slot, unless a lock held already
  // keeps the writers' ranges out as one does: a writer that holds the
  // ranges keeps the records it changes by them alone
  // (CoverRecordsForTransaction), and must find every byte taken elsewhere
  // once it has them. Held on after the try, the slot would stand in the
  // way of this table's own write lock.
  TTableLockState& s = lock_state_;
  const bool slot =
      !s.StatementReadLock && !s.OperationReadLock && !s.WriteLock && !s.LockLevelTransaction;
  const bool check = !StrictChangeDetection();
  const int32_t retries = directory_ != nullptr ? directory_->LockRetryCount() : 0;
  const int32_t wait_ms = directory_ != nullptr ? directory_->LockWaitTimeMs() : 0;
  bool changed = false;
  for (int32_t failures = 0;;) {
    if (slot) {
      TakeReadSlots(s.OperationReadLock, s.OperationBlobSlot);
      try {
        // The first try's slot serves the change check too.
        if (check && failures == 0) changed = DetectChanges();
      } catch (...) {
        ReleaseReadLock(s.OperationReadLock, s.OperationBlobSlot);
        throw;
      }
    }
    const OsLockResult result = data_->LockRecordByte(number);
    if (slot) {
      try {
        ReleaseReadLock(s.OperationReadLock, s.OperationBlobSlot);
      } catch (...) {
        if (result == OsLockResult::Taken) data_->UnlockRecordByte(number);
        throw;
      }
    }
    if (result == OsLockResult::Taken) break;
    if (result == OsLockResult::Failed || ++failures > retries) Raise(kErrRecordInUse);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  held_.SetBit(number);
  deferred_.ClearBit(number);
  return changed;
}

void TDataTable::UnlockRecord(int32_t number) {
  if (exclusive_ || read_only_latch_) return;
  if (number <= 0 || number > kMaxRecordCount) Raise(kErrUnlock);
  GrowBitmaps(number);
  if (transaction_) {
    deferred_.SetBit(number);
    return;
  }
  if (!held_.IsSet(number) || !data_->UnlockRecordByte(number)) Raise(kErrUnlock);
  held_.ClearBit(number);
  deferred_.ClearBit(number);
}

void TDataTable::LockRecordsForTransaction(const std::vector<int32_t>& numbers) {
  if (!transaction_ || exclusive_ || read_only_latch_ || numbers.empty()) return;
  for (const int32_t n : numbers) {
    if (n <= 0 || n > kMaxRecordCount) Raise(kErrRecordInUse);
  }
  GrowBitmaps(numbers.back());
  std::vector<int32_t> wanted;
  for (const int32_t n : numbers) {
    if (!held_.IsSet(n) && !covered_.IsSet(n)) wanted.push_back(n);
  }
  for (size_t begin = 0; begin < wanted.size(); begin += kRecordLockSpan) {
    const size_t end = std::min(begin + kRecordLockSpan, wanted.size());
    const std::vector<int32_t> span(wanted.begin() + static_cast<ptrdiff_t>(begin),
                                    wanted.begin() + static_cast<ptrdiff_t>(end));
    const bool taken = data_->LockRecordBytes(span) == OsLockResult::Taken;
    for (const int32_t n : span) {
      // A busy record is waited for as LockRecord waits.
      if (taken) {
        held_.SetBit(n);
      } else {
        LockRecord(n);
      }
      deferred_.SetBit(n);
    }
  }
}

bool TDataTable::CoverRecordsForTransaction(const std::vector<int32_t>& numbers) {
  if (exclusive_ || read_only_latch_ || numbers.empty()) return true;
  const TTableLockState& s = lock_state_;
  if (!transaction_ || !s.LockLevelTransaction || !s.WriteLockKept || s.WriteRangesSkipped) {
    return false;
  }
  for (const int32_t n : numbers) {
    if (n <= 0 || n > kMaxRecordCount) return false;
  }
  GrowBitmaps(numbers.back());
  std::vector<int32_t> wanted;
  for (const int32_t n : numbers) {
    if (!held_.IsSet(n) && !covered_.IsSet(n)) wanted.push_back(n);
  }
  if (data_->ProbeRecordBytes(wanted) != OsLockResult::Taken) return false;
  for (const int32_t n : wanted) {
    covered_.SetBit(n);
    deferred_.SetBit(n);
  }
  any_covered_ = any_covered_ || !wanted.empty();
  return true;
}

void TDataTable::SettleCoveredRecords(bool changes_pending) {
  if (!any_covered_) return;
  std::vector<int32_t> kept;
  int32_t position = 0;
  int32_t sequence = 0;
  while (covered_.FindNextSet(position, 1, sequence)) {
    if (changes_pending || !deferred_.IsSet(position)) kept.push_back(position);
  }
  // Nobody else could take one of them while the ranges were held.
  if (!kept.empty() && data_->LockRecordBytes(kept) != OsLockResult::Taken) Raise(kErrLockFailure);
  for (const int32_t n : kept) held_.SetBit(n);
  position = 0;
  sequence = 0;
  while (covered_.FindNextSet(position, 1, sequence)) {
    if (!held_.IsSet(position)) deferred_.ClearBit(position);
  }
  covered_.ClearAll();
  any_covered_ = false;
}

void TDataTable::UnlockAllRecords(bool deferred_only) {
  GrowBitmaps(0);
  std::vector<int32_t> numbers;
  int32_t position = 0;
  int32_t sequence = 0;
  while (held_.FindNextSet(position, 1, sequence)) {
    if (deferred_only && !deferred_.IsSet(position)) continue;
    numbers.push_back(position);
  }
  for (const int32_t n : numbers) {
    held_.ClearBit(n);
    deferred_.ClearBit(n);
  }
  // Together, so that the system walks this table's locks once rather
  // than once a record; the rest are released when one fails.
  if (!data_->UnlockRecordBytes(numbers)) Raise(kErrUnlock);
}

void TDataTable::MarkCursorLock(int32_t number) {
  GrowBitmaps(number);
  cursor_locked_.SetBit(number);
}

void TDataTable::ClearCursorLock(int32_t number) {
  cursor_locked_.ClearBit(number);
}

// ---- transactions ----

void TDataTable::StartTransaction() {
  if (read_only_latch_ || transaction_) return;
  CheckUsable();
  if (exclusive_) WriteBack(false, false, false, false, false);
  if (!data_->LockWriteSemaphore()) Raise(kErrLockFailure);
  transaction_ = true;
  lock_state_.LockLevelTransaction = true;
  if (exclusive_) return;
  try {
    DetectChanges();
  } catch (...) {
    transaction_ = false;
    lock_state_.LockLevelTransaction = false;
    data_->UnlockWriteSemaphore();
    throw;
  }
}

void TDataTable::EndLockLevelTransaction() {
  bool released = true;
  // A kept write lock ends with the transaction, before its semaphore.
  try {
    ReleaseKeptWriteLock();
  } catch (const EQuireEngineError&) {
    released = false;
  }
  if (!data_->UnlockWriteSemaphore()) released = false;
  lock_state_.LockLevelTransaction = false;
  UnlockAllRecords(true);
  if (!released) Raise(kErrLockFailure);
}

void TDataTable::Rollback() {
  if (!transaction_) return;
  transaction_ = false;
  try {
    Reload(true, true);
    SettleCoveredRecords(false);
  } catch (...) {
    // The semaphore must not outlive the transaction.
    EndLockLevelTransaction();
    throw;
  }
  EndLockLevelTransaction();
}

void TDataTable::Commit(bool final) {
  if (!transaction_) return;
  transaction_ = false;
  // The commit ends a run of changes: its write-back takes over the write
  // lock the run kept, and lets it go with its own.
  lock_state_.WriteLockKept = false;
  try {
    LockForWrite();
    try {
      committing_ = true;
      WriteBack(final, false, true, false, false);
      committing_ = false;
      // The changes are in the files: the covered records need no bytes
      // once the ranges go, unless a cursor locks one.
      SettleCoveredRecords(false);
    } catch (...) {
      committing_ = false;
      UnlockForWrite();
      throw;
    }
    UnlockForWrite();
  } catch (...) {
    // What the failed commit left in the caches stays the transaction's,
    // to be rolled back; the semaphore is still held for it.
    transaction_ = true;
    throw;
  }
  if (final) {
    EndLockLevelTransaction();
    return;
  }
  // An interim commit: the unlocks put off so far happen now, and the
  // transaction goes on with its semaphore.
  lock_state_.LockLevelTransaction = false;
  try {
    UnlockAllRecords(true);
  } catch (...) {
    lock_state_.LockLevelTransaction = true;
    transaction_ = true;
    throw;
  }
  lock_state_.LockLevelTransaction = true;
  transaction_ = true;
}

}  // namespace jw
