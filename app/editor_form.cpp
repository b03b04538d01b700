#include "app/editor_form.h"

#include <memory>
#include <tuple>

#include "app/dialog_layout.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"

namespace jw {

TEditorForm::TEditorForm(TComponent* owner) : TForm(owner) {
  SetUpDialog(*this, "Jotterwick Editor", TFormBorderStyle::bsSizeable, TPosition::poScreenCenter,
              400, 300);

  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetHeight(41);
  Panel1->SetAlign(TAlign::alBottom);
  Memo1 = new TMemo(this);
  Memo1->SetParent(this);
  Memo1->SetScrollBars(TScrollStyle::ssVertical);
  Memo1->SetAlign(TAlign::alClient);

  std::tie(OKBtn, CancelBtn) = PlaceOkCancel(this, Panel1, 228, 316, 8, false);
}

// The note breaks its lines at CR; the memo's own breaks become CRs one for
// one, so that OK on an unchanged text leaves it as it was.
void EditText(std::string& text) {
  std::unique_ptr<TEditorForm> form(MakeForm<TEditorForm>(Application));
  form->Memo1->SetText(text);
  // Keys typed as soon as the editor opens go into the text.
  form->Memo1->SetFocus();
  if (Dialogs().ShowModal(*form) != mrOk) return;
  const std::string shown = form->Memo1->Text();
  std::string edited;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    edited += shown[i] == '\n' ? '\r' : shown[i];
  }
  text = edited;
}

}  // namespace jw
