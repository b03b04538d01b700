/*
 * Keeps pictures as QImages behind the TGraphic interface: TBitmap holds palette, 24-bit or 32-bit
 * pixels and TIcon holds ARGB. Every change to the pixels or the transparency flag ends in
 * Changed, which runs OnChange. Drawing goes through a lazily made BitmapCanvas, which turns
 * palette images into 24-bit before a painter opens on them. Reading pixels leaves the format
 * alone. Files are read whole into memory and then decoded, so a failed decode leaves the picture
 * as it was.
 */
#include "platform/gui/bitmap.h"

#include <QPainter>
#include <fstream>

#include "platform/gui/bmp_format.h"
#include "platform/gui/qt_convert.h"
#include "platform/gui/timer.h"
#include "platform/rtl/file_names.h"

namespace jw {

namespace {

// Reads the file straight into one buffer of its size. A folder opens as a
// stream too, with a size of 2^63 - 1: it is refused as a file that cannot
// be opened.
std::string ReadWholeFile(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary | std::ios::ate);
  if (!in || DirectoryExists(file_name))
    throw EFOpenError("Cannot open file \"" + file_name + "\"");
  const std::streamoff size = in.tellg();
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount keeps only what was actually read, so a file that shrank after tellg gives a shorter
  // buffer instead of trailing zeros.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

void TGraphic::SetTransparent(bool transparent) {
  // Only a real change notifies; setting the same value again runs no OnChange.
  if (transparent == transparent_) return;
  transparent_ = transparent;
  Changed();
}

void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

// Draws on the bitmap's pixels, one painter per drawing call.
class TBitmap::BitmapCanvas : public TCanvas {
 public:
  explicit BitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

  TColor Pixels(int x, int y) override {
    const QImage& image = bitmap_.image_;
    // Reads image_ directly rather than through DrawableImage, so looking at a pixel never
    // converts a palette bitmap; outside the image, or on an empty one, the answer is clNone.
    if (!image.valid(x, y)) return clNone;
    return FromQColor(QColor(image.pixel(x, y)));
  }

 protected:
  QPainter* BeginDraw() override {
    QImage& image = bitmap_.DrawableImage();
    if (image.isNull()) return nullptr;
    painter_.emplace(&image);
    return &*painter_;
  }
  void EndDraw() override {
    // The painter ends before Changed, so OnChange handlers see the finished pixels.
    painter_.reset();
    bitmap_.Changed();
  }

 private:
  TBitmap& bitmap_;
  std::optional<QPainter> painter_;
};

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  // Negative sizes count as 0, and 0 on either axis leaves a null image whose Width and Height are
  // both 0.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width() && height == Height()) return;
  QImage resized;
  if (width > 0 && height > 0) {
    // A bitmap with no pixels yet starts as 24-bit; otherwise the format, and for palette formats
    // the colour table, carry over, with index 0 as the fill.
    const QImage::Format format = image_.isNull() ? QImage::Format_BGR888 : image_.format();
    resized = QImage(width, height, format);
    if (resized.isNull()) {
      throw EOutOfResources("Not enough memory for a " + std::to_string(width) + " x " +
                            std::to_string(height) + " bitmap");
    }
    if (format == QImage::Format_Mono || format == QImage::Format_Indexed8) {
      resized.setColorTable(image_.colorTable());
      resized.fill(0);
    } else {
      resized.fill(Qt::white);
    }
    if (!image_.isNull()) {
      const int rows = std::min(height, image_.height());
      // Rows are copied as raw bytes, up to the shorter row length: shrinking a 24-bit bitmap from
      // 20 to 10 pixels wide copies 32 bytes a row (10 pixels of 3 bytes, rounded up to 4) for
      // min(new, old) rows.
      const int bytes = std::min(resized.bytesPerLine(), image_.bytesPerLine());
      for (int y = 0; y < rows; ++y)
        std::memcpy(resized.scanLine(y), image_.constScanLine(y), bytes);
    }
  }
  // The old image is replaced only after the new one was made, so EOutOfResources leaves it
  // untouched.
  image_ = std::move(resized);
  Changed();
}

TPixelFormat TBitmap::PixelFormat() const {
  // An empty bitmap reports pf24bit, the format SetSize would give it; pf4bit and pfDevice are
  // never reported, and non-palette formats other than BGR888 count as pf32bit.
  switch (image_.format()) {
    case QImage::Format_Mono:
      return TPixelFormat::pf1bit;
    case QImage::Format_Indexed8:
      return TPixelFormat::pf8bit;
    case QImage::Format_BGR888:
    case QImage::Format_Invalid:
      return TPixelFormat::pf24bit;
    default:
      return TPixelFormat::pf32bit;
  }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == PixelFormat() || image_.isNull()) return;
  switch (format) {
    case TPixelFormat::pf1bit:
      image_ = image_.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
      break;
    // pf4bit becomes 8-bit indices, so PixelFormat afterwards answers pf8bit.
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
      image_ = image_.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
      break;
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf24bit:
      image_ = image_.convertToFormat(QImage::Format_BGR888);
      break;
    case TPixelFormat::pf32bit:
      image_ = image_.convertToFormat(QImage::Format_RGB32);
      break;
  }
  Changed();
}

uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= Height()) throw EInvalidGraphic("Scan line index out of range");
  return image_.scanLine(y);
}

const uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= Height()) throw EInvalidGraphic("Scan line index out of range");
  return image_.constScanLine(y);
}

void TBitmap::Mask(TColor transparent_color) {
  if (image_.isNull()) return;
  // Alpha is masked off on both sides, so only red, green and blue decide a match.
  const QRgb key = ToQColor(transparent_color).rgb() & 0xFFFFFF;
  QImage mask(image_.size(), QImage::Format_Mono);
  mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mask.fill(0);
  for (int y = 0; y < image_.height(); ++y) {
    uchar* row = mask.scanLine(y);
    for (int x = 0; x < image_.width(); ++x) {
      // Pixel x is bit 7 - x % 8 of byte x / 8: x = 10 sets 0x20 in byte 1; with the table above,
      // set bits show white.
      if ((image_.pixel(x, y) & 0xFFFFFF) == key) row[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
    }
  }
  image_ = std::move(mask);
  Changed();
}

TCanvas& TBitmap::Canvas() {
  // Made on first use and kept for the bitmap's lifetime; it refers back to this bitmap, which
  // owns it.
  if (!canvas_) canvas_ = std::make_unique<BitmapCanvas>(*this);
  return *canvas_;
}

QImage& TBitmap::DrawableImage() {
  if (image_.format() == QImage::Format_Mono || image_.format() == QImage::Format_Indexed8) {
    // Converting replaces the pixel data, so a pointer from ScanLine taken before drawing on a
    // palette bitmap no longer points into image_.
    image_ = image_.convertToFormat(QImage::Format_BGR888);
  }
  return image_;
}

void TBitmap::LoadFromFile(const std::string& file_name) {
  LoadFromBytes(ReadWholeFile(file_name));
}

void TBitmap::LoadFromBytes(const std::string& bytes) {
  // Decoding into a local keeps the current pixels when the bytes are not a valid bitmap.
  QImage image = DecodeBmp(bytes);
  if (image.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  image_ = std::move(image);
  Changed();
}

void TBitmap::SaveToFile(const std::string& file_name) const {
  // The file is created and truncated before encoding; whatever the pixel format, the bytes
  // written are 24-bit.
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  if (!out) throw EFCreateError("Cannot create file \"" + file_name + "\"");
  const std::string bytes = EncodeBmp24(image_);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw EWriteError("Stream write error");
}

void TBitmap::Assign(TPersistent* source) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    if (bitmap == this) return;
    image_ = bitmap->image_;
    // SetTransparent notifies by itself when the flag differs, so OnChange may run twice here.
    SetTransparent(bitmap->Transparent());
    Changed();
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    // Any other graphic gives its drawable image flattened to 24-bit: its alpha is dropped and its
    // transparency flag is not taken.
    image_ = graphic->ToImage().convertToFormat(QImage::Format_BGR888);
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

QImage TBitmap::ToImage() const {
  // An opaque bitmap returns its pixels in their own format, which may be a palette one.
  if (!Transparent() || image_.isNull()) return image_;
  // A transparent bitmap leaves out the colour of its bottom-left pixel.
  QImage image = image_.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = image.pixel(0, image.height() - 1) & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Matching pixels become 0, fully transparent black.
      if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
    }
  }
  return image;
}

void TBitmap::SetImage(QImage image) {
  image_ = std::move(image);
  Changed();
}

void TIcon::LoadFromFile(const std::string& file_name) {
  const std::string bytes = ReadWholeFile(file_name);
  QImage image;
  // No format is named, so Qt picks the decoder from the data; on failure the icon keeps its
  // image.
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()))) {
    throw EInvalidGraphic("Icon image is not valid");
  }
  SetImage(std::move(image));
}

void TIcon::Assign(TPersistent* source) {
  if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    // A transparent bitmap arrives with its key colour already cleared by its ToImage.
    if (graphic != this) SetImage(graphic->ToImage());
    return;
  }
  TGraphic::Assign(source);
}

void TIcon::SetImage(QImage image) {
  image_ = image.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

}  // namespace jw
