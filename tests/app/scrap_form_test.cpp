/*
 * Exercises the note form through its public fields, menu items and key handler, with a scripted
 * dialog service that supplies each answer and records every dialog shown. Papers are bitmaps
 * written once per suite into the paper folder: a white sheet inside a red frame, where red is the
 * form's transparent colour, so the white area becomes the note's outline. Each test gets a fresh
 * form, reset settings and a fixed default font. After PaperFile or ImageScale changes,
 * RebuildShape is what turns them into the picture, region and client size the tests check.
 * Wrapping, angle and font entry, scale limits and UTF-8 backspace are covered too.
 */
#include "app/scrap_form.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>
#include <QtCore/Qt>

#include "app/folders.h"
#include "app/settings.h"
#include "app/utf8_text.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs_scripted.h"
#include "platform/rtl/exceptions.h"

namespace jw {
namespace {

// Test papers live in the paper folder beside the test executable, under
// names no shipped paper has.
const char kRectPaper[] = "test-rect-200x300.bmp";
const char kSmallPaper[] = "test-small-100x80.bmp";
const char kWidePaper[] = "test-wide-5000x4.bmp";
const char kTinyPaper[] = "test-tiny-2x2.bmp";
// 8193 is one more than the 8192 side limit named in the scale tests, and one pixel high, so no
// scale keeps both of its sides in bounds.
const char kLongPaper[] = "test-long-8193x1.bmp";

// A white paper of the given size with a pure red border `border` wide.
void WritePaper(const std::string& name, int width, int height, int border) {
  // The whole bitmap is painted red and then a white rectangle inset by border; a border of 0
  // leaves the paper all white, with no frame.
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  bitmap.Canvas().Brush().SetColor(clRed);
  bitmap.Canvas().FillRect(Rect(0, 0, width, height));
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(Rect(border, border, width - border, height - border));
  // An existing file of the same name is overwritten, which the pixel-sharing test relies on to
  // change a paper in place.
  bitmap.SaveToFile(PaperFolder() + name);
}

class ScrapFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(PaperFolder());
    WritePaper(kRectPaper, 200, 300, 4);
    WritePaper(kSmallPaper, 100, 80, 5);
    WritePaper(kWidePaper, 5000, 4, 0);
    WritePaper(kTinyPaper, 2, 2, 0);
    WritePaper(kLongPaper, 8193, 1, 0);
  }
  static void TearDownTestSuite() {
    for (const char* name : {kRectPaper, kSmallPaper, kWidePaper, kTinyPaper, kLongPaper})
      std::filesystem::remove(PaperFolder() + name);
  }

  void SetUp() override {
    ScrapSettings = TScrapSettings();
    // A new note takes this description as its FontDesc.
    ScrapSettings.DefaultFontDesc = "DejaVu Sans,12,0";
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The pointer is borrowed: the service owns the scripted dialogs, and the pointer is valid
    // only until TearDown sets the service to null.
    dialogs_ = dialogs.get();
    SetDialogService(std::move(dialogs));
    form_.reset(MakeForm<TScrapForm>(nullptr));
  }
  void TearDown() override {
    // The form is destroyed before the dialog service it may use is dropped.
    form_.reset();
    SetDialogService(nullptr);
    ScrapSettings = TScrapSettings();
  }

  void UsePaper(const std::string& name) {
    form_->PaperFile = name;
    form_->ImageScale = 1.0;
    form_->RebuildShape();
  }
  // Keeps only the text of each line and drops its position.
  std::vector<std::string> LineTexts() {
    std::vector<std::string> texts;
    for (const auto& line : form_->MessageLines()) texts.push_back(line.Text);
    return texts;
  }

  ScriptedDialogs* dialogs_ = nullptr;
  std::unique_ptr<TScrapForm> form_;
};

TEST_F(ScrapFormTest, ANewNoteStartsWithTheDefaults) {
  EXPECT_EQ(form_->Caption(), "Scrap");
  EXPECT_EQ(form_->BorderStyle(), TFormBorderStyle::bsNone);
  EXPECT_EQ(form_->ClientWidth(), 237);
  EXPECT_EQ(form_->ClientHeight(), 249);
  EXPECT_EQ(form_->Message, "");
  EXPECT_EQ(form_->ImageScale, 1.0);
  EXPECT_EQ(form_->FontDesc, "DejaVu Sans,12,0");
  EXPECT_EQ(form_->Canvas().Font().Name(), "DejaVu Sans");
  EXPECT_EQ(form_->sfImageForm1->Options(), ifUseWindowsDrag);
  EXPECT_EQ(form_->sfImageForm1->TransparentColor(), clRed);
  EXPECT_EQ(form_->sfImageForm1->PopupMenu(), form_->PopupMenu1);
}

