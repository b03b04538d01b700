// The repair of a table whose last write was cut off, run by the first
// cursor that opens it (see RepairInterruptedWrite in data_cursor.h).
#include "engine/core/data_cursor.h"
#include "engine/core/index_rebuild.h"
#include "platform/rtl/strings.h"

namespace jw {

void TDataCursor::RepairInterruptedWrite() {
  if (table_->ReadOnly()) Raise(kErrHeaderCorrupt);
  // The BLOB chains freed that no record named, told once the repair is
  // written and the lock given back: a repair that fails frees nothing.
  std::vector<int32_t> unreferenced;
  table_->LockForWrite();
  try {
    // The mark may be another process's write in progress at the open; only
    // a mark still there under the write lock is left by a writer that died.
    table_->Reload(true, true);
    if (table_->DataFile().WriteInterrupted()) {
      // The BLOB file first: removing a duplicate record during the index
      // rebuild frees its BLOB onto the free list.
      const std::vector<TBlobChainStart> chains = table_->DataFile().RepairRecords();
      if (table_->BlobFileInUse()) unreferenced = table_->BlobFile().RebuildFreeList(chains);
      RebuildIndexes(*this, {}, TIndexRebuildHandlers());
      table_->DataFile().WriteRepaired();
      table_->WriteBack(false, true, table_->ForceBufferFlush(), true, true);
    }
    // The open left the index file unjudged behind the mark.
    table_->IndexFile().Check();
  } catch (...) {
    // Nothing the failed repair changed may stay: the files go back to
    // what the write cut off left, mark and all, for a repair the caller
    // can choose to run.
    try {
      table_->DiscardUnwritten();
    } catch (const Exception&) {
      // The repair's own failure is the one the caller hears of.
    }
    table_->UnlockForWrite();
    throw;
  }
  table_->UnlockForWrite();
  SaveChangeCounters();
  for (const int32_t first : unreferenced) {
    ReportStatus("Unreferenced BLOB chain at block position " + IntToStr(first) + " freed");
  }
}

}  // namespace jw
