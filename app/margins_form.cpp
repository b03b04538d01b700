/*
 * Edits the three text margins of a note's paper as decimal text entries. ReadEntries parses them
 * and checks them against the paper size the caller sets. FormCloseQuery keeps the dialog open
 * with a message while that check fails. EditMargins fills the entries, runs the dialog modally
 * and copies the result only on a valid OK.
 */
#include "app/margins_form.h"

#include <memory>
#include <string>
#include <tuple>

#include "app/dialog_layout.h"
#include "app/str_lib.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/strings.h"

namespace jw {

TMarginForm::TMarginForm(TComponent* owner) : TForm(owner) {
  SetUpDialog(*this, "Margin Settings", TFormBorderStyle::bsDialog, TPosition::poDesktopCenter, 256,
              148);
  Label1 = PlaceControl<TLabel>(this, this, 16, 16, 40, 17, "Top");
  TopEdit = PlaceControl<TEdit>(this, this, 64, 12, 80, 24);
  Label2 = PlaceControl<TLabel>(this, this, 16, 48, 40, 17, "Left");
  LeftEdit = PlaceControl<TEdit>(this, this, 64, 44, 80, 24);
  Label3 = PlaceControl<TLabel>(this, this, 16, 80, 40, 17, "Right");
  RightEdit = PlaceControl<TEdit>(this, this, 64, 76, 80, 24);
  std::tie(OKBtn, CancelBtn) = PlaceOkCancel(this, this, 84, 168, 112);
  OnCloseQuery = [this](TPersistent* sender, bool& can_close) {
    FormCloseQuery(sender, can_close);
  };
}

// A margin is a whole number from 0, and together they leave the text at
// least a pixel of the paper before scaling.
bool TMarginForm::ReadEntries(TPaperMargins& margins) const {
  const auto read = [](const TEdit& edit, int& margin) {
    // Leading and trailing blanks are ignored; a non-number or a negative entry fails.
    return TryStrToInt(Trim(edit.Text()), margin) && margin >= 0;
  };
  // Summed in 64 bits so two huge entries cannot overflow; on a 200-wide paper, Left 100 with
  // Right 99 passes while 100 with 100 fails. There is no bottom margin, so Top only has to stay
  // below the height.
  return read(*TopEdit, margins.Top) && read(*LeftEdit, margins.Left) &&
         read(*RightEdit, margins.Right) && margins.Top < PaperHeight &&
         int64_t{margins.Left} + margins.Right < PaperWidth;
}

void TMarginForm::FormCloseQuery(TPersistent*, bool& can_close) {
  if (ModalResult() != mrOk) return;
  TPaperMargins margins;
  if (ReadEntries(margins)) return;
  ShowMessage("Margins are whole numbers of pixels from 0 that leave room for text on the " +
              std::to_string(PaperWidth) + " x " + std::to_string(PaperHeight) + " paper.");
  can_close = false;
}

bool EditMargins(TPaperMargins& margins, int paper_width, int paper_height) {
  std::unique_ptr<TMarginForm> form(MakeForm<TMarginForm>(Application));
  // Set before the run, because ReadEntries fails against the zero default.
  form->PaperWidth = paper_width;
  form->PaperHeight = paper_height;
  form->TopEdit->SetText(std::to_string(margins.Top));
  form->LeftEdit->SetText(std::to_string(margins.Left));
  form->RightEdit->SetText(std::to_string(margins.Right));
  if (Dialogs().ShowModal(*form) != mrOk) return false;
  TPaperMargins entered;
  if (!form->ReadEntries(entered)) return false;
  margins = entered;
  return true;
}

}  // namespace jw