TEST_F(ScrapFormTest, TheMenuListsEveryNoteCommandInOrder) {
  std::vector<std::string> captions;
  TMenuItem& items = form_->PopupMenu1->Items();
  for (int i = 0; i < items.Count(); ++i) captions.push_back(items.Items(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Font...", "Font Angle...", "-", "Change Paper...", "Enlarge", "Shrink",
                          "Stay On Top", "Set margins...", "-", "Text editor...", "Clear text",
                          "Delete scrap...", "-", "Set Alarm...", "-", "Email scrap..."}));
  EXPECT_EQ(form_->Font1->ShortCut(), 16454);
  EXPECT_EQ(form_->Clear1->ShortCut(), 16451);
}

TEST_F(ScrapFormTest, DragFrameOnlyTurnsWholeWindowDragOff) {
  ScrapSettings.DragFrameOnly = true;
  std::unique_ptr<TScrapForm> form(MakeForm<TScrapForm>(nullptr));
  // An Options value of zero means whole-window drag is off.
  EXPECT_EQ(form->sfImageForm1->Options(), 0);
}

TEST_F(ScrapFormTest, ClientSizeIsTheOutlinesBoxPlusTen) {
  UsePaper(kSmallPaper);
  ASSERT_TRUE(form_->ShapeRegion);
  // The outline is the non-red area: 100×80 with a border of 5 gives Rect(5,5,95,75), a 90×70 box,
  // and the client size is 90+10 by 70+10.
  EXPECT_EQ(form_->ShapeRegion->BoundingBox(), Rect(5, 5, 95, 75));
  EXPECT_EQ(form_->ClientWidth(), 100);
  EXPECT_EQ(form_->ClientHeight(), 80);
  ASSERT_TRUE(form_->WindowRegion());
  EXPECT_EQ(*form_->WindowRegion(), *form_->ShapeRegion);
}

TEST_F(ScrapFormTest, NotesOnOnePaperShareItsPixelsUntilTheFileChanges) {
  UsePaper(kSmallPaper);
  auto pixels = [](TScrapForm& form) {
    // Equal bit pointers mean the notes share one pixel buffer, not two equal copies.
    return form.sfImageForm1->Picture().Bitmap().Image().constBits();
  };
  std::unique_ptr<TScrapForm> same(MakeForm<TScrapForm>(nullptr));
  same->PaperFile = kSmallPaper;
  same->RebuildShape();
  EXPECT_EQ(pixels(*same), pixels(*form_));
  // The paper is rewritten with a border of 9 so a new load must give new pixels, then restored to
  // a border of 5; the changed note's box becomes 9..91 by 9..71.
  WritePaper(kSmallPaper, 100, 80, 9);
  std::unique_ptr<TScrapForm> changed(MakeForm<TScrapForm>(nullptr));
  changed->PaperFile = kSmallPaper;
  changed->RebuildShape();
  WritePaper(kSmallPaper, 100, 80, 5);
  EXPECT_NE(pixels(*changed), pixels(*form_));
  EXPECT_EQ(changed->ShapeRegion->BoundingBox(), Rect(9, 9, 91, 71));
}

TEST_F(ScrapFormTest, APaperNameInAnotherCaseIsFound) {
  UsePaper("TEST-SMALL-100X80.BMP");
  EXPECT_EQ(form_->ClientWidth(), 100);
}

TEST_F(ScrapFormTest, AMissingPaperRaisesAndChangesNothing) {
  UsePaper(kSmallPaper);
  form_->PaperFile = "no-such-paper.bmp";
  // The throw leaves the note as it was, still 100 wide.
  EXPECT_THROW(form_->RebuildShape(), Exception);
  EXPECT_EQ(form_->ClientWidth(), 100);
}

