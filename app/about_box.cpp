/*
 * Builds the about dialog: a lowered panel of labels with the program's name, version, description
 * and contact lines above a single OK button that closes the form.
 */
#include "app/about_box.h"

#include "app/dialog_layout.h"

namespace jw {

// The one dialog shown without waiting for it: it stays above the notes
// that stay on top as the waiting ones do.
TAboutBox::TAboutBox(TComponent* owner) : TForm(owner) {
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetUpDialog(*this, "About Jotterwick", TFormBorderStyle::bsDialog, TPosition::poScreenCenter, 298,
              212);

  // Each placement gives owner, parent, then left, top, width and height; the labels' parent is
  // Panel1, so their coordinates count from the panel.
  Panel1 = PlaceControl<TPanel>(this, this, 8, 8, 281, 161);
  Panel1->SetBevelOuter(TPanelBevel::bvLowered);
  ProductName = PlaceControl<TLabel>(this, Panel1, 16, 12, 249, 28, "Jotterwick");
  ProductName->Font().SetSize(16);
  ProductName->Font().SetStyle(fsBold);
  Version = PlaceControl<TLabel>(this, Panel1, 16, 44, 249, 17, "Version 1.0");
  Comments = PlaceControl<TLabel>(this, Panel1, 16, 68, 249, 34,
                                  "Paper notes for the desktop, with alarms and e-mail.");
  Comments->SetWordWrap(true);
  SupportAddress =
      PlaceControl<TLabel>(this, Panel1, 16, 108, 249, 17, "Support: support@jotterwick.org");
  WebSite = PlaceControl<TLabel>(this, Panel1, 16, 130, 249, 17, "Web: www.jotterwick.org");
  OKButton = PlaceControl<TButton>(this, this, 111, 178, 75, 25, "OK");
  // With both Default and Cancel set, Enter and Escape each press OK.
  OKButton->SetDefault(true);
  OKButton->SetCancel(true);
  OKButton->OnClick = [this](TPersistent* sender) { OKButtonClick(sender); };
}

void TAboutBox::OKButtonClick(TPersistent*) {
  Close();
}

}  // namespace jw
