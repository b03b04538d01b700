/*
 * Implements a counted B+ tree over the pages of a TIndexFile. Inner pages hold, per child, its
 * first key, position and key count, so a 1-based ordinal is found by summing counts on the way
 * down, and leaves are chained both ways for walks. Reads run inside Retrying, which starts a walk
 * again from the root when a fetch reports the files changed; pages stay pinned by TPath, TPin or
 * TLeafWalk until these go out of scope. A TLeafSpot keeps a leaf, entry and ordinal with the
 * pages' version, so steps and nearby searches skip the descent while that version holds. Inserts
 * and deletes change a leaf, split, merge or rebalance upward along the path, then ApplyCountDelta
 * corrects the counts of the levels above exact_level_, the shallowest level each change already
 * left exact.
 */
#include "engine/core/btree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/support/engine_errors.h"
#include "engine/support/records_bitmap.h"

namespace jw {
namespace {

// Thrown when the cursor reports a change of the files while a walk reads a
// page; the walk starts again from the root.
struct TFilesChanged {};

// A walk that keeps meeting changes gives up rather than spin.
constexpr int32_t kMaxRestarts = 64;

// Releases the page it was given when it goes out of scope, so a page fetched outside a TPath is
// let go on every exit, raised errors included; copying is deleted so a page is released once.
class TPin {
 public:
  TPin(TIndexFile& file, TPage* page) : file_(file), page_(page) {}
  ~TPin() { file_.ReleasePage(page_); }
  TPin(const TPin&) = delete;
  TPin& operator=(const TPin&) = delete;

