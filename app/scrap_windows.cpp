#include "app/scrap_windows.h"

#include <memory>
#include <vector>

#include "app/folders.h"
#include "app/scrap_form.h"
#include "platform/gui/application.h"

namespace jw {

// A note that cannot be made (no paper to shape it) goes at once, so it is
// never saved.
TScrapForm* NewScrap() {
  CreateOnTop = false;
  std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(Application));
  note->Message.clear();
  note->PaperFile = PaperFileForNote();
  note->ImageScale = 1.0;
  note->stayontop1->SetChecked(false);
  note->RebuildShape();
  note->SetTop((Screen->Height() - note->ClientHeight()) / 2);
  note->SetLeft((Screen->Width() - note->ClientWidth()) / 2);
  note->SetVisible(true);
  return note.release();
}

// Showing a form moves it in the screen's list, so the walk needs a copy.
// Shown again, the notes come back in one batch as at start-up.
void ShowAllScraps(bool visible) {
  std::vector<TCustomForm*> bottom_to_top;
  for (int i = Screen->FormCount() - 1; i >= 0; --i)
    if (auto* note = dynamic_cast<TScrapForm*>(Screen->Forms(i))) bottom_to_top.push_back(note);
  if (visible) {
    TCustomForm::ShowStacked(bottom_to_top);
    return;
  }
  for (TCustomForm* note : bottom_to_top) note->SetVisible(false);
}

}  // namespace jw
