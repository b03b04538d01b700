// The note window's text editor and margins commands, through the scripted
// dialog service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/editor_form.h"
#include "app/folders.h"
#include "app/margins_form.h"
#include "app/scrap_form.h"
#include "app/settings.h"
#include "platform/gui/dialogs_scripted.h"
#include "tests/app/scripted_dialogs_test.h"

namespace jw {
namespace {

class NoteDialogsTest : public ScriptedDialogsTest {
 protected:
  void SetUp() override {
    ScriptedDialogsTest::SetUp();
    // Records whether the settings file was there before, so TearDown removes it only when the
    // test created it.
    had_ini_ = std::filesystem::exists(IniFileName());
    note_.reset(MakeForm<TScrapForm>(nullptr));
  }
  void TearDown() override {
    // The note goes before the base TearDown, while the dialog service is still in place.
    note_.reset();
    ScriptedDialogsTest::TearDown();
    if (!had_ini_) std::filesystem::remove(IniFileName());
  }

  // Runs the editor on text, lets edit change the memo, and answers result.
  std::string EditedText(std::string text, TModalResult result,
                         const std::string* typed = nullptr) {
    // EditText changes text in place. The memo's content as first shown goes to shown_ for the
    // caller.
    std::string shown;
    dialogs_->AnswerForm<TEditorForm>([&](TEditorForm& form) {
      shown = form.Memo1->Text();
      if (typed != nullptr) form.Memo1->SetText(*typed);
      return result;
    });
    EditText(text);
    shown_ = shown;
    return text;
  }

  std::unique_ptr<TScrapForm> note_;
  std::string shown_;
  bool had_ini_ = false;
};

// The memo's line breaks become CRs one for one: OK on an unchanged text
// keeps it.
TEST_F(NoteDialogsTest, EditorBreaksLinesWithCrAndCancelKeepsTheText) {
  struct Case {
    std::string text;
    std::string shown;
    std::string result;
  };
  // A CR, an LF or a CRLF each becomes one line break in the memo, and on OK each break comes back
  // as a single CR: "a\rb\nc\r\nd" shows as four lines and returns "a\rb\rc\rd". Trailing and
  // doubled breaks keep their empty lines.
  const Case cases[] = {
      {"one", "one", "one"},
      {"", "", ""},
      {"a\rb\nc\r\nd", "a\nb\nc\nd", "a\rb\rc\rd"},
      {"end\r", "end\n", "end\r"},
      {"two\r\rgap", "two\n\ngap", "two\r\rgap"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditedText(c.text, mrOk), c.result) << c.text;
    EXPECT_EQ(shown_, c.shown) << c.text;
  }
  const std::string typed = "new\nlines";
  EXPECT_EQ(EditedText("old", mrOk, &typed), "new\rlines");
  // Cancel returns the text as given, its LF left unconverted.
  EXPECT_EQ(EditedText("old\nkept", mrCancel, &typed), "old\nkept");

  // The note's "Text editor..." command edits the note's own text.
  note_->Message = "note";
  dialogs_->AnswerForm<TEditorForm>([&](TEditorForm& form) {
    form.Memo1->SetText("changed");
    return mrOk;
  });
  note_->Editor1->Click();
  EXPECT_EQ(note_->Message, "changed");
}

// Margins are whole numbers from 0 that leave the text room on the paper;
// OK is refused with a word until they are. Cancel changes nothing.
TEST_F(NoteDialogsTest, MarginEntriesMustLeaveRoomForTextAndCancelChangesNothing) {
  const std::string paper = "note-dialogs-test-100x80.bmp";
  std::filesystem::create_directories(PaperFolder());
  TBitmap bitmap;
  bitmap.SetSize(100, 80);
  bitmap.SaveToFile(PaperFolder() + paper);
  // Removes the paper file when the test ends, even when an ASSERT leaves early.
  struct Remove {
    ~Remove() { std::filesystem::remove(path); }
    std::string path;
  } remove{PaperFolder() + paper};
  note_->PaperFile = paper;
  // Loads the paper so the dialog knows its 100 x 80 size.
  note_->RebuildShape();
  note_->TopMargin = 1;
  note_->LeftMargin = 2;
  note_->RightMargin = 3;
  // The refused entries are: not a whole number, negative, left plus right equal to the 100 px
  // width, top equal to the 80 px height, empty, and two ints whose sum passes the int range.
  const struct {
    const char* top;
    const char* left;
    const char* right;
  } refused[] = {{"12ab", "0", "0"}, {"-7", "0", "0"}, {"0", "60", "40"},
                 {"80", "0", "0"},   {"", "0", "0"},   {"0", "2147483647", "2147483647"}};
  for (const auto& entries : refused) {
    std::string message;
    dialogs_->AnswerForm<TMarginForm>([&](TMarginForm& form) {
      form.TopEdit->SetText(entries.top);
      form.LeftEdit->SetText(entries.left);
      form.RightEdit->SetText(entries.right);
      // Keeps the close query's refusal. The OK returned afterwards must then change nothing.
      message = CloseQueryOnOk(form, *form.OKBtn);
      return mrOk;
    });
    note_->Setmargins1->Click();
    EXPECT_EQ(message,
              "Margins are whole numbers of pixels from 0 that leave room for text on the 100 x "
              "80 paper.")
        << entries.top << " " << entries.left << " " << entries.right;
    EXPECT_EQ((TPaperMargins{note_->TopMargin, note_->LeftMargin, note_->RightMargin}),
              (TPaperMargins{1, 2, 3}));
  }

  dialogs_->AnswerForm<TMarginForm>([&](TMarginForm& form) {
    EXPECT_EQ(form.Caption(), "Margin Settings");
    EXPECT_EQ(form.TopEdit->Text(), "1");
    EXPECT_EQ(form.LeftEdit->Text(), "2");
    EXPECT_EQ(form.RightEdit->Text(), "3");
    // These entries are accepted at the limits. Spaces around 79 are allowed, and 79 of 80 rows
    // and 0 + 99 of 100 columns each leave one pixel for text.
    form.TopEdit->SetText(" 79 ");
    form.LeftEdit->SetText("0");
    form.RightEdit->SetText("99");
    EXPECT_EQ(CloseQueryOnOk(form, *form.OKBtn), "");
    return mrOk;
  });
  note_->Setmargins1->Click();
  EXPECT_EQ((TPaperMargins{note_->TopMargin, note_->LeftMargin, note_->RightMargin}),
            (TPaperMargins{79, 0, 99}));
  // The margins are kept for the paper as well as on the note.
  EXPECT_EQ(ReadPaperMargins(paper), (TPaperMargins{79, 0, 99}));

  dialogs_->AnswerForm<TMarginForm>([](TMarginForm& form) {
    form.TopEdit->SetText("40");
    return mrCancel;
  });
  note_->Setmargins1->Click();
  EXPECT_EQ(note_->TopMargin, 79);
  EXPECT_EQ(ReadPaperMargins(paper), (TPaperMargins{79, 0, 99}));
  // Every queued answer was used, one dialog per click.
  EXPECT_EQ(dialogs_->PendingAnswers(), 0);
}

}  // namespace
}  // namespace jw
