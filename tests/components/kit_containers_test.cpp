/*
 * Checks the item and container types that store bitmaps, image strips, string lists and waves:
 * each item's record bytes, the file layout with signature and offset index, reading back, and
 * failure on short or out-of-range input. Tests build expected bytes from small helpers (Bytes,
 * Le32, Record) and compare them with what WriteToStream or WriteItems produces. Fill gives every
 * container kind three items with different descriptions, identifiers and compression, and the
 * file, truncation and lazy-loading tests reuse it. Image strips are also drawn onto small
 * canvases, which Letters turns into one letter per pixel for comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/compressor.h"
#include "components/kit_container.h"
#include "components/kit_graphics.h"
#include "components/stream_records.h"
#include "platform/rtl/filer.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_folder.h"

namespace jw {
namespace {

using test_support::ErrorText;

std::string Bytes(TMemoryStream& stream) {
  // Copies the stream's whole buffer, whatever its current position.
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

std::string Le32(uint32_t v) {
  // Little-endian order, lowest byte first: Le32(300) gives the bytes 0x2C, 0x01, 0x00, 0x00.
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// A w x h bitmap of the colour with a black top-left pixel.
std::unique_ptr<TBitmap> Picture(int w, int h, TColor color) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetSize(w, h);
  bitmap->Canvas().Brush().SetColor(color);
  bitmap->Canvas().FillRect(Rect(0, 0, w, h));
  bitmap->Canvas().SetPixels(0, 0, clBlack);
  return bitmap;
}

// The record bytes of a bitmap, string list or wave as the record writers
// make them.
template <typename Write>
std::string Record(Write write) {
  // The writer fills a fresh memory stream, so the result is exactly the bytes of one record.
  TMemoryStream stream;
  write(stream);
  return Bytes(stream);
}

std::string WaveFile() {
  // Built by the same calls each time it is used, so the bytes loaded into the wave item and those
  // expected in its record are identical.
  std::string b = "RIFF" + Le32(36) + "WAVEfmt " + Le32(16);
  b += std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(16000) +
       std::string("\x02\x00\x10\x00", 4);
  return b + "data" + Le32(0);
}

TEST(KitContainersTest, ItemRecordsHaveTheirDocumentedBytes) {
  TKitBitmapList bitmaps(nullptr);
  TKitStringList strings(nullptr);
  TKitWaveList waves(nullptr);
  TKitImageList images(nullptr);
  auto picture = Picture(3, 2, clRed);

  auto* plain_bitmap = bitmaps.Items(bitmaps.AddItem());
  plain_bitmap->SetDescription("ab");
  plain_bitmap->SetIdent(7);
  plain_bitmap->SetBitmap(*picture);
  auto* mono_bitmap = bitmaps.Items(bitmaps.AddItem());
  mono_bitmap->SetPixelFormat(TKitSavePixelFormat::spfMono);
  mono_bitmap->SetBitmap(*picture);
  auto* empty_bitmap = bitmaps.Items(bitmaps.AddItem());
  auto* text = strings.Items(strings.AddItem());
  text->SetCompressed(true);
  text->Items().SetText("one\r\ntwo");
  auto* wave = waves.Items(waves.AddItem());
  TMemoryStream wave_bytes;
  wave_bytes.WriteBuffer(WaveFile().data(), static_cast<int64_t>(WaveFile().size()));
  wave_bytes.SetPosition(0);
  wave->Wave().LoadFromStream(wave_bytes);
  auto* empty_wave = waves.Items(waves.AddItem());
  auto* strip = images.Items(images.AddItem());
  strip->SetWidth(3);
  strip->SetHeight(2);
  auto* empty_strip = images.Items(images.AddItem());
  empty_strip->SetIdent(300);

  struct Case {
    const char* name;
    TKitListItem* item;
    std::string bytes;
  };
  // Expected bytes come from the same record writers the items use, so only the item's own prefix
  // bytes are checked by hand.
  std::vector<Case> cases = {
      {"bitmap with description and identifier", plain_bitmap,
       "\x0E\x02"
       "ab" +
           Le32(7) +
           Record([&](TStream& s) { WriteBitmap(s, *picture, false, kDibBitmapStream); })},
      {"monochrome bitmap", mono_bitmap,
       "\x18" + Record([&](TStream& s) { WriteBitmap(s, *picture, false, kDibMono); })},
      {"empty bitmap", empty_bitmap, std::string(1, '\0')},
      {"compressed strings", text,
       "\x09" + Record([&](TStream& s) { WriteStringList(s, text->Items(), true); })},
      {"wave", wave, "\x08" + Le32(static_cast<uint32_t>(WaveFile().size())) + WaveFile()},
      {"empty wave", empty_wave, std::string(1, '\0')},
      {"empty image strip always has its payload", empty_strip,
       "\x04" + Le32(300) + Le32(16) + Le32(16) + Le32(4) + std::string(1, '\0') + Le32(0)},
  };
  // Runs after the cases above are built, so the empty-strip case and this one each use the item
  // state they need; two 3-wide images make a strip 6 columns wide.
  strip->Add(*Picture(6, 2, clBlue), nullptr);
  TBitmap strip_part;
  // Only the used 6 x 2 part of the strip image is expected in the record, not any spare room the
  // strip keeps.
  strip_part.SetImage(strip->Strip().Image().copy(0, 0, 6, 2));
  cases.push_back(
      {"image strip of two", strip,
       std::string(1, '\0') + Le32(2) + Le32(3) + Le32(4) + std::string(1, '\0') + Le32(2) +
           Record([&](TStream& s) { WriteBitmap(s, strip_part, false, kDibBitmapStream); })});
  // SCOPED_TRACE names the failing case in each failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    c.item->WriteToStream(stream);
    EXPECT_EQ(Bytes(stream), c.bytes);
  }
}

// Fills each kind of container with a few items.
void Fill(TKitCustomContainer& container) {
  for (int i = 0; i < 3; ++i) {
    TKitListItem* item = container.Item(container.AddItem());
    item->SetDescription("item " + std::to_string(i));
    item->SetIdent(static_cast<uint16_t>(i * 1000));
    // Only item 1 is compressed; the round-trip test reads this back.
    item->SetCompressed(i == 1);
    if (auto* bitmap = dynamic_cast<TKitBitmapListItem*>(item)) {
      // Item 2 of a bitmap list stays without a bitmap, so empty items are part of every bitmap
      // file.
      if (i != 2) bitmap->SetBitmap(*Picture(5 + i, 4, i == 0 ? clRed : clGreen));
    } else if (auto* strip = dynamic_cast<TKitImageListItem*>(item)) {
      strip->SetMasked(i == 0);
      strip->SetWidth(4);
      strip->SetHeight(4);
      // Item i gets i + 1 images of 4 x 4 each, written as an 8-wide picture, so the strips differ
      // in image count.
      for (int k = 0; k < i + 1; ++k)
        strip->Add(*Picture(8, 4, k == 0 ? clBlue : clYellow), nullptr);
    } else if (auto* text = dynamic_cast<TKitStringListItem*>(item)) {
      // Item i's text grows by 700 characters per index: 0, 700 and 1400 z's before the last line.
      text->Items().SetText(std::string(i * 700, 'z') + "\r\nend");
    }
  }
}

std::string StreamForm(TKitCustomContainer& container, bool with_index) {
  // with_index chooses whether WriteItems also writes the offset index.
  TMemoryStream stream;
  container.WriteItems(stream, with_index);
  return Bytes(stream);
}

TEST(KitContainersTest, ContainerFilesRoundTripWithTheirSignatureAndIndex) {
  test_support::TempFolder folder;
  const std::vector<std::pair<std::function<std::unique_ptr<TKitCustomContainer>()>, std::string>>
      kinds = {
          {[] { return std::make_unique<TKitBitmapList>(nullptr); }, "KITBML30"},
          {[] { return std::make_unique<TKitImageList>(nullptr); }, "KITIML30"},
          {[] { return std::make_unique<TKitStringList>(nullptr); }, "KITSLL30"},
          {[] { return std::make_unique<TKitWaveList>(nullptr); }, "KITWVL30"},
      };
  for (const auto& [make, signature] : kinds) {
    SCOPED_TRACE(signature);
    auto container = make();
    Fill(*container);
    const std::string path = folder.File(signature);
    container->SaveToFile(path);
    const std::string file = test_support::ReadFileBytes(path);
    // The first nine bytes are one byte followed by the eight-character signature; the item count
    // of 3 follows at byte 9.
    ASSERT_EQ(file.substr(0, 9), "\x08" + signature);
    ASSERT_EQ(file.substr(9, 4), Le32(3));
    // Each offset points at a record whose bytes are the item's record.
    for (int i = 0; i < 3; ++i) {
      // Offset i is read from byte 13 + 4 * i; only its low two bytes are combined, enough for
      // these small files.
      const uint32_t offset =
          static_cast<uint8_t>(file[13 + 4 * i]) | static_cast<uint8_t>(file[14 + 4 * i]) << 8;
      TMemoryStream record;
      container->Item(i)->WriteToStream(record);
      EXPECT_EQ(file.substr(offset, static_cast<size_t>(record.Size())), Bytes(record));
    }

    auto back = make();
    back->LoadFromFile(path);
    ASSERT_EQ(back->ItemCount(), 3);
    EXPECT_EQ(back->Item(1)->Description(), "item 1");
    EXPECT_EQ(back->Item(2)->Ident(), 2000);
    EXPECT_TRUE(back->Item(1)->Compressed());
    // The reloaded container is compared through its streamed form without the index, item by
    // item.
    EXPECT_EQ(StreamForm(*back, false), StreamForm(*container, false));

    auto copy = make();
    // Assign copies every item, so even the indexed form matches the source.
    copy->Assign(container.get());
    EXPECT_EQ(StreamForm(*copy, true), StreamForm(*container, true));
  }
  TKitBitmapList bitmaps(nullptr);
  // A file with another container's signature is rejected with the same text as a missing file.
  EXPECT_EQ(ErrorText([&] { bitmaps.LoadFromFile(folder.File("KITSLL30")); }),
            "Cannot open file " + folder.File("KITSLL30"));
}

TEST(KitContainersTest, EveryCutOfAStreamRaisesReadError) {
  TKitImageList images(nullptr);
  Fill(images);
  TKitStringList strings(nullptr);
  Fill(strings);
  for (TKitCustomContainer* container : std::vector<TKitCustomContainer*>{&images, &strings}) {
    for (const bool with_index : {false, true}) {
      const std::string whole = StreamForm(*container, with_index);
      // Every length from 0 up to one short of the whole stream is tried, so every field boundary,
      // header and record is cut somewhere.
      for (size_t cut = 0; cut < whole.size(); ++cut) {
        TMemoryStream stream;
        stream.WriteBuffer(whole.data(), static_cast<int64_t>(cut));
        stream.SetPosition(0);
        TKitImageList target_images(nullptr);
        TKitStringList target_strings(nullptr);
        // A fresh target of the same kind each time, so one failed read leaves nothing behind for
        // the next cut.
        TKitCustomContainer& target = container == &images
                                          ? static_cast<TKitCustomContainer&>(target_images)
                                          : target_strings;
        ASSERT_THROW(target.ReadItems(stream, with_index), EReadError) << "cut " << cut;
      }
    }
  }
  // Counts and identifiers beyond their limits.
  TKitStringList strings_back(nullptr);
  for (const std::string& bytes :
       {Le32(0x7FFFFFFF) + std::string(1, '\0'), Le32(1) + "\x04" + Le32(65536)}) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    EXPECT_THROW(strings_back.ReadItems(stream, false), EReadError);
  }
}

TEST(KitContainersTest, ImageStripsCheckSizesAndDrawMasked) {
  TKitImageList images(nullptr);
  TKitImageListItem& strip = *images.Items(images.AddItem());
  strip.SetWidth(4);
  strip.SetHeight(2);
  strip.SetMasked(true);
  // The strip is 4 x 2: a picture 3 high or 6 wide, which is not a whole number of images, is
  // refused.
  EXPECT_EQ(ErrorText<EInvalidGraphicOperation>([&] { strip.Add(*Picture(4, 3, clRed), nullptr); }),
            "Invalid image size");
  EXPECT_EQ(ErrorText<EInvalidGraphicOperation>([&] { strip.Add(*Picture(6, 2, clRed), nullptr); }),
            "Invalid image size");
  TKitImageListItem other(nullptr);
  other.SetWidth(5);
  other.SetHeight(2);
  other.Add(*Picture(5, 2, clRed), nullptr);
  // AddImages from a strip with a different image width fails the same way.
  EXPECT_EQ(ErrorText<EInvalidGraphicOperation>([&] { strip.AddImages(other); }),
            "Invalid image size");

  // Red shows through: the bottom-left colour of the images is the mask.
  auto pair = Picture(8, 2, clRed);
  // Blue pixels land in the first image at (1, 0) and in the second at (2, 1); the black top-left
  // pixel belongs to the first image only.
  pair->Canvas().SetPixels(1, 0, clBlue);
  pair->Canvas().SetPixels(6, 1, clBlue);
  // Add returns the index of the first image added; the 8-wide picture makes two images.
  EXPECT_EQ(strip.Add(*pair, nullptr), 0);
  EXPECT_EQ(images.Count(0), 2);
  // The container has only list 0, so list 1 reports -1.
  EXPECT_EQ(images.Count(1), -1);
  TBitmap canvas;
  canvas.SetSize(4, 2);
  canvas.Canvas().Brush().SetColor(clLime);
  canvas.Canvas().FillRect(Rect(0, 0, 4, 2));
  // Draws image 1: red is masked, so lime shows except the blue pixel at (2, 1), the seventh
  // expected entry.
  images.Draw(canvas.Canvas(), 0, 0, 0, 1);
  const std::vector<TColor> expected = {clLime, clLime, clLime, clLime,
                                        clLime, clLime, clBlue, clLime};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(canvas.Canvas().Pixels(i % 4, i / 4), expected[i]) << i;

  // A growth step set or stored past what a strip holds takes the images.
  TKitImageListItem set(nullptr);
  // 1 << 28 is asked for as the growth step; AllocBy reports 32768 after either way of setting it.
  set.SetAllocBy(1 << 28);
  TKitImageListItem stored(nullptr);
  // The stored payload carries 1 << 28 in the place the growth step is read from.
  const std::string payload =
      std::string(1, '\0') + Le32(16) + Le32(16) + Le32(1 << 28) + std::string(1, '\0') + Le32(0);
  TMemoryStream stream;
  stream.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
  stream.SetPosition(0);
  stored.ReadFromStream(stream);
  for (TKitImageListItem* item : {&set, &stored}) {
    EXPECT_EQ(item->AllocBy(), 32768);
    EXPECT_EQ(item->Add(*Picture(16, 16, clRed), nullptr), 0);
    EXPECT_EQ(item->Count(), 1);
    // The bottom-right pixel of the first 16 x 16 image is red, so the image was really stored
    // despite the requested step.
    EXPECT_EQ(item->Strip().Canvas().Pixels(15, 15), clRed);
  }

  TKitImageListItem wide(nullptr);
  wide.SetWidth(4096);
  wide.SetHeight(1);
  // Eight 4096-wide images fill 8 x 4096 = 32768 columns; the ninth raises "Too many images".
  for (int i = 0; i < 8; ++i) wide.Add(*Picture(4096, 1, clRed), nullptr);
  EXPECT_EQ(
      ErrorText<EInvalidGraphicOperation>([&] { wide.Add(*Picture(4096, 1, clRed), nullptr); }),
      "Too many images");
}

// The canvas's first rows as letters: g lime, y yellow, r red, b blue,
// k black, ? anything else.
std::vector<std::string> Letters(TBitmap& canvas, int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const TColor pixel = canvas.Canvas().Pixels(x, y);
      // Unlisted colours show as '?', so a wrong colour still makes the row compare unequal.
      row += pixel == clLime     ? 'g'
             : pixel == clYellow ? 'y'
             : pixel == clRed    ? 'r'
             : pixel == clBlue   ? 'b'
             : pixel == clBlack  ? 'k'
                                 : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(KitContainersTest, DrawingStylesLayImagesOverBackgroundAndBlendByPixel) {
  // Red, the bottom-left colour, is masked: "rbbb" over "rbbr".
  auto picture = Picture(4, 2, clBlue);
  for (const TPoint p : {TPoint{0, 0}, TPoint{0, 1}, TPoint{3, 1}})
    picture->Canvas().SetPixels(p.X, p.Y, clRed);
  TKitImageList images(nullptr);
  for (const bool masked : {true, false}) {
    TKitImageListItem& item = *images.Items(images.AddItem());
    item.SetWidth(4);
    item.SetHeight(2);
    // Item 0 is masked and item 1 is not; the styles below are drawn with item 0, DrawFlags with
    // item 1.
    item.SetMasked(masked);
    item.Add(*picture, nullptr);
  }
  struct Case {
    TKitDrawingStyle style;
    TColor background, blend;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {TKitDrawingStyle::dsNormal, clNone, clNone, {"gbbb", "gbbg"}},
      {TKitDrawingStyle::dsNormal, clYellow, clBlack, {"ybbb", "ybby"}},
      {TKitDrawingStyle::dsMasked, clYellow, clNone, {"gbbb", "gbbg"}},
      {TKitDrawingStyle::dsBlendSparse, clYellow, clBlack, {"kbkb", "ybby"}},
      {TKitDrawingStyle::dsBlendSparse, clYellow, clNone, {"ybbb", "ybby"}},
      {TKitDrawingStyle::dsBlendChecked, clYellow, clBlack, {"ykbk", "kbky"}},
      {TKitDrawingStyle::dsBlendChecked, clNone, clBlack, {"gkbk", "gbkg"}},
  };
  TKitImageListItem& item = *images.Items(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    SCOPED_TRACE(c.background);
    item.SetDrawingStyle(c.style);
    item.SetBkColor(c.background);
    item.SetBlendColor(c.blend);
    auto canvas = Picture(4, 2, clLime);
    // Undoes Picture's black top-left pixel so the whole canvas starts lime.
    canvas->Canvas().SetPixels(0, 0, clLime);
    // clNone as the background leaves the canvas showing where the image is masked; a colour fills
    // those pixels instead.
    images.Draw(canvas->Canvas(), 0, 0, 0, 0);
    EXPECT_EQ(Letters(*canvas, 4, 2), c.rows);
  }

  // DrawFlags takes the item's transparent colour for the flags' colour.
  auto canvas = Picture(5, 2, clLime);
  canvas->Canvas().SetPixels(0, 0, clLime);
  // Item 1 drawn at x = 1: with kDrawColorMask its red is treated as transparent, so lime shows in
  // column 1 and column 4 of row two.
  images.DrawFlags(canvas->Canvas(), 1, 0, 1, 0, kDrawColorMask);
  EXPECT_EQ(Letters(*canvas, 5, 2), (std::vector<std::string>{"ggbbb", "ggbbg"}));
  images.DrawFlags(canvas->Canvas(), 1, 0, 1, 0, 0);
  EXPECT_EQ(Letters(*canvas, 5, 2), (std::vector<std::string>{"grbbb", "grbbr"}));
}

TEST(KitContainersTest, PalettedBitmapsKeepAndDrawTheirOwnColours) {
  QImage indexed(2, 1, QImage::Format_Indexed8);
  // The colour table holds qRgb(0x12, 0x34, 0x56), which the list returns as the TColor 0x563412,
  // red in the lowest byte.
  indexed.setColorTable({qRgb(0x12, 0x34, 0x56), qRgb(0xAB, 0xCD, 0xEF)});
  indexed.setPixel(0, 0, 1);
  indexed.setPixel(1, 0, 0);
  TBitmap bitmap;
  bitmap.SetImage(indexed);
  TKitBitmapList bitmaps(nullptr);
  bitmaps.Items(bitmaps.AddItem())->SetBitmap(bitmap);
  // Item 1 does not exist, so its palette is empty.
  EXPECT_EQ(bitmaps.GetPalette(0), (TKitPalette{0x563412, 0xEFCDAB}));
  EXPECT_TRUE(bitmaps.GetPalette(1).empty());
  TKitImageList images(nullptr);
  images.Items(images.AddItem())->Add(*Picture(16, 16, clRed), nullptr);
  EXPECT_TRUE(images.GetPalette(0).empty());  // the strip is true colour

  for (const uint32_t flags : {0u, kDrawPalette, kDrawPalette | kDrawColorMask}) {
    SCOPED_TRACE(flags);
    auto canvas = Picture(2, 1, clLime);
    // 0x563412, the colour of pixel (1, 0), is passed as the transparent colour.
    bitmaps.DrawExt(canvas->Canvas(), Rect(0, 0, 2, 1), 0, 0, 0x563412, flags);
    EXPECT_EQ(canvas->Canvas().Pixels(0, 0), 0xEFCDAB);
    // Only with kDrawColorMask does pixel (1, 0) let the lime canvas show; kDrawPalette alone
    // changes neither pixel.
    EXPECT_EQ(canvas->Canvas().Pixels(1, 0), (flags & kDrawColorMask) != 0 ? clLime : 0x563412);
  }
}

TEST(KitContainersTest, LinksHearOfItemChangesUntilEitherSideGoes) {
  auto strings = std::make_unique<TKitStringList>(nullptr);
  std::vector<TPersistent*> senders;
  auto link = std::make_unique<TKitChangeLink>();
  // Each change notification pushes the sender it reports.
  link->OnChange = [&](TPersistent* sender) { senders.push_back(sender); };
  strings->RegisterLink(link.get());
  EXPECT_EQ(link->Sender(), strings.get());
  TKitListItem* item = strings->Item(strings->AddItem());
  item->SetDescription("x");
  // Adding the item and setting its description each notify once, both naming the list.
  EXPECT_EQ(senders, (std::vector<TPersistent*>{strings.get(), strings.get()}));
  // Destroying the link ends its notifications: the next change adds nothing.
  link.reset();
  item->SetDescription("y");
  EXPECT_EQ(senders.size(), 2u);

  TKitChangeLink second;
  strings->RegisterLink(&second);
  // Deleting an item takes it out of its container.
  delete item;
  EXPECT_EQ(strings->ItemCount(), 0);
  strings.reset();
  // Destroying the container clears the still-living link's sender.
  EXPECT_EQ(second.Sender(), nullptr);
}

TEST(KitContainersTest, BitmapItemsLoadFromTheirSourceWhenFirstAsked) {
  test_support::TempFolder folder;
  TKitBitmapList stored(nullptr);
  Fill(stored);
  stored.SaveToFile(folder.File("pics.bml"));
  Picture(2, 3, clBlue)->SaveToFile(folder.File("pic12.bmp"));

  TKitBitmapList lazy(nullptr);
  // With the fixed prefix the file name set below is used as it stands.
  lazy.SetPathPrefix(TKitPathPrefix::ppFixed);
  TKitBitmapListItem& item = *lazy.Items(lazy.AddItem());
  item.SetIdent(1);
  lazy.SetSource(TKitContainerSource::csContainerFile);
  lazy.SetFileName(folder.File("pics.bml"));
  // A fixed prefix names no folder: the file name is used as it stands.
  EXPECT_EQ(lazy.GetSize(0, 0), 6);
  // Identifier 1 reads Fill's item 1, a 6 x 4 green picture, so its bottom-right pixel (5, 3) is
  // green.
  EXPECT_EQ(item.Bitmap().Canvas().Pixels(5, 3), clGreen);

  // An identifier past the file's items names no record.
  TKitBitmapListItem& missing = *lazy.Items(lazy.AddItem());
  missing.SetIdent(3);
  // Fill wrote items 0 to 2, so identifier 3 finds no record.
  EXPECT_EQ(ErrorText<EReadError>([&] { missing.Bitmap(); }), "Stream read error");

  TKitBitmapListItem& numbered = *lazy.Items(lazy.AddItem());
  numbered.SetIdent(12);
  lazy.SetSource(TKitContainerSource::csBitmapFile);
  // The item with identifier 12 reads pic12.bmp, the 2 x 3 picture saved above, although the file
  // name set is picture.bmp.
  lazy.SetFileName(folder.File("picture.bmp"));
  EXPECT_EQ(numbered.Bitmap().Height(), 3);

  // A library source gives no bitmap, and no error; a module resource
  // cannot be read here.
  TKitBitmapListItem& library = *lazy.Items(lazy.AddItem());
  lazy.SetSource(TKitContainerSource::csLibrary);
  // The inner EXPECT checks the bitmap is empty; the outer one checks that asking for it throws
  // nothing.
  EXPECT_NO_THROW(EXPECT_TRUE(library.Bitmap().Empty()));
  lazy.SetSource(TKitContainerSource::csResource);
  EXPECT_EQ(ErrorText<EReadError>([&] { library.Bitmap(); }), "Stream read error");
}

}  // namespace
}  // namespace jw
