// TDirtyMark and TDirtyList: a cache object's dirty flag that, while the
// object is cached, keeps it on its cache's list of dirty objects, so that a
// write-back visits the dirty objects only, however many clean ones the
// cache holds. Every assignment of the flag goes through the mark, so no
// path that dirties or cleans an object can leave the list behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jw {

template <typename T>
class TDirtyList;

template <typename T>
class TDirtyMark {
 public:
  explicit TDirtyMark(T* object) : object_(object) {}
  TDirtyMark(const TDirtyMark&) = delete;
  TDirtyMark& operator=(const TDirtyMark&) = delete;

  operator bool() const { return dirty_; }
  TDirtyMark& operator=(bool dirty) {
    if (dirty == dirty_) return *this;
    dirty_ = dirty;
    if (list_ != nullptr) {
      if (dirty) {
        list_->Link(this);
      } else {
        list_->Unlink(this);
      }
    }
    return *this;
  }

 private:
  friend class TDirtyList<T>;

  T* object_;
  bool dirty_ = false;
  // The list of the cache that holds the object; nullptr while uncached.
  TDirtyList<T>* list_ = nullptr;
  // Where the mark stands in its list while it is on it.
  int32_t slot_ = -1;
};

// The dirty objects of one cache, in no order. An object joins the cache
// with Attach and leaves it with Detach; between the two its mark keeps its
// place on the list right. The marks stand in an array rather than a chain:
// a walk over thousands of objects spread over memory then asks for many
// of them at once instead of waiting on each for the next one's address.
template <typename T>
class TDirtyList {
 public:
  int32_t Count() const { return static_cast<int32_t>(marks_.size()); }

  void Attach(TDirtyMark<T>& mark) {
    mark.list_ = this;
    if (mark.dirty_) Link(&mark);
  }
  void Detach(TDirtyMark<T>& mark) {
    if (mark.list_ != this) return;
    if (mark.dirty_) Unlink(&mark);
    mark.list_ = nullptr;
  }
  // Visits every dirty object; the visit must leave every mark as it is.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const TDirtyMark<T>* mark : marks_) visit(mark->object_);
  }

 private:
  friend class TDirtyMark<T>;

  void Link(TDirtyMark<T>* mark) {
    mark->slot_ = static_cast<int32_t>(marks_.size());
    marks_.push_back(mark);
  }
  void Unlink(TDirtyMark<T>* mark) {
    TDirtyMark<T>* last = marks_.back();
    marks_[static_cast<size_t>(mark->slot_)] = last;
    last->slot_ = mark->slot_;
    marks_.pop_back();
    mark->slot_ = -1;
  }

  std::vector<TDirtyMark<T>*> marks_;
};

}  // namespace jw
