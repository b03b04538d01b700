/*
 * Keeps a database attached while at least one use reason holds it, with each reason below sixteen
 * recorded as one bit of a mask. The first claim looks up the database through the session named
 * by SessionName and registers the dataset with it. Dropping the last recorded reason unregisters
 * the dataset and hands the database back to its session. Opening a cursor claims the cursor
 * reason and closing it drops that reason, so an open dataset always has its database. The session
 * name starts as the owner's auto session, if there is one.
 */
#include "engine/dataset/quire_db_dataset.h"

#include "engine/dataset/dataset_texts.h"
#include "engine/dataset/quire_database.h"
#include "engine/dataset/quire_session.h"
#include "engine/dataset/session_list.h"
#include "platform/db/db_errors.h"

namespace jw {
namespace {

// A reason at or above this has no bit: claiming it can attach the database but is not recorded,
// and dropping it does nothing.
constexpr uint8_t kReasonCount = 16;

uint16_t ReasonBit(uint8_t reason) {
  // Reason 3 gives 0x0008.
  return static_cast<uint16_t>(1u << reason);
}

}  // namespace

TQuireDBDataSet::TQuireDBDataSet(TComponent* owner) : TQuireDataSet(owner) {
  if (const TQuireSession* session = TQuireSession::AutoSessionOf(owner)) {
    session_name_ = session->SessionName();
  }
}

TQuireDBDataSet::~TQuireDBDataSet() {
  try {
    Close();
  } catch (...) {
    ApplicationHandleException(this);
  }
}

void TQuireDBDataSet::SetDatabaseName(const std::string& name) {
  if (ComponentState().Contains(csLoading)) {
    database_name_ = name;
    return;
  }
  if (name == database_name_) return;
  CheckInactive();
  // A name cannot change under an attached database, even when the dataset is closed.
  if (database_ != nullptr) DatabaseError(quire_text::kDatabaseOpen, this);
  database_name_ = name;
  DataEvent(dePropertyChange, 0);
}

void TQuireDBDataSet::SetSessionName(const std::string& name) {
  if (ComponentState().Contains(csLoading)) {
    session_name_ = name;
    return;
  }
  CheckInactive();
  session_name_ = name;
  DataEvent(dePropertyChange, 0);
}

void TQuireDBDataSet::RepairParkedDatabase() {
  // A database component whose session did not exist yet when its
  // SessionName was set stayed in the default session.
  if (session_name_.empty() || database_name_.empty()) return;
  // The repair runs only when the named session exists and does not yet hold this owner's
  // database, yet the default session does.
  TQuireSession* named = Sessions()->FindSession(session_name_);
  if (named == nullptr || named->FindDatabaseForOwner(database_name_, Owner()) != nullptr) return;
  TQuireDatabase* parked = DefaultSession()->FindDatabaseForOwner(database_name_, Owner());
  if (parked != nullptr) parked->ResolveSession(true);
}

TQuireDatabase* TQuireDBDataSet::GetDatabase() {
  return Sessions()->GetSession(session_name_)->OpenDatabase(database_name_, Owner());
}

void TQuireDBDataSet::SetDatabaseInUse(uint8_t reason, bool in_use) {
  const bool known = reason < kReasonCount;
  if (in_use) {
    if (known && (reasons_ & ReasonBit(reason)) != 0) return;
    // Only the first claim attaches; a later claim, such as the prepared reason after the cursor
    // reason, only sets its bit.
    if (reasons_ == 0 && database_ == nullptr) {
      RepairParkedDatabase();
      database_ = GetDatabase();
      database_->AddDataSet(this);
    }
    if (known) reasons_ |= ReasonBit(reason);
    return;
  }
  if (!known || (reasons_ & ReasonBit(reason)) == 0) return;
  reasons_ &= static_cast<uint16_t>(~ReasonBit(reason));
  // The reference is cleared before the calls, so the dataset already counts as detached while
  // they run.
  if (reasons_ != 0 || database_ == nullptr) return;
  TQuireDatabase* database = database_;
  database_ = nullptr;
  database->RemoveDataSet(this);
  database->Session()->ReleaseDatabase(database);
}

void TQuireDBDataSet::CloseForDatabase() {
  Close();
}

// Forgets the database and every reason without releasing anything, so the next claim attaches
// afresh.
void TQuireDBDataSet::DatabaseDetached() {
  database_ = nullptr;
  reasons_ = 0;
}

void TQuireDBDataSet::OpenCursor(bool info_query) {
  // The claim comes before the base open so the database exists while the cursor opens; the close
  // drops it only after the cursor is gone.
  SetDatabaseInUse(kUseCursor, true);
  TQuireDataSet::OpenCursor(info_query);
}

void TQuireDBDataSet::CloseCursor() {
  TQuireDataSet::CloseCursor();
  SetDatabaseInUse(kUseCursor, false);
}

}  // namespace jw
