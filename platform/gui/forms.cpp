/*
 * Turns TCustomForm into a top-level Qt tool window and TDataModule into a windowless holder, both
 * built in two phases. A private FormWidget takes the window's events back into the form. Close
 * requests become SC_CLOSE messages that WndProc turns into Close, and key presses go through
 * HandleKey before the widget sees them. Activation reorders Screen's forms, with FormAccess
 * opening the form's private parts to the widget. A process-wide native filter drops a form's
 * cached screen place when its window moves. Release defers deletion to the event loop and to
 * TFormInUse holders, both guarded by the form's alive_ token.
 */
#include "platform/gui/forms.h"

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "platform/gui/qt_convert.h"
#include "platform/gui/screen_place.h"
#include "platform/gui/widget_bridge.h"

namespace jw {

namespace {

// The widget of a top-level form: adds the window manager's requests and
// key presses to what every control's widget does.
class FormWidget : public WidgetBridge {
 public:
  FormWidget(TCustomForm& form, Qt::WindowFlags flags)
      : WidgetBridge(form, nullptr, flags), form_(form) {}

  TCustomForm& Form() const { return form_; }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close: {
        // The form decides in Close(); Qt never closes the window itself.
        event->ignore();
        TMessage message{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
        CallGuarded([&] { form_.Perform(message); });
        return true;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        bool taken = false;
        CallGuarded([&] {
          taken = form_.HandleKey(key->key(), static_cast<int>(key->modifiers()),
                                  FromQString(key->text()));
        });
        if (!taken) return WidgetBridge::event(event);
        return true;
      }
      case QEvent::WindowStateChange:
        // Only a minimize from the window manager (spontaneous) becomes SC_MINIMIZE; one started
        // by code, such as Minimize, does not.
        if (isMinimized() && event->spontaneous()) {
          TMessage message{WM_SYSCOMMAND, SC_MINIMIZE, 0, 0};
          // Starts true so that, if the guarded call does not complete, the window stays
          // minimized; only a report that the default handling did not run restores it.
          bool default_ran = true;
          CallGuarded([&] { default_ran = PerformDefault(message); });
          if (!default_ran) showNormal();
        }
        return WidgetBridge::event(event);
      case QEvent::WindowActivate:
        CallGuarded([&] { Activated(); });
        return WidgetBridge::event(event);
      default:
        return WidgetBridge::event(event);
    }
  }

 private:
  bool PerformDefault(TMessage& message);
  void Activated();

  TCustomForm& form_;
};

}  // namespace

// Reaches the protected and private parts of a form for its widget.
class FormAccess {
 public:
  static bool PerformDefault(TCustomForm& form, TMessage& message) {
    return form.PerformReportingDefault(message);
  }
  // Clearing the cached place makes the next ReadPlaceFromScreen ask the server again.
  static void Moved(TCustomForm& form) { form.screen_place_.reset(); }
  static void Activated(TCustomForm& form) {
    if (Screen != nullptr) Screen->MoveToFront(&form);
    if (form.OnActivate) form.OnActivate(&form);
  }
};

namespace {

// Forgets a form's place on the screen when the server tells its window may
// have moved, so that the next ReadPlaceFromScreen asks again.
class PlaceWatcher : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) override {
    if (const std::optional<WId> moved = WindowMovedBy(event_type, message)) {
      // Windows that are not forms yield null or another widget type, and the cast skips them.
      if (auto* widget = dynamic_cast<FormWidget*>(QWidget::find(*moved)))
        FormAccess::Moved(widget->Form());
    }
    // Returning false lets Qt go on handling every native event.
    return false;
  }
};

// Installed when a form's widget is made (once more changes nothing). The
// watcher is never destroyed, so no exit() takes it from under the events.
void WatchPlaces() {
  static auto* const watcher = new PlaceWatcher;
  QCoreApplication::instance()->installNativeEventFilter(watcher);
}

}  // namespace

bool FormWidget::PerformDefault(TMessage& message) {
  return FormAccess::PerformDefault(form_, message);
}
void FormWidget::Activated() {
  FormAccess::Activated(form_);
}

// ------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // A form starts hidden at 320 x 240 and is registered with Screen before the derived constructor
  // creates its components.
  visible_ = false;
  SetBounds(0, 0, 320, 240);
  if (Screen != nullptr) Screen->AddForm(this);
  loading_ = std::make_unique<TLoadingScope>(*this);
}

TCustomForm::~TCustomForm() {
  BeforeDestruction();
}

