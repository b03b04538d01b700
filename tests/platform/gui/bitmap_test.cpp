/*
 * Tests how TBitmap loads uncompressed BMP bytes and files, how it exposes scan lines and canvas
 * pixels, and how it masks, resizes, saves, stretches and draws text. Expected is a 3 by 2
 * picture. The 24-bit encoding and the hand-built palette files below all encode it, and
 * ExpectSamePixels checks every canvas pixel against it as a TColor. PaletteBmp writes the headers
 * field by field, so tests can build palette files and can patch single header bytes to make
 * invalid ones.
 */
#include "platform/gui/bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/gui/bmp_format.h"
#include "platform/gui/timer.h"

namespace jw {
namespace {

// Appends v in little-endian order, low byte first, using the given number of bytes. For example,
// 0x1234 written with 2 bytes gives 0x34 then 0x12.
void Put(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A BMP file written by hand: palette entries (blue, green, red), rows
// bottom-up as given (top row first in rows), each row's bytes unpadded.
std::string PaletteBmp(int width, int bits, const std::vector<uint32_t>& palette_rgb,
                       const std::vector<std::string>& rows_top_first) {
  const int height = static_cast<int>(rows_top_first.size());
  // Rows are padded to a whole number of 32-bit words. A width of 3 gives 24 bits at 8 bits per
  // pixel and 3 bits at 1 bit per pixel, and both round up to 4 bytes.
  const int stride = ((width * bits + 31) / 32) * 4;
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
  // palette entry. Four entries give an offset of 70.
  const int offset = 14 + 40 + 4 * static_cast<int>(palette_rgb.size());
  std::string out = "BM";
  Put(out, offset + stride * height, 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, 40, 4);
  Put(out, width, 4);
  Put(out, height, 4);
  Put(out, 1, 2);
  Put(out, bits, 2);
  // A compression value of 0 means uncompressed rows.
  Put(out, 0, 4);
  Put(out, stride * height, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  // The number of colours used equals the palette size. The important-colours count below stays 0.
  Put(out, palette_rgb.size(), 4);
  Put(out, 0, 4);
  for (uint32_t rgb : palette_rgb) {
    out.push_back(static_cast<char>(rgb & 0xFF));          // blue
    out.push_back(static_cast<char>((rgb >> 8) & 0xFF));   // green
    out.push_back(static_cast<char>((rgb >> 16) & 0xFF));  // red
    out.push_back(0);
  }
  // A positive height means the file stores its bottom row first, so the given rows are written in
  // reverse order.
  for (int y = height - 1; y >= 0; --y) {
    std::string row = rows_top_first[y];
    // Pads each row with zeros up to the stride, and cuts off anything longer.
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

// The 24-bit picture the palette twins below show: red, white, blue over
// green, red, red.
QImage Expected() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(255, 255, 255));
  image.setPixel(2, 0, qRgb(0, 0, 255));
  image.setPixel(0, 1, qRgb(0, 255, 0));
  image.setPixel(1, 1, qRgb(255, 0, 0));
  image.setPixel(2, 1, qRgb(255, 0, 0));
  return image;
}

// Fails at once on a size mismatch, because the pixel loops would index outside the smaller image.
void ExpectSamePixels(TBitmap& bitmap, const QImage& expected) {
  ASSERT_EQ(bitmap.Width(), expected.width());
  ASSERT_EQ(bitmap.Height(), expected.height());
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb e = expected.pixel(x, y);
      EXPECT_EQ(bitmap.Canvas().Pixels(x, y), RGB(qRed(e), qGreen(e), qBlue(e))) << x << "," << y;
    }
  }
}

TEST(BmpLoading, TwentyFourBitScanLinesAreBlueGreenRed) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(EncodeBmp24(Expected()));
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  const uint8_t* row = bitmap.ScanLine(0);
  // Red, white, blue.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), 9),
            std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\x00\x00", 9));
  // b0 * 65536 + b1 * 256 + b2 of a pure red pixel is the TColor clRed.
  EXPECT_EQ(row[0] * 65536 + row[1] * 256 + row[2], clRed);
  ExpectSamePixels(bitmap, Expected());
}

TEST(BmpLoading, EightBitTwinShowsTheSamePixels) {
  TBitmap bitmap;
  // Top row indices 0, 1, 2 pick red, white and blue. The bottom row's 3, 0, 0 picks green, red
  // and red.
  bitmap.LoadFromBytes(
      PaletteBmp(3, 8, {0xFF0000, 0xFFFFFF, 0x0000FF, 0x00FF00},
                 {std::string("\x00\x01\x02", 3), std::string("\x03\x00\x00", 3)}));
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
  ExpectSamePixels(bitmap, Expected());
}

TEST(BmpLoading, OneBitIsMostSignificantBitFirst) {
  // Bits 1 0 1 on the top row, 0 1 1 below: palette 0 green, 1 red.
  TBitmap bitmap;
  // 0xA0 is 1010 0000 and 0x60 is 0110 0000. Only the top three bits are pixels; the rest is
  // padding.
  bitmap.LoadFromBytes(PaletteBmp(3, 1, {0x00FF00, 0xFF0000}, {"\xA0", "\x60"}));
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
  // Masks off the five padding bits, which the check does not depend on.
  EXPECT_EQ(bitmap.ScanLine(0)[0] & 0xE0, 0xA0);
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), clLime);
  EXPECT_EQ(bitmap.Canvas().Pixels(2, 0), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 1), clLime);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), clRed);
}