TEST_F(ScrapFormTest, ALongWordBreaksAtTheLastCharacterThatFits) {
  UsePaper(kRectPaper);
  form_->Message = std::string(60, 'W');
  const auto lines = form_->MessageLines();
  ASSERT_GE(lines.size(), 2u);
  // The outline's right edge is at 196; a line's end is tested where the
  // line is written plus its width.
  const TRect box = form_->ShapeRegion->BoundingBox();
  const std::string& first = lines[0].Text;
  ASSERT_FALSE(first.empty());
  // Together these two checks pin the break: the first line ends left of the outline, and one more
  // W would reach it.
  EXPECT_LT(lines[0].X + form_->Canvas().TextWidth(first), box.Right);
  EXPECT_GE(lines[0].X + form_->Canvas().TextWidth(first + "W"), box.Right);
  std::string joined;
  for (const auto& line : lines) joined += line.Text;
  EXPECT_EQ(joined, form_->Message);
}

TEST_F(ScrapFormTest, WordsWrapAfterTheLastBlankAndNothingIsLost) {
  UsePaper(kRectPaper);
  form_->Message =
      "the quick brown fox jumps over the lazy dog, and then the quick brown fox "
      "jumps again over the lazy dog";
  const std::vector<std::string> lines = LineTexts();
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size()) {
      // Every line but the last must end in the blank or comma it was broken after; the last line
      // is exempt.
      EXPECT_TRUE(lines[i].back() == ' ' || lines[i].back() == ',') << lines[i];
    }
    joined += lines[i];
  }
  EXPECT_EQ(joined, form_->Message);
}

TEST_F(ScrapFormTest, CarriageReturnsBreakLines) {
  UsePaper(kRectPaper);
  // A trailing carriage return opens no empty line, a lone one gives one empty line, and an empty
  // message gives no lines at all.
  const struct {
    const char* message;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\rcd", {"ab", "cd"}},
      {"ab\r\rcd", {"ab", "", "cd"}},
      {"ab\r", {"ab"}},
      {"ab\rcd\r", {"ab", "cd"}},
      {"\r", {""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    form_->Message = c.message;
    EXPECT_EQ(LineTexts(), c.lines) << c.message;
  }
}

TEST_F(ScrapFormTest, TheLineStepGrowsWithTheAngle) {
  UsePaper(kRectPaper);
  form_->Message = "a\rb";
  const int height = form_->Canvas().TextHeight("Mg");
  auto lines = form_->MessageLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Y - lines[0].Y, height);
  form_->FontAngle = 45;
  lines = form_->MessageLines();
  ASSERT_EQ(lines.size(), 2u);
  // The step is the height divided by cos 45° and truncated: a height of 19 gives trunc(26.87) =
  // 26.
  EXPECT_EQ(lines[1].Y - lines[0].Y, int(std::trunc(height / std::cos(std::numbers::pi / 4))));
}

TEST_F(ScrapFormTest, WrappingNeverSplitsACharacter) {
  UsePaper(kRectPaper);
  std::string message;
  for (int i = 0; i < 80; ++i) message += "\xC3\xA9";  // é
  form_->Message = message;
  const std::vector<std::string> lines = LineTexts();
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& line : lines) {
    // Each é is two bytes, so a line holding only whole characters has an even size and half as
    // many code points as bytes.
    EXPECT_EQ(line.size() % 2, 0u);
    EXPECT_EQ(CodePointEnds(line).size() * 2, line.size());
  }
}

TEST_F(ScrapFormTest, TheWalkStopsBelowTheNote) {
  UsePaper(kSmallPaper);
  // 500 carriage returns would step far below an 80-pixel note; the walk stops once Y passes the
  // client height, so fewer than 20 lines come back.
  form_->Message = std::string(500, '\r') + "x";
  const auto lines = form_->MessageLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(lines.back().Y, form_->ClientHeight());
  EXPECT_LT(lines.size(), 20u);
}

