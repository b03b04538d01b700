/*
 * Implements the image containers. TKitCustomImageList answers every query and drawing call by
 * asking the virtual FindImage where image j of item i is kept, then reading sizes, pixels or
 * palettes from that bitmap and rectangle. Its own FindImage finds nothing, so the base gives the
 * out-of-range answers. TKitImageListItem keeps its images side by side in one strip bitmap, with
 * an optional mask strip laid out alike, and one entry per image holding its x offset; Add,
 * ReadImages and Clear keep the strips, used_ and entries_ in step. TKitImageList joins the two by
 * mapping an item and image index onto the item's strip in FindImage.
 */
#include "components/kit_image_list.h"

#include <algorithm>

#include "components/kit_graphics.h"
#include "components/stream_records.h"
#include "platform/gui/qt_convert.h"
#include "platform/rtl/filer.h"

namespace jw {

namespace {

// Image offsets are 16-bit, so the strip ends at 32768 pixels.
constexpr int kMaxStripWidth = 32768;
// Bit 16 of an entry, just above the 16 bits of its offset, records that the item was masked when
// the image was stored.
constexpr uint32_t kEntryMasked = 0x10000;
// The answer for a pixel or colour that cannot be found: white.
constexpr TColor kOutOfRangeColor = 0xFFFFFF;

// Raised by ReadImages for a header or bitmap that does not fit; it is thrown before any member is
// touched.
[[noreturn]] void BadStream() {
  throw EReadError("Stream read error");
}

}  // namespace

// ----------------------------------------------------- TKitCustomImageList

TCanvas* TKitCustomImageList::GetCanvas(int i) {
  TKitImagePlace place;
  // Image 0 must exist for the item to count as found; the canvas returned is the whole strip
  // shared by all the item's images.
  return FindImage(i, 0, place) ? &place.bitmap->Canvas() : nullptr;
}

TRect TKitCustomImageList::GetBounds(int i) {
  TKitImagePlace place;
  // An empty rectangle for a missing item or one with no images.
  return FindImage(i, 0, place) ? place.bounds : TRect{};
}

int TKitCustomImageList::GetSize(int i, int what) {
  const TRect bounds = GetBounds(i);
  // Any value of what other than 0 gives the height; both are 0 for a missing item.
  return what == 0 ? bounds.Width() : bounds.Height();
}

int TKitCustomImageList::Count(int) const {
  // The base holds no items; TKitImageList returns -1 out of range instead.
  return 0;
}

bool TKitCustomImageList::IsValid(int i, int j) {
  TKitImagePlace place;
  return FindImage(i, j, place);
}

void TKitCustomImageList::GetBitmap(int i, int j, TBitmap& dest) {
  TKitImagePlace place;
  // Only the image's own rectangle is copied out of the strip; dest is left unchanged when the
  // image does not exist.
  if (FindImage(i, j, place)) dest.SetImage(place.bitmap->Image().copy(ToQRect(place.bounds)));
}

bool TKitCustomImageList::IsMasked(int i) {
  TKitImagePlace place;
  // Looks at image 0, so an item without images reports unmasked.
  return FindImage(i, 0, place) && place.mask != nullptr;
}

TColor TKitCustomImageList::GetTransparentColor(int i) {
  TKitImagePlace place;
  if (!FindImage(i, 0, place)) return kOutOfRangeColor;
  // Bottom is exclusive, hence the minus 1: for bounds (32, 0, 48, 16) the pixel read is (32, 15).
  return place.bitmap->Canvas().Pixels(place.bounds.Left, place.bounds.Bottom - 1);
}

TColor TKitCustomImageList::GetPixel(int i, int j, TPoint pt) {
  TKitImagePlace place;
  // pt is relative to the image, so it is checked against the image's size before being shifted by
  // its place in the strip.
  if (!FindImage(i, j, place) || pt.X < 0 || pt.Y < 0 || pt.X >= place.bounds.Width() ||
      pt.Y >= place.bounds.Height()) {
    return kOutOfRangeColor;
  }
  // For an image at offset 32, pt (3, 4) reads strip pixel (35, 4).
  return place.bitmap->Canvas().Pixels(place.bounds.Left + pt.X, place.bounds.Top + pt.Y);
}

void TKitCustomImageList::Draw(TCanvas& canvas, int x, int y, int i, int j) {
  TKitImagePlace place;
  if (!FindImage(i, j, place)) return;
  // Drawn at its own size with clNone and no flags.
  DrawExt(canvas, Bounds(x, y, place.bounds.Width(), place.bounds.Height()), i, j, clNone, 0);
}

TKitPalette TKitCustomImageList::GetPalette(int i) {
  TKitImagePlace place;
  if (!FindImage(i, 0, place)) return {};
  TKitPalette palette;
  // A QImage without a colour table (any non-indexed format) yields an empty palette.
  for (const QRgb entry : place.bitmap->Image().colorTable()) {
    palette.push_back(FromQColor(QColor(entry)));
  }
  return palette;
}

void TKitCustomImageList::DrawExt(TCanvas& canvas, const TRect& dest, int i, int j, TColor color,
                                  uint32_t flags) {
  TKitImagePlace place;
  if (!FindImage(i, j, place)) return;
  TBitmap image, through;
  // A true result adds kDrawMasked, so DrawBitmapPart draws the styled image through the bitmap
  // StyleImage filled in; otherwise the caller's flags stay as given.
  if (StyleImage(*place.bitmap, place.bounds, place.mask, place.style, place.background,
                 place.blend, image, through)) {
    flags |= kDrawMasked;
  }
  // image is the styled copy of this one image, so the source rectangle is all of it.
  DrawBitmapPart(canvas, dest, image, Rect(0, 0, image.Width(), image.Height()), &through, color,
                 flags);
}

void TKitCustomImageList::DrawFlags(TCanvas& canvas, int x, int y, int i, int j, uint32_t flags) {
  TKitImagePlace place;
  if (!FindImage(i, j, place)) return;
  // The transparent colour always comes from image 0 of the item, whichever image j is drawn.
  DrawExt(canvas, Bounds(x, y, place.bounds.Width(), place.bounds.Height()), i, j,
          GetTransparentColor(i), flags);
}

bool TKitCustomImageList::FindImage(int, int, TKitImagePlace&) {
  return false;
}

void TKitCustomImageList::AssignDefaults(TKitCustomContainer& source) {
  TKitCustomContainer::AssignDefaults(source);
  // source must be a TKitCustomImageList, as the static_cast assumes.
  default_pixel_format_ = static_cast<TKitCustomImageList&>(source).default_pixel_format_;
}

// ------------------------------------------------------- TKitImageListItem

TKitImageListItem::TKitImageListItem(TComponent* owner)
    : TKitListItem(owner), strip_(std::make_unique<TBitmap>()), mask_(std::make_unique<TBitmap>()) {
  // An item owned by an image list starts with the list's default pixel format; any other owner
  // leaves spfDefault.
  if (auto* list = dynamic_cast<TKitCustomImageList*>(owner)) {
    pixel_format_ = list->DefaultPixelFormat();
  }
}

TKitImageListItem::~TKitImageListItem() = default;

void TKitImageListItem::SetWidth(int width) {
  // Non-positive or unchanged sizes are ignored; a real change drops every image, since the stored
  // images would no longer be Width apart.
  if (width <= 0 || width == width_) return;
  width_ = width;
  Clear();
}

void TKitImageListItem::SetHeight(int height) {
  if (height <= 0 || height == height_) return;
  height_ = height;
  Clear();
}

void TKitImageListItem::SetMasked(bool masked) {
  // Clearing also empties the mask strip, so images stored under the old mask state never mix with
  // new ones.
  if (masked == masked_) return;
  masked_ = masked;
  Clear();
}

void TKitImageListItem::SetDrawingStyle(TKitDrawingStyle style) {
  // Style and colours affect only drawing, so the images are kept and only Change is signalled.
  drawing_style_ = style;
  Change();
}

void TKitImageListItem::SetBkColor(TColor color) {
  bk_color_ = color;
  Change();
}

void TKitImageListItem::SetBlendColor(TColor color) {
  blend_color_ = color;
  Change();
}

void TKitImageListItem::Clear() {
  // Both strips shrink to nothing; the next Add grows them again through Reserve.
  strip_->SetSize(0, 0);
  mask_->SetSize(0, 0);
  used_ = 0;
  entries_.clear();
  Change();
}

void TKitImageListItem::SetAllocBy(int images) {
  // A range of 1 to 32768 lets Reserve grow by at least one image and never past the strip limit.
  alloc_by_ = std::clamp(images, 1, kMaxStripWidth);
}

void TKitImageListItem::Reserve(int count) {
  // Computed in 64 bits so count times width cannot overflow before the check: used 32752, count
  // 2, width 16 gives 32784 and throws.
  const int64_t needed = used_ + int64_t{count} * width_;
  if (needed > kMaxStripWidth) throw EInvalidGraphicOperation("Too many images");
  if (needed <= strip_->Width()) return;
  const int width = static_cast<int>(
      std::min(used_ + int64_t{std::max(count, alloc_by_)} * width_, int64_t{kMaxStripWidth}));
  strip_->SetSize(width, height_);
  if (masked_) mask_->SetSize(width, height_);
}

int TKitImageListItem::Add(const TBitmap& images, const TBitmap* mask) {
  // The bitmap must hold whole images; a given mask may be larger than the images but not smaller.
  if (images.Height() != height_ || images.Width() == 0 || images.Width() % width_ != 0 ||
      (mask != nullptr && (mask->Width() < images.Width() || mask->Height() < height_))) {
    throw EInvalidGraphicOperation("Invalid image size");
  }
  // A 48-wide bitmap with Width 16 gives 3 images.
  const int count = images.Width() / width_;
  Reserve(count);
  // Taken before the new entries are pushed, so it is the index of the first added image.
  const int first = Count();
  const TRect whole = Rect(0, 0, images.Width(), height_);
  // New images go right after the last used column, not at the strip's end.
  const TRect target = Bounds(used_, 0, images.Width(), height_);
  DrawBitmapPart(strip_->Canvas(), target, images, whole, nullptr, clNone, 0);
  if (masked_) {
    // Set (white) mask pixels show the canvas through.
    TBitmap bits;
    if (mask != nullptr) {
      bits.SetImage(mask->Image());
    } else {
      bits.SetImage(images.Image());
      // Without a given mask, the mask is made from the images themselves using the colour of
      // their bottom-left pixel.
      bits.Mask(FromQColor(QColor(images.Image().pixel(0, height_ - 1))));
    }
    DrawBitmapPart(mask_->Canvas(), target, bits, whole, nullptr, clNone, 0);
  }
  for (int k = 0; k < count; ++k) {
    // With used_ 32 and Width 16, three images get offsets 32, 48 and 64, each tagged with the
    // current mask state.
    entries_.push_back(static_cast<uint32_t>(used_ + k * width_) | (masked_ ? kEntryMasked : 0));
  }
  // Advanced only after the entries, which are computed from the old value.
  used_ += count * width_;
  Change();
  return first;
}

void TKitImageListItem::AddImages(TKitImageListItem& source) {
  // Unequal sizes are refused before the empty check, so even an empty source of the wrong size
  // throws.
  if (source.width_ != width_ || source.height_ != height_) {
    throw EInvalidGraphicOperation("Invalid image size");
  }
  if (source.IsEmpty()) return;
  TBitmap images;
  // Only the used columns are copied, leaving out spare width Reserve added.
  images.SetImage(source.strip_->Image().copy(0, 0, source.used_, height_));
  TBitmap mask;
  if (source.masked_) mask.SetImage(source.mask_->Image().copy(0, 0, source.used_, height_));
  // An unmasked source added to a masked item gets its mask from its bottom-left colour inside
  // Add.
  Add(images, source.masked_ ? &mask : nullptr);
}

uint8_t TKitImageListItem::GetFlags() const {
  // The pixel format travels in the item's flags and comes back through PixelFormatFromFlags in
  // ReadPayload.
  return TKitListItem::GetFlags() | PixelFormatFlags(pixel_format_);
}

void TKitImageListItem::DefineProperties(TFiler& filer) {
  TKitListItem::DefineProperties(filer);
  // The older form of the payload alone; read, never written.
  filer.DefineBinaryProperty(
      "Bitmap", [this](TStream& stream) { ReadImages(stream, false); }, {}, false);
}

void TKitImageListItem::ReadPayload(TStream& stream, uint8_t flags) {
  pixel_format_ = PixelFormatFromFlags(flags);
  // One flags byte carries both the pixel format and whether the bitmaps are compressed.
  ReadImages(stream, (flags & kItemCompressed) != 0);
}

void TKitImageListItem::ReadImages(TStream& stream, bool compressed) {
  const int32_t height = ReadInteger(stream);
  const int32_t width = ReadInteger(stream);
  const int32_t alloc_by = ReadInteger(stream);
  const bool masked = ReadByte(stream) != 0;
  const int32_t count = ReadInteger(stream);
  // The count limit keeps count times width within 32768: Width 16 allows at most 2048 images.
  if (height <= 0 || width <= 0 || width > kMaxStripWidth || height > kMaxStripWidth ||
      alloc_by <= 0 || count < 0 || count > kMaxStripWidth / width) {
    BadStream();
  }
  auto strip = std::make_unique<TBitmap>();
  auto mask = std::make_unique<TBitmap>();
  const int used = count * width;
  if (count > 0) {
    // Bitmaps follow only when count is positive, matching WritePayload, which stops after the
    // count for an empty item.
    ReadBitmap(stream, *strip, compressed);
    if (masked) ReadBitmap(stream, *mask, compressed);
    // A strip may be wider than the images it holds but must be exactly Height high.
    if (strip->Width() < used || strip->Height() != height ||
        (masked && (mask->Width() < used || mask->Height() != height))) {
      BadStream();
    }
  }
  // Members change only after every check and read succeeded, so a throw leaves the item as it
  // was.
  height_ = height;
  width_ = width;
  // The lower bound was checked above; this applies the same upper bound as SetAllocBy.
  alloc_by_ = std::min(alloc_by, kMaxStripWidth);
  masked_ = masked;
  strip_ = std::move(strip);
  mask_ = std::move(mask);
  used_ = used;
  entries_.clear();
  for (int k = 0; k < count; ++k) {
    // Offsets are rebuilt packed from 0, one Width apart, all with the stream's mask flag.
    entries_.push_back(static_cast<uint32_t>(k * width) | (masked ? kEntryMasked : 0));
  }
  Change();
}

void TKitImageListItem::WritePayload(TStream& stream) {
  WriteInteger(stream, height_);
  WriteInteger(stream, width_);
  WriteInteger(stream, alloc_by_);
  WriteByte(stream, masked_ ? 1 : 0);
  // The count is written even for an empty item, after which nothing follows.
  WriteInteger(stream, Count());
  if (IsEmpty()) return;
  TBitmap strip;
  // Only the used columns are written, so spare capacity is not stored.
  strip.SetImage(strip_->Image().copy(0, 0, used_, height_));
  WriteBitmap(stream, strip, Compressed(), DibFormatCode(pixel_format_));
  if (!masked_) return;
  TBitmap mask;
  mask.SetImage(mask_->Image().copy(0, 0, used_, height_));
  // The mask is always written as a 1-bit bitmap, whatever the pixel format.
  WriteBitmap(stream, mask, Compressed(), kDibMono);
}

void TKitImageListItem::AssignPayload(TKitListItem& source) {
  // source must be a TKitImageListItem.
  auto& item = static_cast<TKitImageListItem&>(source);
  alloc_by_ = item.alloc_by_;
  width_ = item.width_;
  height_ = item.height_;
  masked_ = item.masked_;
  drawing_style_ = item.drawing_style_;
  bk_color_ = item.bk_color_;
  blend_color_ = item.blend_color_;
  strip_->SetImage(item.strip_->Image());
  mask_->SetImage(item.mask_->Image());
  used_ = item.used_;
  entries_ = item.entries_;
  pixel_format_ = item.pixel_format_;
}

// ----------------------------------------------------------- TKitImageList

TKitImageList::TKitImageList(TComponent* owner)
    : TKitCustomImageList(
          owner, [](TComponent* o) -> TKitListItem* { return new TKitImageListItem(o); },
          "KITIML30") {}

TKitImageListItem* TKitImageList::Items(int i) const {
  return dynamic_cast<TKitImageListItem*>(Item(i));
}

int TKitImageList::GetSize(int i, int what) {
  TKitImageListItem* item = Items(i);
  if (item == nullptr) return 0;
  return what == 0 ? item->Width() : item->Height();
}

int TKitImageList::Count(int i) const {
  TKitImageListItem* item = Items(i);
  // -1 for a missing item, 0 for an item without images.
  return item != nullptr ? item->Count() : -1;
}

bool TKitImageList::IsMasked(int i) {
  TKitImageListItem* item = Items(i);
  return item != nullptr && item->Masked();
}

bool TKitImageList::FindImage(int i, int j, TKitImagePlace& place) {
  TKitImageListItem* item = Items(i);
  if (item == nullptr || j < 0 || j >= item->Count()) return false;
  place.bitmap = &item->Strip();
  // An entry offset of 48 with 16 by 16 images gives Bounds(48, 0, 16, 16).
  place.bounds = Bounds(item->Offset(j), 0, item->Width(), item->Height());
  // The mask comes from the item's current flag, not from the entry's bit 16.
  place.mask = item->Masked() ? &item->MaskStrip() : nullptr;
  place.style = item->DrawingStyle();
  place.background = item->BkColor();
  place.blend = item->BlendColor();
  return true;
}

}  // namespace jw