TEST(BmpLoading, TopDownRowsAreReadInOrder) {
  std::string bytes = EncodeBmp24(Expected());
  // Negate the height and swap the two 12-byte rows.
  const int32_t height = -2;
  // Offset 22, which is 14 + 8, holds the height in the info header.
  std::memcpy(&bytes[22], &height, 4);
  std::string rows = bytes.substr(54);
  // Pixel data starts at 54. Each 9-byte row of three 24-bit pixels is padded to 12 bytes.
  bytes = bytes.substr(0, 54) + rows.substr(12, 12) + rows.substr(0, 12);
  TBitmap bitmap;
  bitmap.LoadFromBytes(bytes);
  ExpectSamePixels(bitmap, Expected());
}

TEST(BmpLoading, RefusesWhatIsNotAnUncompressedBmp) {
  const std::string good = EncodeBmp24(Expected());
  std::string rle = good;
  // Offset 30, which is 14 + 16, is the compression field.
  rle[30] = 1;
  std::string sixteen = good;
  // Offset 28, which is 14 + 14, is the bit count.
  sixteen[28] = 16;
  std::string wide = good;
  // Width occupies bytes 18 to 21, so byte 21 is its highest byte.
  wide[21] = 0x7F;  // width near 2^31
  const std::pair<const char*, std::string> cases[] = {
      {"PNG signature", "\x89PNG\r\n\x1a\n" + good.substr(8)},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"header only", good.substr(0, 54)},
      {"RLE", rle},
      {"16 bits", sixteen},
      {"huge width", wide},
  };
  for (const auto& [what, bytes] : cases) {
    TBitmap bitmap;
    try {
      bitmap.LoadFromBytes(bytes);
      ADD_FAILURE() << what << " was accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Bitmap image is not valid") << what;
    }
    // A refused load must leave the bitmap empty rather than partly filled.
    EXPECT_TRUE(bitmap.Empty()) << what;
  }
}

// A folder is no file: it is not read (as one it would claim 2^63 - 1
// bytes).
TEST(BmpLoading, MissingFileOrAFolderRaisesOpenError) {
  TBitmap bitmap;
  EXPECT_THROW(bitmap.LoadFromFile("/nonexistent/paper.bmp"), EFOpenError);
  EXPECT_THROW(bitmap.LoadFromFile(std::filesystem::temp_directory_path().string()), EFOpenError);
  EXPECT_THROW(bitmap.LoadFromFile(std::filesystem::temp_directory_path().string() + "/"),
               EFOpenError);
}

TEST(BmpSaving, SaveThenLoadKeepsEveryPixel) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(EncodeBmp24(Expected()));
  // The file is removed before the pixels are compared, because a failed ASSERT in
  // ExpectSamePixels returns early and would otherwise leave the file behind.
  const std::string path = ::testing::TempDir() + "/saved.bmp";
  bitmap.SaveToFile(path);
  TBitmap back;
  back.LoadFromFile(path);
  std::remove(path.c_str());
  ExpectSamePixels(back, Expected());
}