void TCustomForm::AfterConstruction() {
  if (loading_) {
    // The scope leaves loading_ before End, so a second AfterConstruction cannot end it again, and
    // loading_ is empty even if End throws.
    std::unique_ptr<TLoadingScope> scope = std::move(loading_);
    scope->End();
  }
  if (OnCreate) OnCreate(this);
}

void TCustomForm::BeforeDestruction() {
  if (destroyed_) return;
  destroyed_ = true;
  // Dropping alive_ first expires the weak pointers held by a pending Release and by TFormInUse
  // holders, so neither touches the form once its teardown has begun.
  alive_.reset();
  // OnDestroy runs while the window and components still exist; they go afterwards, then the form
  // leaves Screen's and Application's lists.
  if (OnDestroy) CallGuarded([&] { OnDestroy(this); });
  Destroying();
  DestroyHandle();
  DestroyComponents();
  if (Screen != nullptr) Screen->RemoveForm(this);
  if (Application != nullptr) Application->FormDestroyed(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  if (HandleAllocated()) {
    const bool shown = Visible();
    // Changing a widget's window flags hides it in Qt, so a shown form is shown again.
    ApplyWindowFlags(*Handle());
    if (shown) Handle()->show();
  }
}

void TCustomForm::SetCaption(const std::string& caption) {
  TControl::SetCaption(caption);
  if (HandleAllocated()) Handle()->setWindowTitle(ToQString(caption));
}

void TCustomForm::SetHint(const std::string& hint) {
  TControl::SetHint(hint);
}
void TCustomForm::SetShowHint(bool show) {
  TControl::SetShowHint(show);
}

void TCustomForm::SetCursor(TCursor cursor) {
  TControl::SetCursor(cursor);
  if (!HandleAllocated()) return;
  // Only these three cursors get a Qt shape; every other value falls back to the widget's default.
  switch (cursor) {
    case crHourGlass:
      Handle()->setCursor(Qt::WaitCursor);
      break;
    case crSizeAll:
      Handle()->setCursor(Qt::SizeAllCursor);
      break;
    case crHandPoint:
      Handle()->setCursor(Qt::PointingHandCursor);
      break;
    default:
      Handle()->unsetCursor();
      break;
  }
}

void TCustomForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  visible_ = visible;
  if (visible) {
    QWidget* widget = Handle();
    // Positioning comes before OnShow, OnShow before the window appears, and the Screen reordering
    // last.
    ApplyPosition();
    DoShow();
    widget->show();
    if (Screen != nullptr) Screen->MoveToFront(this);
  } else {
    // Hiding never makes a window for a form that has none; OnHide runs after the window is
    // hidden.
    if (HandleAllocated()) Handle()->hide();
    DoHide();
  }
}

TPoint TCustomForm::ClientToScreen(TPoint point) const {
  return {point.X + Left(), point.Y + Top()};
}

void TCustomForm::ReadPlaceFromScreen() {
  if (!HandleAllocated()) return;
  // A window made again (new flags) has a new id and is asked anew.
  const uintptr_t window = Handle()->internalWinId();
  // The cache counts only for the window it was read for; an empty answer leaves Left, Top and the
  // cache alone.
  if (!screen_place_ || screen_place_->window != window) {
    const std::optional<QPoint> place = WindowPlaceOnScreen(*Handle());
    if (!place) return;
    screen_place_ = ScreenPlace{window, {place->x(), place->y()}};
  }
  // Qt's move events may have set Left and Top since.
  left_ = screen_place_->place.X;
  // Set directly rather than through SetBounds, so BoundsChanged does not clear the place just
  // read.
  top_ = screen_place_->place.Y;
}

void TCustomForm::Show() {
  SetVisible(true);
  BringToFront();
}

// A hidden window costs the display nothing to restack, while raising a
// shown one redraws all it overlaps: the windows take their order first and
// then show in it. The window system learns when a window is made that it
// shows without taking the focus, so the forms keep that; Show and
// BringToFront ask for the focus themselves.
void TCustomForm::ShowStacked(const std::vector<TCustomForm*>& bottom_to_top) {
  for (TCustomForm* form : bottom_to_top) {
    QWidget* widget = form->Handle();
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->winId();  // a window is stacked once it exists
    // Raising each in list order leaves the last one on top.
    widget->raise();
  }
  // SetVisible leaves forms that are already visible as they are; the hidden ones appear in the
  // order just set.
  for (TCustomForm* form : bottom_to_top) form->SetVisible(true);
  if (Screen == nullptr) return;
  for (TCustomForm* form : bottom_to_top) Screen->MoveToFront(form);
}

