/*
 * Keeps a region as a list of horizontal bands sorted top to bottom, each holding sorted,
 * disjoint, half-open x spans, with a bounding box kept alongside. Set operations sweep the
 * combined band edges and, within each strip, the combined span edges, merging neighbours that
 * touch so the form stays compact. AddRect appends cheaply when a rectangle lies below the last
 * band or to the right of it on the same rows, and otherwise falls back to a union. Rects turns
 * the bands into rectangles for Qt and for a little-endian byte form with a 32-byte header, which
 * FromRegionData reads back with checks on each size and rectangle.
 */
#include "platform/gui/region.h"

#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace jw {

namespace {

constexpr int32_t kHeaderSize = 32;
constexpr int32_t kTypeRectangles = 1;
constexpr int32_t kRectSize = 16;

// Writes low byte first whatever the host byte order; GetInt32 reads in the same order.
void PutInt32(std::string& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int32_t GetInt32(const std::string& in, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

using Spans = std::vector<std::pair<int, int>>;

// The spans where keep(in a, in b) holds, by a sweep over both span lists.
template <class Op>
Spans CombineSpans(const Spans& a, const Spans& b, Op keep) {
  // Sweep example, intersecting {0,10} with {5,15}: the edges are 0,5,10,15. [0,5) is in a only,
  // [5,10) is in both and kept, and [10,15) is in b only, giving {5,10}.
  std::vector<int> xs;
  for (const auto& s : a) xs.insert(xs.end(), {s.first, s.second});
  for (const auto& s : b) xs.insert(xs.end(), {s.first, s.second});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Spans out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const int x0 = xs[i], x1 = xs[i + 1];
    while (ia < a.size() && a[ia].second <= x0) ++ia;
    while (ib < b.size() && b[ib].second <= x0) ++ib;
    // The indexes only move forward because the lists and the edges are sorted. A span covers the
    // strip when it starts at or before x0 and has not ended by x0.
    const bool in_a = ia < a.size() && a[ia].first <= x0;
    const bool in_b = ib < b.size() && b[ib].first <= x0;
    if (!keep(in_a, in_b)) continue;
    // A strip that starts where the last kept one ended joins it, so the result has no touching
    // spans.
    if (!out.empty() && out.back().second == x0) {
      out.back().second = x1;
    } else {
      out.emplace_back(x0, x1);
    }
  }
  return out;
}

}  // namespace

TRegion::TRegion(const TRect& rect) {
  AddRect(rect);
}

bool TRegion::IsEmpty() const {
  return bands_.empty();
}

// Top and bottom come from the first and last band because the bands are sorted. Left and right
// need every band; each band's spans are sorted, so its ends are the front and back spans.
void TRegion::ComputeBox() {
  if (bands_.empty()) {
    box_ = {};
    return;
  }
  box_ = {bands_.front().spans.front().first, bands_.front().top,
          bands_.front().spans.back().second, bands_.back().bottom};
  for (const Band& band : bands_) {
    box_.Left = std::min(box_.Left, band.spans.front().first);
    box_.Right = std::max(box_.Right, band.spans.back().second);
  }
}

bool TRegion::Contains(int x, int y) const {
  // Bands are half-open [top, bottom): upper_bound finds the first band ending below y, and y must
  // also reach that band's top. Spans are searched the same way, so a point on a right or bottom
  // edge is outside.
  auto band = std::upper_bound(bands_.begin(), bands_.end(), y,
                               [](int v, const Band& b) { return v < b.bottom; });
  if (band == bands_.end() || y < band->top) return false;
  auto span = std::upper_bound(band->spans.begin(), band->spans.end(), x,
                               [](int v, const std::pair<int, int>& s) { return v < s.second; });
  return span != band->spans.end() && x >= span->first;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> rects;
  size_t i = 0;
  while (i < bands_.size()) {
    // Touching bands with the same spans are one band.
    size_t j = i + 1;
    // AddRect may stack touching bands with equal spans without merging them, so they are joined
    // here. For example, adding (0,0,5,5) and then (0,5,5,10) gives one rect (0,0,5,10).
    while (j < bands_.size() && bands_[j].top == bands_[j - 1].bottom &&
           bands_[j].spans == bands_[i].spans) {
      ++j;
    }
    for (const auto& span : bands_[i].spans) {
      rects.push_back({span.first, bands_[i].top, span.second, bands_[j - 1].bottom});
    }
    i = j;
  }
  return rects;
}

template <class Op>
TRegion TRegion::Combine(const TRegion& other, Op keep) const {
  // Union example of (0,0,10,10) and (5,5,15,15): the edges 0,5,10,15 give strips with spans
  // {0,10}, {0,15} and {5,15}, which make three bands.
  std::vector<int> ys;
  for (const Band& b : bands_) ys.insert(ys.end(), {b.top, b.bottom});
  for (const Band& b : other.bands_) ys.insert(ys.end(), {b.top, b.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const Spans kNone;
  TRegion out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int y0 = ys[i], y1 = ys[i + 1];
    while (ia < bands_.size() && bands_[ia].bottom <= y0) ++ia;
    while (ib < other.bands_.size() && other.bands_[ib].bottom <= y0) ++ib;
    // A strip that no band of a region covers is combined as having no spans.
    const Spans& a = ia < bands_.size() && bands_[ia].top <= y0 ? bands_[ia].spans : kNone;
    const Spans& b =
        ib < other.bands_.size() && other.bands_[ib].top <= y0 ? other.bands_[ib].spans : kNone;
    Spans spans = CombineSpans(a, b, keep);
    // Empty strips are dropped, so a result with nothing kept has no bands and IsEmpty holds.
    if (spans.empty()) continue;
    // Merging equal, touching strips keeps the band list minimal and sorted by top.
    if (!out.bands_.empty() && out.bands_.back().bottom == y0 && out.bands_.back().spans == spans) {
      out.bands_.back().bottom = y1;
    } else {
      out.bands_.push_back({y0, y1, std::move(spans)});
    }
  }
  out.ComputeBox();
  return out;
}

TRegion TRegion::Union(const TRegion& other) const {
  return Combine(other, [](bool a, bool b) { return a || b; });
}
TRegion TRegion::Intersect(const TRegion& other) const {
  return Combine(other, [](bool a, bool b) { return a && b; });
}
TRegion TRegion::Difference(const TRegion& other) const {
  return Combine(other, [](bool a, bool b) { return a && !b; });
}
TRegion TRegion::Xor(const TRegion& other) const {
  return Combine(other, [](bool a, bool b) { return a != b; });
}

void TRegion::AddRect(const TRect& rect) {
  if (rect.IsEmpty()) return;
  if (bands_.empty()) {
    box_ = rect;
  } else {
    box_ = {std::min(box_.Left, rect.Left), std::min(box_.Top, rect.Top),
            std::max(box_.Right, rect.Right), std::max(box_.Bottom, rect.Bottom)};
  }
  // Fast path: a rectangle at or below the last band's bottom becomes a new band, which keeps the
  // bands sorted without a sweep.
  if (bands_.empty() || rect.Top >= bands_.back().bottom) {
    bands_.push_back({rect.Top, rect.Bottom, {{rect.Left, rect.Right}}});
    return;
  }
  Band& last = bands_.back();
  // Second fast path: the rectangle covers the same rows as the last band and does not start left
  // of its last span's end. A touching span is widened, so (0,0,5,5) then (5,0,9,5) leave one span
  // {0,9}.
  if (rect.Top == last.top && rect.Bottom == last.bottom && rect.Left >= last.spans.back().second) {
    if (rect.Left == last.spans.back().second) {
      last.spans.back().second = rect.Right;
    } else {
      last.spans.emplace_back(rect.Left, rect.Right);
    }
    return;
  }
  // Anything else is merged by a full union, which also recomputes the box.
  TRegion single;
  single.bands_.push_back({rect.Top, rect.Bottom, {{rect.Left, rect.Right}}});
  *this = Union(single);
}

void TRegion::Offset(int dx, int dy) {
  // An empty region's box is left as it is.
  if (!bands_.empty()) box_ = {box_.Left + dx, box_.Top + dy, box_.Right + dx, box_.Bottom + dy};
  for (Band& band : bands_) {
    band.top += dy;
    band.bottom += dy;
    for (auto& span : band.spans) {
      span.first += dx;
      span.second += dx;
    }
  }
}

std::string TRegion::RegionData() const {
  const std::vector<TRect> rects = Rects();
  const TRect box = BoundingBox();
  const int32_t count = static_cast<int32_t>(rects.size());
  std::string out;
  out.reserve(kHeaderSize + rects.size() * kRectSize);
  // The header holds its own size, the type, the rectangle count, their byte count, then the
  // bounding box; a single rectangle makes 32 + 16 = 48 bytes.
  PutInt32(out, kHeaderSize);
  PutInt32(out, kTypeRectangles);
  PutInt32(out, count);
  PutInt32(out, count * kRectSize);
  for (int32_t v : {box.Left, box.Top, box.Right, box.Bottom}) PutInt32(out, v);
  for (const TRect& r : rects) {
    for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) PutInt32(out, v);
  }
  return out;
}

std::optional<TRegion> TRegion::FromRegionData(const std::string& data) {
  if (data.size() < static_cast<size_t>(kHeaderSize)) return std::nullopt;
  if (GetInt32(data, 0) != kHeaderSize || GetInt32(data, 4) != kTypeRectangles) return std::nullopt;
  // Read into 64 bits so that count * kRectSize cannot overflow.
  const int64_t count = GetInt32(data, 8);
  const int64_t rect_bytes = GetInt32(data, 12);
  if (count < 0) return std::nullopt;
  // A byte count of zero is accepted; any other value must match the count exactly.
  if (rect_bytes != 0 && rect_bytes != count * kRectSize) return std::nullopt;
  // The data must be exactly the header plus the rectangles, no more and no less.
  if (static_cast<int64_t>(data.size()) != kHeaderSize + count * kRectSize) return std::nullopt;
  TRegion region;
  for (int64_t i = 0; i < count; ++i) {
    const size_t at = kHeaderSize + static_cast<size_t>(i) * kRectSize;
    const TRect r{GetInt32(data, at), GetInt32(data, at + 4), GetInt32(data, at + 8),
                  GetInt32(data, at + 12)};
    if (r.Right < r.Left || r.Bottom < r.Top) return std::nullopt;
    // The sides are worked out in int.
    if (int64_t{r.Right} - r.Left > INT32_MAX || int64_t{r.Bottom} - r.Top > INT32_MAX)
      return std::nullopt;
    // Empty rectangles pass the checks and are then dropped by AddRect.
    region.AddRect(r);
  }
  return region;
}

QRegion TRegion::ToQRegion() const {
  const std::vector<TRect> rects = Rects();
  std::vector<QRect> qrects;
  qrects.reserve(rects.size());
  // QRect takes a width and height rather than right and bottom edges.
  for (const TRect& r : rects) qrects.emplace_back(r.Left, r.Top, r.Width(), r.Height());
  QRegion region;
  region.setRects(qrects.data(), static_cast<int>(qrects.size()));
  return region;
}

// For example, (10,5,0,0) gives the rectangle (0,0,10,5).
TRegion CreateRectRgn(int left, int top, int right, int bottom) {
  // The original call accepts the corners in either order.
  return TRegion(Rect(std::min(left, right), std::min(top, bottom), std::max(left, right),
                      std::max(top, bottom)));
}

namespace {

// Counts the rectangles after touching bands are merged, so an L shape is complex while two
// stacked halves of one rectangle are simple.
int KindOf(const TRegion& region) {
  if (region.IsEmpty()) return NULLREGION;
  return region.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

int CombineRgn(TRegion& dest, const TRegion& a, const TRegion& b, TCombineMode mode) {
  // Each result is built before it is assigned, so dest may be a or b itself.
  switch (mode) {
    case RGN_AND:
      dest = a.Intersect(b);
      break;
    case RGN_OR:
      dest = a.Union(b);
      break;
    case RGN_XOR:
      dest = a.Xor(b);
      break;
    case RGN_DIFF:
      dest = a.Difference(b);
      break;
    case RGN_COPY:
      dest = a;
      break;
    default:
      // An unknown mode leaves dest unchanged.
      return ERROR;
  }
  return KindOf(dest);
}

bool PtInRegion(const TRegion& region, int x, int y) {
  return region.Contains(x, y);
}

int GetRgnBox(const TRegion& region, TRect& box) {
  box = region.BoundingBox();
  return KindOf(region);
}

}  // namespace jw