TEST(BitmapMask, PixelsOfTheColourBecomeSetBits) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(EncodeBmp24(Expected()));
  // Each bit is set where the pixel equals clRed, most significant bit first. Red, white, blue
  // gives 100, which is 0x80, and green, red, red gives 011, which is 0x60.
  bitmap.Mask(clRed);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(bitmap.ScanLine(0)[0] & 0xE0, 0x80);  // red, white, blue
  EXPECT_EQ(bitmap.ScanLine(1)[0] & 0xE0, 0x60);  // green, red, red
}

// A size whose image cannot be had raises and keeps the pixels.
TEST(BitmapSize, ASizeThatCannotBeHadKeepsTheImage) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(EncodeBmp24(Expected()));
  const int width = bitmap.Width();
  // A width of 2^30 pixels at one row.
  EXPECT_THROW(bitmap.SetSize(1 << 30, 1), EOutOfResources);
  EXPECT_EQ(bitmap.Width(), width);
  ExpectSamePixels(bitmap, Expected());
}

TEST(BitmapCanvas, StretchDrawKeepsPureColours) {
  TBitmap source;
  // The source is red except for white at (1, 1). Stretching it to 5 by 5 must not blend colours,
  // and the corners keep the colours of the source corners.
  source.SetSize(2, 2);
  source.Canvas().Brush().SetColor(clRed);
  source.Canvas().FillRect(Rect(0, 0, 2, 2));
  source.Canvas().SetPixels(1, 1, clWhite);
  TBitmap target;
  target.SetSize(5, 5);
  target.Canvas().StretchDraw(Rect(0, 0, 5, 5), source);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const TColor c = target.Canvas().Pixels(x, y);
      EXPECT_TRUE(c == clRed || c == clWhite) << x << "," << y << " " << std::hex << c;
    }
  }
  EXPECT_EQ(target.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(target.Canvas().Pixels(4, 4), clWhite);
  EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf24bit);
}

// Where the dark pixels of a text lie, relative to its anchor.
TRect InkBox(int orientation) {
  // White canvas, clear brush so the text paints no background, and black text anchored at (100,
  // 100). A pixel counts as ink when its red channel is below 128. The box starts inverted so the
  // first ink pixel sets all four edges; if nothing is drawn it stays at 1000, 1000, -1000, -1000.
  TBitmap bitmap;
  bitmap.SetSize(200, 200);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(Rect(0, 0, 200, 200));
  bitmap.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
  bitmap.Canvas().Font().SetColor(clBlack);
  bitmap.Canvas().Font().SetSize(12);
  bitmap.Canvas().Font().SetOrientation(orientation);
  bitmap.Canvas().TextOut(100, 100, "MMMM");
  TRect box{1000, 1000, -1000, -1000};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (GetRValue(bitmap.Canvas().Pixels(x, y)) < 128) {
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
               std::max(box.Bottom, y + 1)};
      }
    }
  }
  return box;
}

TEST(CanvasText, AnchoredTopLeftAndTurnedCounterClockwise) {
  const TRect flat = InkBox(0);
  EXPECT_GE(flat.Left, 100);
  EXPECT_GE(flat.Top, 100);
  EXPECT_GT(flat.Width(), flat.Height());
  // At 90 degrees the text runs upward from the anchor, its cell to the right.
  const TRect up = InkBox(900);
  EXPECT_GE(up.Left, 100);
  EXPECT_LE(up.Bottom, 100);
  EXPECT_GT(up.Height(), up.Width());
}

TEST(CanvasText, MeasuresWithTheFont) {
  TBitmap bitmap;
  TCanvas& canvas = bitmap.Canvas();
  canvas.Font().SetSize(12);
  // TextWidth depends on the font size current at the time of the call.
  const int small = canvas.TextWidth("hello");
  canvas.Font().SetSize(24);
  EXPECT_GT(canvas.TextWidth("hello"), small);
  EXPECT_EQ(canvas.TextWidth(""), 0);
  // Measured at the 24 size set above: text with an ascender and a descender is taller than 24
  // pixels.
  EXPECT_GT(canvas.TextHeight("Mg"), 24);
}

}  // namespace
}  // namespace jw
