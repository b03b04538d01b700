// TMarginForm, the dialog for the text margins of a note's paper, and
// EditMargins, which runs it.
#pragma once

#include "app/settings.h"
#include "platform/gui/buttons.h"
#include "platform/gui/edit.h"
#include "platform/gui/forms.h"
#include "platform/gui/std_controls.h"

namespace jw {

class TMarginForm : public TForm {
 public:
  explicit TMarginForm(TComponent* owner);

  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* TopEdit;
  TEdit* LeftEdit;
  TEdit* RightEdit;
  TButton* OKBtn;
  TButton* CancelBtn;
  // The paper's size before scaling, which the margins must leave room in.
  int PaperWidth = 0;
  int PaperHeight = 0;

  // The entries as margins; false when one is no whole number, is below 0,
  // or they leave no room for text on the paper.
  bool ReadEntries(TPaperMargins& margins) const;
  // OK is refused, with a message, while ReadEntries fails.
  void FormCloseQuery(TPersistent* sender, bool& can_close);
};

// Shows the margins in decimal, for a paper of the given size before
// scaling; on OK they become the entries, which the dialog has checked, and
// the result is true. Cancel changes nothing and gives false.
bool EditMargins(TPaperMargins& margins, int paper_width, int paper_height);

}  // namespace jw