// Decimals are taken; what is no number is refused with a word and changes
// nothing.
TEST_F(ScrapFormTest, AngleEntriesAreNumbersWithinFortyFive) {
  const struct {
    const char* entry;
    double angle;
  } cases[] = {{"60", 45}, {"-90", -45}, {"12.5", 12.5}, {" 30 ", 30}, {"-0.25", -0.25}};
  for (const auto& c : cases) {
    form_->FontAngle = 7;
    dialogs_->AnswerInput(std::string(c.entry));
    form_->FontAngle1Click(nullptr);
    EXPECT_EQ(form_->FontAngle, c.angle) << c.entry;
    EXPECT_EQ(form_->Canvas().Font().Orientation(), int(c.angle * 10)) << c.entry;
  }
  for (const char* entry : {"abc", "", "12,5x", "nan"}) {
    form_->FontAngle = 7;
    const size_t shown = dialogs_->Calls().size();
    dialogs_->AnswerInput(std::string(entry));
    form_->FontAngle1Click(nullptr);
    EXPECT_EQ(form_->FontAngle, 7) << entry;
    // A refused entry shows two dialogs: the input prompt, then the message that names the entry.
    ASSERT_EQ(dialogs_->Calls().size(), shown + 2) << entry;
    EXPECT_EQ(dialogs_->Calls().back().text,
              "\"" + std::string(entry) + "\" is not an angle in degrees.");
  }
  // The second-to-last call is the prompt, which was offered the current angle 7 as its value.
  const DialogCall& call = dialogs_->Calls()[dialogs_->Calls().size() - 2];
  EXPECT_EQ(call.caption, "Font Angle Dialog");
  EXPECT_EQ(call.text, "Enter the text angle in degrees (-45 to 45)");
  EXPECT_EQ(call.value, "7");
  form_->FontAngle = 12;
  // A cancelled input, given as nullopt, leaves the angle untouched.
  dialogs_->AnswerInput(std::nullopt);
  form_->FontAngle1Click(nullptr);
  EXPECT_EQ(form_->FontAngle, 12);
}

TEST_F(ScrapFormTest, EnlargeThenShrinkReturnsToTheScale) {
  UsePaper(kSmallPaper);
  form_->Enlarge->Click();
  EXPECT_EQ(form_->ImageScale, 1.25);
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), 125);
  form_->Shrink1->Click();
  EXPECT_EQ(form_->ImageScale, 1.0);
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), 100);
  EXPECT_TRUE(form_->Visible());
}

TEST_F(ScrapFormTest, EnlargeAndShrinkStopAtTheSizeLimits) {
  UsePaper(kWidePaper);
  // Each step multiplies by 1.25: 5000 becomes 6250, then 7812.5, which is truncated to 7812.
  form_->Enlarge->Click();  // 6250
  form_->Enlarge->Click();  // 7812
  EXPECT_EQ(form_->ImageScale, 1.5625);
  form_->Enlarge->Click();  // 9765 would pass 8192
  EXPECT_EQ(form_->ImageScale, 1.5625);
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), 7812);
  UsePaper(kTinyPaper);
  // Each shrink multiplies by 0.8: the 2-pixel side becomes 1.6, 1.28 and 1.024, and the scale
  // reaches 0.8³ = 0.512.
  for (int i = 0; i < 3; ++i) form_->Shrink1->Click();  // 1.6, 1.28, 1.02 pixels
  EXPECT_DOUBLE_EQ(form_->ImageScale, 0.512);
  form_->Shrink1->Click();  // 0.8 pixels would leave nothing
  EXPECT_DOUBLE_EQ(form_->ImageScale, 0.512);
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), 1);
}

TEST_F(ScrapFormTest, AStoredScaleBeyondTheLimitsIsBroughtBack) {
  form_->PaperFile = kWidePaper;
  // A stored scale is not refused; it is brought back within the limits when the note is rebuilt.
  form_->ImageScale = 100;
  form_->RebuildShape();
  EXPECT_LE(form_->sfImageForm1->Picture().Width(), kMaxScaledPaperSide);
  EXPECT_GE(form_->sfImageForm1->Picture().Height(), 1);
  form_->PaperFile = kTinyPaper;
  form_->ImageScale = 0.001;
  form_->RebuildShape();
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), 1);
  // Near the largest double the longer side would be infinite.
  form_->PaperFile = kWidePaper;
  form_->ImageScale = 1e308;
  form_->RebuildShape();
  EXPECT_LE(form_->sfImageForm1->Picture().Width(), kMaxScaledPaperSide);
  EXPECT_GE(form_->sfImageForm1->Picture().Height(), 1);
  // No scale keeps both sides of this paper within bounds.
  form_->PaperFile = kLongPaper;
  form_->ImageScale = 1.0;
  form_->RebuildShape();
  // Width is held at the limit while the one-pixel height stays 1.
  EXPECT_EQ(form_->sfImageForm1->Picture().Width(), kMaxScaledPaperSide);
  EXPECT_EQ(form_->sfImageForm1->Picture().Height(), 1);
}