void TCustomForm::Close() {
  if (modal_) {
    // A modal form only sets the result; ShowModal's loop then runs OnCloseQuery and OnClose
    // itself.
    modal_result_ = mrCancel;
    return;
  }
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  if (!can_close) return;
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  // The main form's close ends the run whatever action was chosen, unless it was caNone.
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::caHide:
      Hide();
      break;
    case TCloseAction::caMinimize:
      Minimize();
      break;
    case TCloseAction::caFree:
      Release();
      break;
    case TCloseAction::caNone:
      break;
  }
}

void TCustomForm::Release() {
  if (release_pending_) return;
  release_pending_ = true;
  // The timer captures only a weak pointer to alive_; if the form was destroyed meanwhile, the
  // callback does nothing.
  QTimer::singleShot(0, [this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired()) return;
    if (in_use_ > 0) {
      // A form still held by TFormInUse is deleted later, when the last holder's destructor calls
      // Release again.
      release_deferred_ = true;
      return;
    }
    CallGuarded([this] {
      // Running it here lets the destructor's own call find destroyed_ set and return.
      BeforeDestruction();
      delete this;
    });
  });
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  // The holder stops a Release from inside the modal loop from deleting the form while this call
  // is on the stack.
  const TFormInUse in_use(this);
  modal_ = true;
  modal_result_ = mrNone;
  Handle()->setWindowModality(Qt::ApplicationModal);
  // A modal form waits for the user: it stays above the windows that stay
  // on top (notes), which would cover its buttons.
  const bool on_top = Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (!on_top) Handle()->setWindowFlag(Qt::WindowStaysOnTopHint);
  // Runs on both the normal and the exception path, so modality and the stay-on-top flag are put
  // back either way; a form whose window is gone is only hidden.
  auto finish = [this, on_top] {
    modal_ = false;
    Hide();
    if (!HandleAllocated()) return;
    Handle()->setWindowModality(Qt::NonModal);
    if (!on_top) Handle()->setWindowFlag(Qt::WindowStaysOnTopHint, false);
  };
  try {
    Show();
    QEventLoop loop;
    for (;;) {
      while (modal_result_ == mrNone && Visible() &&
             !(Application != nullptr && Application->Terminated())) {
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
      }
      // Hiding or termination without a result answers mrCancel without asking OnCloseQuery.
      if (modal_result_ == mrNone) {
        modal_result_ = mrCancel;
        break;
      }
      bool can_close = true;
      if (OnCloseQuery) OnCloseQuery(this, can_close);
      TCloseAction action = TCloseAction::caHide;
      if (can_close && OnClose) OnClose(this, action);
      if (can_close && action != TCloseAction::caNone) break;
      // A refused close clears the result and waits again: a button setting mrOk while
      // OnCloseQuery says no leaves the form up with mrNone.
      modal_result_ = mrNone;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return modal_result_;
}

bool TCustomForm::Active() const {
  // HandleAllocated and Handle are non-const, hence the casts; a form with no window is never
  // active.
  return const_cast<TCustomForm*>(this)->HandleAllocated() &&
         const_cast<TCustomForm*>(this)->Handle()->isActiveWindow();
}

void TCustomForm::BringToFront() {
  // Only a shown window is raised and activated, but Screen's order changes in either case.
  if (HandleAllocated() && Visible()) {
    Handle()->raise();
    Handle()->activateWindow();
  }
  if (Screen != nullptr) Screen->MoveToFront(this);
}

void TCustomForm::Minimize() {
  if (HandleAllocated()) Handle()->showMinimized();
}

void TCustomForm::SetWindowRegion(const TRegion* region, bool redraw) {
  if (region != nullptr) {
    // The copy is kept so that CreateWidget can apply it to a window made later.
    window_region_ = *region;
  } else {
    window_region_.reset();
  }
  if (!HandleAllocated()) return;
  if (window_region_) {
    Handle()->setMask(window_region_->ToQRegion());
  } else {
    Handle()->clearMask();
  }
  if (redraw) Invalidate();
}

void TCustomForm::WndProc(TMessage& message) {
  TWinControl::WndProc(message);
  // The inherited handling runs first; only the command bits of WParam count, with the low four
  // masked off.
  if (message.Msg == WM_SYSCOMMAND && (message.WParam & 0xFFF0) == SC_CLOSE) Close();
}

bool TCustomForm::HandleKey(int qt_key, int qt_modifiers, const std::string& text) {
  if (const TShortCut short_cut = ShortCutFromQtKey(qt_key, qt_modifiers); short_cut != 0) {
    std::vector<TPopupMenu*> menus;
    // Walks the form and all its nested controls depth first, collecting each pop-up menu once.
    std::vector<TControl*> pending{this};
    while (!pending.empty()) {
      TControl* c = pending.back();
      pending.pop_back();
      if (c->PopupMenu() != nullptr &&
          std::find(menus.begin(), menus.end(), c->PopupMenu()) == menus.end()) {
        menus.push_back(c->PopupMenu());
      }
      if (auto* windowed = dynamic_cast<TWinControl*>(c)) {
        for (int i = 0; i < windowed->ControlCount(); ++i) pending.push_back(windowed->Controls(i));
      }
    }
    for (TPopupMenu* menu : menus) {
      if (menu->IsShortCut(short_cut)) return true;
    }
  }
  // Return and Escape go to the default and cancel buttons first.
  if ((qt_modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
    const uint16_t vk = VirtualKeyCode(qt_key);
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
      // A non-zero Result means a default or cancel control took the key.
      TMessage message{CM_DIALOGKEY, vk, 0, 0};
      Perform(message);
      if (message.Result != 0) return true;
    }
  }
  char32_t key = KeyPressChar(qt_key, qt_modifiers, text);
  // A key with no character is not taken; any character is taken, even with no OnKeyPress set.
  if (key == 0) return false;
  if (OnKeyPress) OnKeyPress(this, key);
  return true;
}

void TCustomForm::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.WndParent = nullptr;
  params.ExStyle |= WS_EX_TOOLWINDOW;
  if (form_style_ == TFormStyle::fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
}

std::unique_ptr<QWidget> TCustomForm::CreateWidget(const TCreateParams& params) {
  Qt::WindowFlags flags = Qt::Tool;
  if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  WatchPlaces();
  auto widget = std::make_unique<FormWidget>(*this, flags);
  // A frame, title and region set before the window existed are applied to the new one.
  ApplyWindowFlags(*widget);
  widget->setWindowTitle(ToQString(Caption()));
  if (window_region_) widget->setMask(window_region_->ToQRegion());
  return widget;
}

void TCustomForm::BoundsChanged() {
  // The window is asked to move; the server tells where once it has.
  screen_place_.reset();
  TWinControl::BoundsChanged();
}

void TCustomForm::ApplyWindowFlags(QWidget& widget) const {
  widget.setWindowFlag(Qt::FramelessWindowHint, border_style_ == TFormBorderStyle::bsNone);
}

void TCustomForm::Paint() {
  // The client area is filled with Color before OnPaint, so the handler draws over it.
  Canvas().Brush().SetColor(Color());
  Canvas().FillRect(ClientRect());
  if (OnPaint) OnPaint(this);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::ApplyPosition() {
  // Runs once per form, on its first showing; without Screen the form is marked positioned and
  // left where it is.
  if (positioned_) return;
  positioned_ = true;
  if (position_ == TPosition::poScreenCenter || position_ == TPosition::poDesktopCenter ||
      position_ == TPosition::poMainFormCenter) {
    if (Screen != nullptr) {
      // All three centring choices centre on the screen: 320 x 240 on 1920 x 1080 goes to (800,
      // 420).
      SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(),
                Height());
    }
  }
}

// -------------------------------------------------------------- TFormInUse

TFormInUse::TFormInUse(TComponent* component) {
  // Walks the owner chain from the component itself to the first form, so a form given directly
  // holds itself.
  for (TComponent* c = component; c != nullptr; c = c->Owner()) {
    if (auto* form = dynamic_cast<TCustomForm*>(c)) {
      form_ = form;
      alive_ = form->alive_;
      ++form->in_use_;
      return;
    }
  }
}

TFormInUse::~TFormInUse() {
  if (form_ == nullptr || alive_.expired()) return;
  // Only the last holder acts, and only if a Release was put off meanwhile.
  if (--form_->in_use_ > 0 || !form_->release_deferred_) return;
  form_->release_deferred_ = false;
  // Cleared so this Release is not taken for one already scheduled.
  form_->release_pending_ = false;
  form_->Release();
}

// ------------------------------------------------------------- TDataModule

TDataModule::TDataModule(TComponent* owner)
    : TComponent(owner), loading_(std::make_unique<TLoadingScope>(*this)) {}

TDataModule::~TDataModule() {
  BeforeDestruction();
}

void TDataModule::AfterConstruction() {
  if (loading_) {
    std::unique_ptr<TLoadingScope> scope = std::move(loading_);
    scope->End();
  }
  if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
  if (destroyed_) return;
  destroyed_ = true;
  // As with forms, OnDestroy runs before the owned components are destroyed; a data module has no
  // window to drop.
  if (OnDestroy) CallGuarded([&] { OnDestroy(this); });
  Destroying();
  DestroyComponents();
}

}  // namespace jw