 private:
  TIndexFile& file_;
  TPage* page_;
};

}  // namespace

// Releases the pushed pages from last to first, so every page a walk took is let go however the
// walk ends.
TBTree::TPath::~TPath() {
  while (size_ > 0) file_.ReleasePage(pages_[--size_]);
}

// The capacity is fixed; a deeper path means looping or damaged pages. The page is released before
// raising, since it was never stored and the destructor would miss it.
void TBTree::TPath::Push(TPage* page) {
  if (size_ == pages_.size()) {
    file_.ReleasePage(page);
    RaiseEngineError(kErrIndexPagesCorrupt, file_.Name());
  }
  pages_[size_++] = page;
}

// slot_ and key_length_ are read once; every key copy and comparison in this class uses
// key_length_ bytes.
TBTree::TBTree(TIndexFile& file, TIndexCursor& cursor)
    : file_(file),
      cursor_(cursor),
      slot_(cursor.IndexSlot()),
      key_length_(file.IndexDesc(slot_).KeyLength) {}

// Runs operation until it returns, up to kMaxRestarts attempts, clearing changed_ before each. A
// TFilesChanged always restarts; an engine error restarts only when changed_ is still clear and
// ChangedUnderRead takes it for the files moving on disk. On the last attempt a TFilesChanged
// becomes kErrIndexPagesCorrupt and other errors propagate.
template <class Operation>
auto TBTree::Retrying(Operation operation) {
  for (int32_t attempt = 1;; ++attempt) {
    changed_ = false;
    try {
      return operation();
    } catch (const TFilesChanged&) {
      if (attempt == kMaxRestarts) RaiseEngineError(kErrIndexPagesCorrupt, file_.Name());
    } catch (const EQuireEngineError& e) {
      // A walk that changed nothing yet starts again from what the files hold now.
      if (changed_ || attempt == kMaxRestarts || !ChangedUnderRead(e)) throw;
    }
  }
}

// A pages-corrupt error counts as a change under the read only when the cursor also reports the
// table files changed on disk.
bool TBTree::ChangedUnderRead(const EQuireEngineError& error) {
  return error.Code() == kErrIndexPagesCorrupt && cursor_.TableFilesChangedOnDisk();
}

// The first leaf belongs to the caller; only leaves the walk fetched itself are released here.
TBTree::TLeafWalk::~TLeafWalk() {
  if (fetched_) tree_.file_.ReleasePage(leaf_);
}

// Moves to the next leaf for direction 1, else the previous; returns false at the chain's end,
// where the link is 0.
bool TBTree::TLeafWalk::Step(int direction) {
  const int32_t link = direction == 1 ? leaf_->Next() : leaf_->Previous();
  if (link == 0) return false;
  // More steps than the file's end position holds pages can only come from a loop in the links.
  if (++steps_ > tree_.file_.EndPosition() / kIndexPageSize) leaf_->RaiseCorrupt();
  TPage* sibling = tree_.Fetch(link);
  const int32_t back = direction == 1 ? sibling->Previous() : sibling->Next();
  // The sibling must be a non-empty leaf linking back to the current one; it is released before
  // raising, since nothing else holds it.
  if (!sibling->IsLeaf() || sibling->KeyCount() == 0 || back != leaf_->Position()) {
    tree_.file_.ReleasePage(sibling);
    leaf_->RaiseCorrupt();
  }
  // The old leaf is let go only after the new one passed its checks, so a raise leaves leaf_ valid
  // for the destructor.
  if (fetched_) tree_.file_.ReleasePage(leaf_);
  leaf_ = sibling;
  fetched_ = true;
  return true;
}

// A false fetch restarts the walk; a null root means an empty index, and the caller gets false
// with the path unchanged.
bool TBTree::PushRoot(TPath& path, TPagePosition reset) {
  TPage* root = nullptr;
  if (!file_.FetchRootPage(cursor_, reset, root)) throw TFilesChanged();
  if (root == nullptr) return false;
  path.Push(root);
  return true;
}

// During a change pages come from FetchPageForChange, which returns the page with no restart
// signal; otherwise a false fetch throws TFilesChanged for Retrying.
TPage* TBTree::Fetch(int32_t position) {
  if (changing_) return file_.FetchPageForChange(cursor_, position);
  TPage* page = nullptr;
  if (!file_.FetchPage(cursor_, position, false, page)) throw TFilesChanged();
  return page;
}

// Follows the parent's entry at its edit position, so callers set that position first, as
// CopyNavigationToEdit does after a navigation. The child is pushed before it is checked so the
// path releases it if the check raises.
TPage* TBTree::PushChild(TPath& path) {
  if (path.Size() >= static_cast<size_t>(kMaxTreeDepth)) path.Back()->RaiseCorrupt();
  TPage* parent = path.Back();
  TPage* child = Fetch(parent->Pointer(parent->EditPosition()));
  path.Push(child);
  // Below the root only inner pages and leaves hold keys.
  if (child->IsRoot() || child->Free() || child->KeyCount() == 0) child->RaiseCorrupt();
  child->SetParentPosition(parent->Position());
  return child;
}

// The root's TotalKeys covers the whole index; an empty index gives 0.
int64_t TBTree::KeyCount() {
  return Retrying([&]() -> int64_t {
    TPath path(file_);
    return PushRoot(path, TPagePosition::Navigation) ? path[0]->TotalKeys() : 0;
  });
}

// ---- lookups ----

bool TBTree::Find(const uint8_t* key, int32_t& record_number) {
  // Each inner page's DescendLookup sets the edit position PushChild follows; only the leaf's
  // lookup says whether the key is present, and its edit position then names the entry holding the
  // record number.
  return Retrying([&]() -> bool {
    TPath path(file_);
    if (!PushRoot(path, TPagePosition::Edit)) return false;
    TPage* page = path.Back();
    while (!page->IsLeaf()) {
      page->DescendLookup(cursor_, key);
      page = PushChild(path);
    }
    if (!page->DescendLookup(cursor_, key)) return false;
    record_number = page->Pointer(page->EditPosition());
    return true;
  });
}

int64_t TBTree::CountBounded(const uint8_t* key, bool upper) {
  // ordinal passes through every page's bound navigation and is returned as it stands at the leaf;
  // CopyNavigationToEdit makes PushChild follow the navigated entry.
  return Retrying([&]() -> int64_t {
    TPath path(file_);
    if (!PushRoot(path, TPagePosition::Navigation)) return 0;
    TPage* page = path.Back();
    int64_t ordinal = 0;
    for (;;) {
      if (upper) {
        page->NavigateUpperBound(cursor_, key, ordinal);
      } else {
        page->NavigateLowerBound(cursor_, key, ordinal);
      }
      if (page->IsLeaf()) return ordinal;
      page->CopyNavigationToEdit();
      page = PushChild(path);
    }
  });
}

int64_t TBTree::CountBelow(const uint8_t* key) {
  return CountBounded(key, false);
}

int64_t TBTree::CountNotAbove(const uint8_t* key) {
  return CountBounded(key, true);
}

// Clamps ordinal to 1..TotalKeys, so any rank outside lands on the first or last key: 0 goes to 1,
// and 12 in a 7-key index goes to 7. Returns false only for an empty index; the caller's ordinal
// is untouched.
bool TBTree::DescendToOrdinal(TPath& path, int64_t ordinal) {
  if (!PushRoot(path, TPagePosition::Edit)) return false;
  TPage* page = path.Back();
  ordinal = std::clamp<int64_t>(ordinal, 1, page->TotalKeys());
  for (;;) {
    page->DescendToOrdinal(ordinal);
    if (page->IsLeaf()) return true;
    page = PushChild(path);
  }
}

// Besides the leaf's place and record, the spot keeps the pages' version, the slot's departures
// count and the leaf pointer; SpotLeaf and KeptLeaf trust the spot only while these still match.
TLeafSpot TBTree::SpotOf(const TPage* leaf, int32_t entry, int64_t ordinal) const {
  TLeafSpot spot{&file_, slot_, file_.PagesVersion(), leaf->Position(), entry, leaf->Pointer(entry),
                 ordinal};
  spot.Leaf = leaf;
  spot.Departures = file_.PageDepartures(slot_);
  return spot;
}

bool TBTree::Select(int64_t ordinal, uint8_t* key, int32_t& record_number, TLeafSpot* spot) {
  return Retrying([&]() -> bool {
    TPath path(file_);
    // DescendToOrdinal clamps its own copy, so the unclamped ordinal is checked against the root's
    // total here: a rank outside 1..total returns false instead of the nearest key.
    if (!DescendToOrdinal(path, ordinal) || ordinal < 1 || ordinal > path[0]->TotalKeys()) {
      return false;
    }
    TPage* leaf = path.Back();
    std::memcpy(key, leaf->Key(leaf->EditPosition()), key_length_);
    record_number = leaf->Pointer(leaf->EditPosition());
    if (spot != nullptr) *spot = SpotOf(leaf, leaf->EditPosition(), ordinal);
    return true;
  });
}

// Returns the spot's leaf fetched and pinned, or null when the spot belongs to another file or
// slot, the pages' version moved on, or the entry no longer holds the spot's record. The caller
// releases a returned page; Fetch may throw TFilesChanged.
TPage* TBTree::SpotLeaf(const TLeafSpot& spot) {
  if (spot.File != &file_ || spot.Slot != slot_ || spot.Version != file_.PagesVersion()) {
    return nullptr;
  }
  TPage* leaf = Fetch(spot.Page);
  // An unchanged version keeps the page as the spot saw it; what is
  // checked here costs nothing against a walk from the root.
  if (!leaf->IsLeaf() || spot.Entry < 1 || spot.Entry > leaf->KeyCount() ||
      leaf->Pointer(spot.Entry) != spot.RecordNumber) {
    file_.ReleasePage(leaf);
    return nullptr;
  }
  return leaf;
}

// Uses the leaf pointer kept in the spot without fetching, so it also needs the departures count
// unchanged; it never throws and returns null when any check fails.
const TPage* TBTree::KeptLeaf(const TLeafSpot& spot) const {
  const TPage* leaf = spot.Leaf;
  if (leaf == nullptr || spot.File != &file_ || spot.Slot != slot_ ||
      spot.Version != file_.PagesVersion() || spot.Departures != file_.PageDepartures(slot_)) {
    return nullptr;
  }
  // What SpotLeaf checks of the page it fetches holds for the kept one too.
  if (leaf->Position() != spot.Page || !leaf->IsLeaf() || spot.Entry < 1 ||
      spot.Entry > leaf->KeyCount() || leaf->Pointer(spot.Entry) != spot.RecordNumber) {
    return nullptr;
  }
  return leaf;
}

// Copies the key and record at entry, then fills ahead with records stride entries apart in the
// step's direction, 0 once past the leaf. Example: entry 5, direction 1, stride 2, three slots in
// a 9-key leaf read entries 7 and 9, then 0 for 11.
void TBTree::TakeStep(const TPage* leaf, int32_t entry, int direction, uint8_t* key,
                      int32_t& record_number, std::span<int32_t> ahead, int32_t stride) const {
  std::memcpy(key, leaf->Key(entry), key_length_);
  record_number = leaf->Pointer(entry);
  int32_t next = entry;
  for (int32_t& number : ahead) {
    next += direction == 1 ? stride : -stride;
    number = next >= 1 && next <= leaf->KeyCount() ? leaf->Pointer(next) : 0;
  }
}

// Reads only the spot's own entry from the kept leaf; without a kept leaf it returns false and the
// key must be found another way.
bool TBTree::KeyAtSpot(const TLeafSpot& spot, uint8_t* key, int32_t& record_number) const {
  const TPage* kept = KeptLeaf(spot);
  if (kept == nullptr) return false;
  TakeStep(kept, spot.Entry, 1, key, record_number, {}, 0);
  return true;
}

bool TBTree::StepAlong(TLeafSpot& spot, int direction, uint8_t* key, int32_t& record_number,
                       std::span<int32_t> ahead, int32_t stride) {
  // A step within the kept leaf reads nothing but the leaf: nothing is
  // fetched, so nothing can push the leaf out meanwhile, and the spot stays
  // on the leaf at the pages' version it had.
  if (const TPage* kept = KeptLeaf(spot); kept != nullptr) {
    const int32_t entry = spot.Entry + (direction == 1 ? 1 : -1);
    if (entry >= 1 && entry <= kept->KeyCount()) {
      TakeStep(kept, entry, direction, key, record_number, ahead, stride);
      spot.Entry = entry;
      spot.RecordNumber = record_number;
      spot.Ordinal += direction == 1 ? 1 : -1;
      return true;
    }
  }
  // Otherwise the leaf is fetched again through the spot and, at its edge, the walk crosses to the
  // neighbour, entering at its first entry going forward or its last going back. A changed file,
  // or a corrupt error the cursor puts down to one, returns false with the spot untouched, so the
  // caller must place itself anew.
  try {
    TPage* leaf = SpotLeaf(spot);
    if (leaf == nullptr) return false;
    const TPin pin(file_, leaf);
    TLeafWalk walk(*this, leaf);
    int32_t entry = spot.Entry + (direction == 1 ? 1 : -1);
    if (entry < 1 || entry > leaf->KeyCount()) {
      if (!walk.Step(direction)) return false;
      entry = direction == 1 ? 1 : walk.Leaf()->KeyCount();
    }
    TakeStep(walk.Leaf(), entry, direction, key, record_number, ahead, stride);
    // The new spot is taken at the current version, with the ordinal moved one in the step's
    // direction.
    spot = SpotOf(walk.Leaf(), entry, spot.Ordinal + (direction == 1 ? 1 : -1));
    return true;
  } catch (const TFilesChanged&) {
    return false;
  } catch (const EQuireEngineError& e) {
    if (!ChangedUnderRead(e)) throw;
    return false;
  }
}

// After an insert shifts entries, the spot's record stands at its old entry or the one after; the
// spot is remade there with the ordinal the caller gives. The pages' version is not compared.
// Returns false if the page is no longer a live leaf, the record is at neither entry, or the files
// changed.
bool TBTree::FollowInsert(TLeafSpot& spot, int64_t ordinal) {
  if (spot.File != &file_ || spot.Slot != slot_ || spot.Entry < 1) return false;
  try {
    TPage* leaf = Fetch(spot.Page);
    const TPin pin(file_, leaf);
    if (!leaf->IsLeaf() || leaf->Free()) return false;
    // A record has one key in an index: its number names its entry.
    for (const int32_t entry : {spot.Entry, spot.Entry + 1}) {
      if (entry <= leaf->KeyCount() && leaf->Pointer(entry) == spot.RecordNumber) {
        spot = SpotOf(leaf, entry, ordinal);
        return true;
      }
    }
    return false;
  } catch (const TFilesChanged&) {
    return false;
  }
}

// Returns the 1-based ordinal of the entry holding both key and record, or 0. NavigateLowerBound
// leaves ordinal at the keys before the first not below key; each equal key adds one until the
// record matches. Example: 4 keys below and the record on the third equal key give 7.
int64_t TBTree::Locate(const uint8_t* key, int32_t record_number) {
  return Retrying([&]() -> int64_t {
    TPath path(file_);
    if (!PushRoot(path, TPagePosition::Navigation)) return 0;
    TPage* page = path.Back();
    int64_t ordinal = 0;
    while (!page->IsLeaf()) {
      page->NavigateLowerBound(cursor_, key, ordinal);
      page->CopyNavigationToEdit();
      page = PushChild(path);
    }
    page->NavigateLowerBound(cursor_, key, ordinal);
    // Equal keys run on across leaves; the walk ends at the first other key.
    int32_t position = page->NavigationPosition();
    TLeafWalk walk(*this, page);
    for (;;) {
      TPage* leaf = walk.Leaf();
      // Past a leaf's end the walk moves on and continues from entry 1; with no next leaf the
      // record is absent.
      if (position > leaf->KeyCount()) {
        if (!walk.Step(1)) return 0;
        position = 1;
        continue;
      }
      if (cursor_.CompareKeys(leaf->Key(position), key, key_length_) != 0) return 0;
      ++ordinal;
      if (leaf->Pointer(position) == record_number) return ordinal;
      ++position;
    }
  });
}

// ---- navigation and walks ----

// The leaves before hold only keys below the leaf's first key, those after
// only keys above its last: between them, the first key not below the one
// sought is on this leaf. The search gallops out from the entry it starts
// at, so that a key near the last one sought costs a few comparisons, not a
// search of the whole leaf.
int32_t TBTree::FirstNotBelowNear(const TPage& leaf, int32_t start, const uint8_t* key) const {
  // Returns 0 when the answer is not shown to be on this leaf: every key is below the one sought,
  // or entry 1 is not below it, where an earlier leaf may hold the first such key.
  const int32_t count = leaf.KeyCount();
  const auto below = [&](int32_t entry) {
    return cursor_.CompareKeys(leaf.Key(entry), key, key_length_) < 0;
  };
  // The answer lies in (low, high]: the key at low is below, that at high
  // is not.
  int32_t low = std::clamp(start, 1, count);
  int32_t high = low;
  // The step doubles until the bracket holds the change from below to not below. Example: 8 keys,
  // start 2, keys 1..6 below: high goes 3, 5, 8 with low following to 5; bisecting (5, 8] tries 6,
  // then 7, and returns 7.
  if (below(low)) {
    for (int32_t step = 1;; step *= 2) {
      if (high == count) return 0;
      high = std::min(low + step, count);
      if (!below(high)) break;
      low = high;
    }
  } else {
    for (int32_t step = 1;; step *= 2) {
      if (low == 1) return 0;
      low = std::max(high - step, 1);
      if (below(low)) break;
      high = low;
    }
  }
  while (high - low > 1) {
    const int32_t middle = low + (high - low) / 2;
    if (below(middle)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return high;
}

// Searches only the spot's leaf, from the spot's entry. Returns false when the spot is stale, the
// answer may lie off this leaf, or the files changed; Navigate then descends from the root.
// Example: spot at entry 3 with ordinal 40, answer at entry 5, gives 42.
bool TBTree::NavigateInLeaf(const uint8_t* key, TLeafSpot& spot, uint8_t* spot_key,
                            TKeyPosition& at, std::span<int32_t> ahead, int32_t stride) {
  try {
    TPage* leaf = SpotLeaf(spot);
    if (leaf == nullptr) return false;
    const TPin pin(file_, leaf);
    const int32_t entry = FirstNotBelowNear(*leaf, spot.Entry, key);
    if (entry == 0) return false;
    at.Found = cursor_.CompareKeys(leaf->Key(entry), key, key_length_) == 0;
    at.Ordinal = spot.Ordinal - spot.Entry + entry;
    std::memcpy(spot_key, leaf->Key(entry), key_length_);
    // Searches that move up the leaf by the same step each time will want
    // the records that many steps on.
    const int32_t step = entry - spot.Entry;
    int32_t next = entry;
    for (int32_t& number : ahead) {
      next += step * stride;
      number = step > 0 && next <= leaf->KeyCount() ? leaf->Pointer(next) : 0;
    }
    spot = SpotOf(leaf, entry, at.Ordinal);
    return true;
  } catch (const TFilesChanged&) {
    // The walk from the root meets the change and starts again.
    return false;
  }
}

TKeyPosition TBTree::Navigate(const uint8_t* key, bool after, TLeafSpot* spot, uint8_t* spot_key,
                              std::span<int32_t> ahead, int32_t stride) {
  // The in-leaf search runs only for after with a spot; any other case, or its failure, zeroes
  // ahead and descends. Each attempt clears the spot, so only the attempt that returns can set it.
  // An empty index gives ordinal 1 with after, 0 without.
  TKeyPosition in_leaf;
  if (spot != nullptr && after && NavigateInLeaf(key, *spot, spot_key, in_leaf, ahead, stride)) {
    return in_leaf;
  }
  std::fill(ahead.begin(), ahead.end(), 0);
  return Retrying([&]() -> TKeyPosition {
    if (spot != nullptr) *spot = TLeafSpot();
    TPath path(file_);
    if (!PushRoot(path, TPagePosition::Navigation)) return {false, after ? 1 : 0};
    TPage* page = path.Back();
    int64_t ordinal = 0;
    while (!page->IsLeaf()) {
      page->NavigateToKey(cursor_, key, after, ordinal);
      page->CopyNavigationToEdit();
      page = PushChild(path);
    }
    TLeafWalk walk(*this, page);
    TKeyPosition at;
    int32_t entry = 0;
    if (page->NavigateToKey(cursor_, key, after, ordinal)) {
      entry = page->NavigationPosition();
      at = {true, ordinal + 1};
    } else {
      // The keys of the whole index below the key, and those of this leaf.
      const int32_t position = page->NavigationPosition();
      const int32_t leaf_below = after ? position - 1 : position;
      const int64_t below = after || position == 0 ? ordinal : ordinal + 1;
      entry = position;
      bool equal = false;
      // The leaf ends below the key; the first equal key may open the next one.
      if (leaf_below == page->KeyCount() && walk.Step(1)) {
        entry = 1;
        equal = cursor_.CompareKeys(walk.Leaf()->Key(1), key, key_length_) == 0;
      }
      // Example: with after and 10 keys below, an equal first key on the next leaf gives Found and
      // 11; no equal key gives 11 unfound.
      at = {equal, equal || after ? below + 1 : below};
    }
    // With after, the key at the ordinal is the entry on the leaf the walk
    // ended on; past the leaf's last entry the index holds none.
    const TPage* leaf = walk.Leaf();
    if (spot != nullptr && after && entry <= leaf->KeyCount()) {
      std::memcpy(spot_key, leaf->Key(entry), key_length_);
      *spot = SpotOf(leaf, entry, at.Ordinal);
    }
    return at;
  });
}

// Descends as Navigate does, each page's RangeScan adding to ordinal; a match on the leaf gives
// Found and ordinal + 1. Unfound, a navigation position before the leaf's last entry, or a last
// key not below lower, gives ordinal + 1 unfound.
TKeyPosition TBTree::RangeScan(const uint8_t* lower, const uint8_t* upper, bool strict) {
  return Retrying([&]() -> TKeyPosition {
    TPath path(file_);
    if (!PushRoot(path, TPagePosition::Navigation)) return {};
    TPage* page = path.Back();
    int64_t ordinal = 0;
    while (!page->IsLeaf()) {
      page->RangeScan(cursor_, lower, upper, strict, ordinal);
      page->CopyNavigationToEdit();
      page = PushChild(path);
    }
    if (page->RangeScan(cursor_, lower, upper, strict, ordinal)) return {true, ordinal + 1};
    const int32_t position = page->NavigationPosition();
    if (position < page->KeyCount() ||
        cursor_.CompareKeys(page->Key(position), lower, key_length_) >= 0) {
      return {false, ordinal + 1};
    }
    // Every key of the leaf lies below lower; the next leaf opens with the
    // first key not below it.
    TLeafWalk walk(*this, page);
    if (!walk.Step(1)) return {false, ordinal + 1};
    const bool equal = cursor_.CompareKeys(walk.Leaf()->Key(1), lower, key_length_) == 0;
    // An equal first key on the next leaf counts as a match; then, or with strict, the result is
    // ordinal + 2.
    return {equal, equal || strict ? ordinal + 2 : ordinal + 1};
  });
}

// Returns the ordinal where WalkBitmap reports Found, or 0 for an empty index, a range end, or
// leaves running out; at follows WalkBitmap's steps from the clamped start. Example: forward from
// ordinal 0 sets at to 0, so a walk stopping after one step returns 1.
int64_t TBTree::NextInBitmap(int64_t ordinal, const TRecordsBitmap& bitmap, int direction,
                             const uint8_t* end_key) {
  return Retrying([&]() -> int64_t {
    TPath path(file_);
    if (!DescendToOrdinal(path, ordinal)) return 0;
    const bool forward = direction == 1;
    const int64_t total = path[0]->TotalKeys();
    TPage* leaf = path.Back();
    int64_t at = std::clamp<int64_t>(ordinal, 1, total);
    leaf->SetNavigationPosition(leaf->EditPosition());
    // From an edge of the index the walk starts before its first key or
    // after its last one.
    if (forward && ordinal < 1) {
      at = 0;
      leaf->SetNavigationPosition(0);
    } else if (!forward && ordinal > total) {
      at = total + 1;
      leaf->SetNavigationPosition(leaf->KeyCount() + 1);
    }
    TLeafWalk walk(*this, leaf);
    for (;;) {
      int32_t steps = 0;
      const TWalkStop stop = walk.Leaf()->WalkBitmap(cursor_, bitmap, direction, end_key, steps);
      at += forward ? steps : -steps;
      if (stop == TWalkStop::Found) return at;
      if (stop == TWalkStop::RangeEnd || !walk.Step(direction)) return 0;
      // Each further leaf is entered from its edge: position 0 going forward, one past its last
      // entry going back.
      walk.Leaf()->SetNavigationPosition(forward ? 0 : walk.Leaf()->KeyCount() + 1);
    }
  });
}

// Marks from the entry at ordinal on, leaf after leaf, while MarkBitmap reports a page end; any
// other stop, or the last leaf, ends it. An ordinal past the last key or an empty index marks
// nothing; one below 1 starts at the first key.
void TBTree::MarkRecords(int64_t ordinal, TRecordsBitmap& bitmap, const uint8_t* end_key) {
  Retrying([&] {
    TPath path(file_);
    if (!DescendToOrdinal(path, ordinal) || ordinal > path[0]->TotalKeys()) return;
    TPage* leaf = path.Back();
    leaf->SetNavigationPosition(leaf->EditPosition());
    TLeafWalk walk(*this, leaf);
    while (walk.Leaf()->MarkBitmap(cursor_, bitmap, end_key) == TWalkStop::PageEnd &&
           walk.Step(1)) {
      walk.Leaf()->SetNavigationPosition(1);
    }
  });
}

// ---- insert ----

void TBTree::Insert(const uint8_t* key, int32_t record_number) {
  InsertKey(key, record_number, false);
}

// Returns false, changing nothing, when an equal key is already present.
bool TBTree::InsertUnique(const uint8_t* key, int32_t record_number) {
  return InsertKey(key, record_number, true);
}

bool TBTree::InsertKey(const uint8_t* key, int32_t record_number, bool unique) {
  return Retrying([&]() -> bool {
    TPath path(file_);
    // An empty index gets a new root leaf holding just this entry; no counts above it need
    // correcting.
    if (!PushRoot(path, TPagePosition::Edit)) {
      const TChangeScope changing(*this);
      TPage* page = file_.NewPage(cursor_);
      path.Push(page);
      page->SetPageType(kPageRootLeaf);
      page->InsertAt(1, key, record_number, 1);
      file_.SetRoot(slot_, page->Position());
      return true;
    }
    TPage* page = path.Back();
    while (!page->IsLeaf()) {
      page->DescendInsert(cursor_, key);
      // A key below every entry goes down the first child.
      if (page->EditPosition() == 0) page->SetEditPosition(1);
      page = PushChild(path);
    }
    // DescendInsert leaves the leaf's edit position on the entry after which the key goes, 0 for
    // before every entry; InsertEntry inserts one past it.
    page->DescendInsert(cursor_, key);
    // The walk went down the children whose first keys are not above the
    // key, as a lookup does, so an equal key would stand where it stopped.
    const int32_t at = page->EditPosition();
    if (unique && at >= 1 && cursor_.CompareKeys(page->Key(at), key, key_length_) == 0) {
      return false;
    }
    // A split cascade appends at most one page per level and a new root;
    // refuse before changing anything when the file cannot take them.
    const int64_t room = static_cast<int64_t>(path.Size() + 1) * kIndexPageSize;
    // Example: a 3-page path needs room for 4 pages; the check is skipped while the slot's free
    // list is not empty.
    if (file_.FreeHead(slot_) == 0 && file_.EndPosition() + room >= kMaxEndPosition) {
      RaiseEngineError(kErrTableFull, file_.Name());
    }
    // The change scope opens only after every refusal, so a refused insert leaves the pages as
    // they were.
    const TChangeScope changing(*this);
    // The leaf entry has count 1; ApplyCountDelta then adds 1 along the path above the level the
    // insert left exact.
    InsertEntry(path, path.Size() - 1, key, 1, record_number);
    ApplyCountDelta(path, 1);
    return true;
  });
}

// Moves the edit position onto the new entry, so a split of this page adds its sibling's entry
// after it in the parent. A new first entry changes the key the ancestors hold. A page that still
// fits ends the cascade and sets exact_level_ to its level; an overflowing one is split.
void TBTree::InsertEntry(TPath& path, size_t level, const uint8_t* key, int32_t count,
                         int32_t pointer) {
  TPage* page = path[level];
  const int32_t position = page->EditPosition() + 1;
  page->InsertAt(position, key, pointer, count);
  page->SetEditPosition(position);
  if (position == 1) PropagateFirstKey(path, level);
  if (!page->Overflowing()) {
    exact_level_ = level;
    return;
  }
  Split(path, level);
}

// Writes the page's first key into the parent's entry on the path, climbing while that entry is
// its page's first. Example: parent entry 1 under grandparent entry 3: both get the key, then it
// stops.
void TBTree::PropagateFirstKey(TPath& path, size_t level) {
  std::vector<uint8_t> first(path[level]->Key(1), path[level]->Key(1) + key_length_);
  for (size_t j = level; j-- > 0;) {
    TPage* parent = path[j];
    const int32_t entry = std::max(parent->EditPosition(), 1);
    parent->ReplaceKey(entry, first.data());
    if (entry != 1) break;
  }
}

// Sets the neighbour's previous link when its_previous, else its next link; 0 means no neighbour
// and nothing is fetched.
void TBTree::RelinkNeighbour(int32_t neighbour, bool its_previous, int32_t replacement) {
  if (neighbour == 0) return;
  TPage* page = Fetch(neighbour);
  const TPin pin(file_, page);
  if (its_previous) {
    page->SetPrevious(replacement);
  } else {
    page->SetNext(replacement);
  }
  page->SetDirty(true);
}

// Moves the last half of the entries, rounded down, to the new page and links it in after page: 9
// entries keep 1..5 and move 6..9. Both take the plain leaf or inner type, so a splitting root
// becomes an ordinary page under the new root.
void TBTree::SplitPage(TPage* page, TPage* new_page) {
  const uint8_t type = page->IsLeaf() ? kPageLeaf : kPageInner;
  const int32_t count = page->KeyCount();
  const int32_t moved = count / 2;
  new_page->SetPageType(type);
  page->SetPageType(type);
  new_page->MoveEntriesFrom(*page, count - moved + 1, moved, 1);
  new_page->SetPrevious(page->Position());
  new_page->SetNext(page->Next());
  RelinkNeighbour(page->Next(), true, new_page->Position());
  page->SetNext(new_page->Position());
  new_page->SetParentPosition(page->ParentPosition());
  page->SetDirty(true);
  new_page->SetDirty(true);
  if (!page->CompressedLeaf()) return;
  // Compressed entries differ in size: balance the halves by bytes.
  while (page->UsedBytes() > kPageEntryBytes && page->KeyCount() > 1) {
    new_page->MoveEntriesFrom(*page, page->KeyCount(), 1, 1);
    if (new_page->UsedBytes() > kPageEntryBytes) page->RaiseCorrupt();
  }
  // First trailing entries move from page to new_page's front until page fits, then new_page's
  // leading entries move back until it fits; any page still over kPageEntryBytes is corrupt.
  while (new_page->UsedBytes() > kPageEntryBytes && new_page->KeyCount() > 1) {
    page->MoveEntriesFrom(*new_page, 1, 1, page->KeyCount() + 1);
    if (page->UsedBytes() > kPageEntryBytes) page->RaiseCorrupt();
  }
  if (page->UsedBytes() > kPageEntryBytes || new_page->UsedBytes() > kPageEntryBytes) {
    page->RaiseCorrupt();
  }
}

// Only the root may sit at level 0. A root split makes a new root with one entry per half, each
// with its first key, position and total, so exact_level_ is 0. Otherwise the parent's entry gets
// page's new total and the new page is inserted after it, which may split the parent in turn.
void TBTree::Split(TPath& path, size_t level) {
  TPage* page = path[level];
  const bool was_root = page->IsRoot();
  if (!was_root && level == 0) page->RaiseCorrupt();
  TPage* new_page = file_.NewPage(cursor_);
  const TPin new_pin(file_, new_page);
  SplitPage(page, new_page);
  if (was_root) {
    TPage* root = file_.NewPage(cursor_);
    const TPin root_pin(file_, root);
    root->SetPageType(kPageRoot);
    root->InsertAt(1, page->Key(1), page->Position(), static_cast<int32_t>(page->TotalKeys()));
    root->InsertAt(2, new_page->Key(1), new_page->Position(),
                   static_cast<int32_t>(new_page->TotalKeys()));
    page->SetParentPosition(root->Position());
    new_page->SetParentPosition(root->Position());
    file_.SetRoot(slot_, root->Position());
    exact_level_ = 0;
    return;
  }
  TPage* parent = path[level - 1];
  const int32_t entry = parent->EditPosition();
  if (parent->Pointer(entry) != page->Position()) parent->RaiseCorrupt();
  parent->SetCount(entry, static_cast<int32_t>(page->TotalKeys()));
  InsertEntry(path, level - 1, new_page->Key(1), static_cast<int32_t>(new_page->TotalKeys()),
              new_page->Position());
}

// ---- delete ----

bool TBTree::DescendToEntry(TPath& path, const uint8_t* key, int32_t record_number) {
  // True only when the leaf entry DescendInsert lands on holds both key and record; the path then
  // stands on it with edit positions set for DeleteEntry.
  if (!PushRoot(path, TPagePosition::Edit)) return false;
  TPage* page = path.Back();
  while (!page->IsLeaf()) {
    page->DescendLookup(cursor_, key);
    page = PushChild(path);
  }
  page->DescendInsert(cursor_, key);
  const int32_t position = page->EditPosition();
  return position >= 1 && page->Pointer(position) == record_number &&
         cursor_.CompareKeys(page->Key(position), key, key_length_) == 0;
}

void TBTree::Delete(const uint8_t* key, int32_t record_number) {
  Retrying([&] {
    // A key of its own is met by one descent; among equal keys the entry
    // may lie on an earlier leaf, and is found by its ordinal instead.
    std::optional<TPath> path(std::in_place, file_);
    if (!DescendToEntry(*path, key, record_number)) {
      // emplace releases the first path's pages before Locate and the second descent fetch their
      // own.
      path.emplace(file_);
      const int64_t ordinal = Locate(key, record_number);
      // A record Locate cannot find, or whose ordinal does not lead back to it, is raised as
      // corrupt pages.
      if (ordinal == 0) RaiseEngineError(kErrIndexPagesCorrupt, file_.Name());
      if (!DescendToOrdinal(*path, ordinal)) RaiseEngineError(kErrIndexPagesCorrupt, file_.Name());
      TPage* leaf = path->Back();
      const int32_t position = leaf->EditPosition();
      if (leaf->Pointer(position) != record_number ||
          cursor_.CompareKeys(leaf->Key(position), key, key_length_) != 0) {
        leaf->RaiseCorrupt();
      }
    }
    const TChangeScope changing(*this);
    DeleteEntry(*path, path->Size() - 1);
    ApplyCountDelta(*path, -1);
  });
}

// A removed first entry sends the new first key up, and the edit position is pulled back to the
// last entry, at least 1. Compressed leaves have no fill rule: they stay while they hold a key,
// and an empty one is unlinked, freed and removed from its parent. Other pages at half capacity or
// more end the cascade; below that the root may collapse, and others are rebalanced.
void TBTree::DeleteEntry(TPath& path, size_t level) {
  TPage* page = path[level];
  const int32_t position = page->EditPosition();
  page->RemoveAt(position);
  if (page->KeyCount() > 0 && position == 1) PropagateFirstKey(path, level);
  if (position > page->KeyCount()) page->SetEditPosition(std::max(page->KeyCount(), 1));
  if (page->CompressedLeaf()) {
    if (page->KeyCount() > 0) {
      exact_level_ = level;
      return;
    }
    if (level == 0) {
      CollapseRoot(page);
      return;
    }
    RelinkNeighbour(page->Previous(), false, page->Next());
    RelinkNeighbour(page->Next(), true, page->Previous());
    file_.FreePage(page);
    DeleteEntry(path, level - 1);
    return;
  }
  if (page->KeyCount() >= page->Capacity() / 2) {
    exact_level_ = level;
    return;
  }
  if (level == 0) {
    CollapseRoot(page);
    return;
  }
  Rebalance(path, level);
}

// An empty root leaf empties the index (root 0); an inner root with one child hands the root to
// that child, which loses its parent and sibling links. Any other root stays, however few keys it
// holds.
void TBTree::CollapseRoot(TPage* root) {
  exact_level_ = 0;
  if (root->IsLeaf()) {
    if (root->KeyCount() > 0) return;
    file_.FreePage(root);
    file_.SetRoot(slot_, 0);
    return;
  }
  if (root->KeyCount() != 1) return;
  TPage* child = Fetch(root->Pointer(1));
  const TPin pin(file_, child);
  child->SetPageType(child->IsLeaf() ? kPageRootLeaf : kPageRoot);
  child->SetParentPosition(0);
  child->SetPrevious(0);
  child->SetNext(0);
  child->SetDirty(true);
  file_.FreePage(root);
  file_.SetRoot(slot_, child->Position());
}

// Page shares with its previous sibling when it has one, else its next, which must link to it both
// ways, be of its kind and hold keys. Fewer than Capacity entries together merge page into the
// sibling and remove page's parent entry, which may cascade. Otherwise left keeps keep entries: 13
// in all keeps 7 when page is right, 6 when left.
void TBTree::Rebalance(TPath& path, size_t level) {
  TPage* page = path[level];
  TPage* parent = path[level - 1];
  const int32_t entry = parent->EditPosition();
  if (parent->Pointer(entry) != page->Position()) parent->RaiseCorrupt();
  // An only child has no sibling under its parent to share with.
  if (parent->KeyCount() < 2) {
    exact_level_ = level;
    return;
  }
  const bool with_previous = entry > 1;
  const int32_t sibling_entry = with_previous ? entry - 1 : entry + 1;
  TPage* sibling = Fetch(parent->Pointer(sibling_entry));
  const TPin pin(file_, sibling);
  const bool linked =
      with_previous
          ? sibling->Next() == page->Position() && page->Previous() == sibling->Position()
          : page->Next() == sibling->Position() && sibling->Previous() == page->Position();
  if (!linked || sibling->IsLeaf() != page->IsLeaf() || sibling->KeyCount() == 0) {
    sibling->RaiseCorrupt();
  }
  const int32_t total = page->KeyCount() + sibling->KeyCount();
  if (total < page->Capacity()) {
    if (with_previous) {
      sibling->MoveEntriesFrom(*page, 1, page->KeyCount(), sibling->KeyCount() + 1);
      parent->SetCount(sibling_entry, static_cast<int32_t>(sibling->TotalKeys()));
      sibling->SetNext(page->Next());
      RelinkNeighbour(page->Next(), true, sibling->Position());
    } else {
      sibling->MoveEntriesFrom(*page, 1, page->KeyCount(), 1);
      parent->SetCount(sibling_entry, static_cast<int32_t>(sibling->TotalKeys()));
      // Entries prepended to the next sibling change its first key, so its parent entry's key is
      // replaced too.
      parent->ReplaceKey(sibling_entry, sibling->Key(1));
      sibling->SetPrevious(page->Previous());
      RelinkNeighbour(page->Previous(), false, sibling->Position());
    }
    file_.FreePage(page);
    // The parent's edit position is put back on page's entry, which the recursive DeleteEntry
    // removes.
    parent->SetEditPosition(entry);
    DeleteEntry(path, level - 1);
    return;
  }
  TPage* left = with_previous ? sibling : page;
  TPage* right = with_previous ? page : sibling;
  const int32_t keep = with_previous ? (total + 1) / 2 : total / 2;
  if (left->KeyCount() > keep) {
    right->MoveEntriesFrom(*left, keep + 1, left->KeyCount() - keep, 1);
  } else if (left->KeyCount() < keep) {
    left->MoveEntriesFrom(*right, 1, keep - left->KeyCount(), left->KeyCount() + 1);
  }
  const int32_t left_entry = with_previous ? sibling_entry : entry;
  parent->SetCount(left_entry, static_cast<int32_t>(left->TotalKeys()));
  parent->SetCount(left_entry + 1, static_cast<int32_t>(right->TotalKeys()));
  parent->ReplaceKey(left_entry + 1, right->Key(1));
  exact_level_ = level - 1;
}

// Adds delta to the count of the entry each page above exact_level_ followed, from the root down.
// Example: a four-page path whose leaf took a key without splitting has exact_level_ 3, so levels
// 0, 1 and 2 gain 1.
void TBTree::ApplyCountDelta(TPath& path, int32_t delta) {
  for (size_t j = 0; j < exact_level_ && j < path.Size(); ++j) {
    TPage* page = path[j];
    const int32_t entry = page->EditPosition();
    page->SetCount(entry, page->Count(entry) + delta);
  }
}

}  // namespace jw