// The notes table holds 250 characters of a paper's name or a font's
// description; a longer one is refused with a word instead of coming back
// cut, as another paper or font, at the next start.
TEST_F(ScrapFormTest, APaperOrFontTooLongToKeepIsRefused) {
  UsePaper(kSmallPaper);
  // The longest name is 246 + 4 = 250 characters; too_long is 251.
  const std::string longest = std::string(246, 'p') + ".bmp";
  const std::string too_long = "p" + longest;
  for (const std::string& name : {longest, too_long}) WritePaper(name, 30, 30, 2);
  // Only the bare name counts against the limit; the directory part of the chosen path is dropped.
  dialogs_->AnswerOpenFile("/somewhere/" + too_long);
  EXPECT_THROW(form_->SelectPaper1->Click(), EInvalidOperation);
  EXPECT_EQ(form_->PaperFile, kSmallPaper);
  dialogs_->AnswerOpenFile("/somewhere/" + longest);
  form_->SelectPaper1->Click();
  EXPECT_EQ(form_->PaperFile, longest);
  for (const std::string& name : {longest, too_long}) std::filesystem::remove(PaperFolder() + name);

  const std::string font_desc = form_->FontDesc;
  // The description adds the size and more after the name, so a 250-character name alone pushes it
  // past the limit.
  dialogs_->AnswerFont(true, [](TFont& font) { font.SetName(std::string(250, 'f')); });
  EXPECT_THROW(form_->Font1Click(nullptr), EInvalidOperation);
  EXPECT_EQ(form_->FontDesc, font_desc);
}

TEST_F(ScrapFormTest, ChangePaperLooksInThePaperFolderByBareName) {
  UsePaper(kSmallPaper);
  form_->ImageScale = 1.25;
  dialogs_->AnswerOpenFile("/somewhere/else/" + std::string(kRectPaper));
  form_->SelectPaper1->Click();
  EXPECT_EQ(form_->PaperFile, kRectPaper);
  EXPECT_EQ(form_->ImageScale, 1.0);
  // The rect paper is 200 wide with a border of 4, so its box is 192 wide, and 192 + 10 = 202.
  EXPECT_EQ(form_->ClientWidth(), 202);
  // The open dialog was started in the paper folder.
  EXPECT_EQ(dialogs_->Calls().back().text, PaperFolder());
}

TEST_F(ScrapFormTest, APaperThatFailsToLoadKeepsTheOldOne) {
  UsePaper(kSmallPaper);
  form_->Enlarge->Click();
  const int width = form_->ClientWidth();
  // Copies of the width and region are taken before the failing load so they can be compared
  // afterwards.
  const TRegion shape = *form_->ShapeRegion;
  dialogs_->AnswerOpenFile("/somewhere/else/missing.bmp");
  EXPECT_THROW(form_->SelectPaper1->Click(), Exception);
  EXPECT_EQ(form_->PaperFile, kSmallPaper);
  EXPECT_EQ(form_->ImageScale, 1.25);
  EXPECT_EQ(form_->ClientWidth(), width);
  EXPECT_EQ(*form_->ShapeRegion, shape);
}

TEST_F(ScrapFormTest, TypingAppendsAndBackspaceRemovesOneCharacter) {
  // U+00E9 is stored as two UTF-8 bytes.
  for (char32_t key : {U'h', U'\u00E9', U'l', U'l', U'o'}) form_->FormKeyPress(nullptr, key);
  EXPECT_EQ(form_->Message, "h\xC3\xA9llo");
  char32_t backspace = 8;
  form_->FormKeyPress(nullptr, backspace);
  EXPECT_EQ(form_->Message, "h\xC3\xA9ll");
  // Two backspaces remove the two l's, the next one removes the two-byte é whole, and the second
  // of the last pair finds an empty note and leaves it empty.
  for (int i = 0; i < 2; ++i) form_->FormKeyPress(nullptr, backspace);
  EXPECT_EQ(form_->Message, "h\xC3\xA9");
  form_->FormKeyPress(nullptr, backspace);
  EXPECT_EQ(form_->Message, "h");
  for (int i = 0; i < 2; ++i) form_->FormKeyPress(nullptr, backspace);
  EXPECT_EQ(form_->Message, "");
  char32_t enter = 13;
  // Enter is stored as a carriage return, the same line break the wrapping splits on.
  form_->FormKeyPress(nullptr, enter);
  EXPECT_EQ(form_->Message, "\r");
  // Keys that are no text leave the note as it is.
  for (char32_t key : {U'\x1B', U'\t', U'\x7F', U'\x01', U'\u0085'}) {
    form_->FormKeyPress(nullptr, key);
    EXPECT_EQ(form_->Message, "\r") << int(key);
  }
}

// Backspace removes the last character as a walk from the front splits the
// text: every text of up to five bytes drawn from leads, continuations and
// strays of each length.
TEST(Utf8Text, DeleteLastCodePointTakesTheCharacterAWalkFromTheFrontEndsWith) {
  const char pool[] = {'a', '\xC3', '\xE2', '\xF0', '\x80', '\xA9', '\xBF', '\xFF'};
  std::vector<std::string> texts{""};
  // Each round appends every pool byte to each text of the previous round, up to five bytes: 1 + 8
  // + 64 + 512 + 4096 + 32768 = 37449 texts.
  for (size_t from = 0; texts.back().size() < 5;) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char byte : pool) texts.push_back(texts[i] + byte);
    from = to;
  }
  for (const std::string& text : texts) {
    const std::vector<size_t> ends = CodePointEnds(text);
    std::string deleted = text;
    DeleteLastCodePoint(deleted);
    // The expected result is the text cut at the end of its second-to-last code point, or empty
    // when it holds one code point or none.
    ASSERT_EQ(deleted, text.substr(0, ends.size() >= 2 ? ends[ends.size() - 2] : 0))
        << testing::PrintToString(text);
  }
}

TEST_F(ScrapFormTest, MenuShortCutsRunOnceAndDoNotType) {
  form_->Message = "abc";
  // HandleKey returns true for a shortcut it ran; Ctrl+C clears the note, and its control byte is
  // not typed in.
  EXPECT_TRUE(form_->HandleKey(Qt::Key_C, Qt::ControlModifier, "\x03"));
  EXPECT_EQ(form_->Message, "");
  dialogs_->AnswerFont(false);
  EXPECT_TRUE(form_->HandleKey(Qt::Key_F, Qt::ControlModifier, "\x06"));
  // The font dialog was shown exactly once, and declining it leaves the note empty.
  EXPECT_EQ(dialogs_->Calls().size(), 1u);
  EXPECT_EQ(form_->Message, "");
}

TEST_F(ScrapFormTest, AnAcceptedFontBecomesTheDescriptionAndKeepsTheAngle) {
  form_->FontAngle = 30;
  dialogs_->AnswerFont(true, [](TFont& font) {
    font.SetName("DejaVu Serif");
    font.SetSize(20);
    font.SetColor(clBlue);
    font.SetStyle(fsItalic);
  });
  form_->Font1Click(nullptr);
  // The font dialog was offered the current description.
  EXPECT_EQ(dialogs_->Calls().back().value, "DejaVu Sans,12,0");
  EXPECT_EQ(form_->FontDesc, "DejaVu Serif,20,16711680,fsItalic");
  EXPECT_EQ(form_->Canvas().Font().Name(), "DejaVu Serif");
  // The earlier angle of 30 is kept, as 300 tenths.
  EXPECT_EQ(form_->Canvas().Font().Orientation(), 300);
  dialogs_->AnswerFont(false);
  form_->Font1Click(nullptr);
  EXPECT_EQ(form_->FontDesc, "DejaVu Serif,20,16711680,fsItalic");
}

// Exposes the window parameters the note asks for.
class ParamsScrapForm : public TScrapForm {
 public:
  using TScrapForm::TScrapForm;
  // CreateParams is protected; this wrapper returns what the note asks of its window.
  TCreateParams Params() {
    TCreateParams params;
    CreateParams(params);
    return params;
  }
};

TEST_F(ScrapFormTest, CreateOnTopIsChosenWhenTheWindowIsCreated) {
  // CreateOnTop is read when a form is made, so it is switched off again before the second form is
  // built.
  CreateOnTop = true;
  std::unique_ptr<ParamsScrapForm> on_top(MakeForm<ParamsScrapForm>(nullptr));
  CreateOnTop = false;
  std::unique_ptr<ParamsScrapForm> normal(MakeForm<ParamsScrapForm>(nullptr));
  EXPECT_NE(on_top->Params().ExStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(normal->Params().ExStyle & WS_EX_TOPMOST, 0u);
}

}  // namespace
}  // namespace jw
