/*
 * Puts an icon in the system tray through a backend and turns the backend's mouse messages into
 * component events, optionally animating the icon from an image list. Setting Active adds or
 * removes the tray entry and the window hook and starts or frees the animation timer; Loaded
 * repeats activation for a streamed component. Every tray update goes through SendTrayMessage with
 * a record built by Record, and AnimationTick swaps that record's icon for the current frame. The
 * timer is either a pooled application timer named by pool_ident_ or a TKitHiTimer held in
 * hi_timer_; CreateTimer only makes one when neither exists, and FreeTimer releases both.
 */
#include "components/tray_icon.h"

#include <QImage>

#include "components/kit_application.h"
#include "platform/gui/application.h"

namespace jw {

namespace {

// Mouse message codes the backend reports in a callback's LParam.
constexpr uint32_t kLeftDoubleClick = 0x0203;
constexpr uint32_t kRightDoubleClick = 0x0206;
constexpr uint32_t kMiddleDown = 0x0207;
constexpr uint32_t kMiddleUp = 0x0208;
constexpr uint32_t kMiddleDoubleClick = 0x0209;

// Frames are drawn into a bitmap of this size whatever the image list's image size.
constexpr int kFrameSize = 16;
// The largest interval the pool can take that is a multiple of its tick.
constexpr uint32_t kLargestPoolInterval = 65500;

// The icon of an animation frame: white pixels show through, as a
// monochrome copy of the frame used as its mask would make them.
QImage FrameIcon(const TBitmap& frame) {
  // ARGB32 makes every scanline an array of QRgb the loop can edit in place.
  QImage icon = frame.Image().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < icon.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(icon.scanLine(y));
    for (int x = 0; x < icon.width(); ++x) {
      // Only the colour bits are compared; a white pixel becomes 0, fully transparent.
      if ((row[x] & 0xFFFFFF) == 0xFFFFFF) row[x] = 0;
    }
  }
  return icon;
}

}  // namespace

TKitTrayIcon::TKitTrayIcon(TComponent* owner)
    : TKitWndProcComponent(owner),
      icon_(std::make_unique<TIcon>()),
      backend_(CreateTrayBackend()),
      change_link_(std::make_unique<TKitChangeLink>()) {
  // Backend mouse codes are wrapped as a callback message with the code in LParam, the form
  // TrayCallback decodes.
  backend_->OnMouseMessage = [this](uint32_t mouse_message) {
    TrayCallback(TMessage{kCallbackMessage, 0, static_cast<intptr_t>(mouse_message), 0});
  };
  // Changes in the image list reach Change through this link.
  change_link_->OnChange = [this](TPersistent*) { Change(); };
}

TKitTrayIcon::~TKitTrayIcon() {
  // The timer goes first so no animation tick runs while the icon is being torn down.
  FreeTimer();
  if (image_list_ != nullptr) image_list_->UnregisterLink(change_link_.get());
  change_link_.reset();
  SetHookEnabled(false);
  hint_.clear();
  // Sent while the backend still exists; after backend_ is reset SendTrayMessage does nothing.
  SendTrayMessage(NIM_DELETE);
  backend_.reset();
}

void TKitTrayIcon::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // At design time only the flag changes; no tray entry, hook or timer is made.
  if (Designing()) return;
  if (active) {
    if (Application != nullptr) Application->SetShowMainForm(false);
    SendTrayMessage(NIM_ADD);
    SetHookEnabled(true);
    if (animated_) {
      CreateTimer();
      StartTimer(true);
    }
  } else {
    FreeTimer();
    SendTrayMessage(NIM_DELETE);
    SetHookEnabled(false);
  }
}

void TKitTrayIcon::SetHint(const std::string& hint) {
  // An unchanged hint is skipped, except while loading.
  if (hint == hint_ && !ComponentState().Contains(csLoading)) return;
  hint_ = hint;
  if (active_) SendTrayMessage(NIM_MODIFY);
}

void TKitTrayIcon::SetIcon(TIcon* icon) {
  if (icon == nullptr) {
    // Null replaces the icon with an empty one.
    icon_ = std::make_unique<TIcon>();
  } else {
    icon_->Assign(icon);
  }
  if (!Designing() && active_) SendTrayMessage(NIM_MODIFY);
}

void TKitTrayIcon::SetPopUpMenu(TPopupMenu* menu) {
  // The notification is removed only from a different menu; setting the same menu again keeps it
  // registered.
  if (popup_menu_ != nullptr && popup_menu_ != menu) popup_menu_->RemoveFreeNotification(this);
  popup_menu_ = menu;
  if (menu != nullptr) menu->FreeNotification(this);
}

void TKitTrayIcon::SetImageList(TKitCustomImageList* list) {
  if (image_list_ != nullptr) {
    image_list_->UnregisterLink(change_link_.get());
    // The link is unregistered even for the same list, so registering it again below does not add
    // it twice.
    if (image_list_ != list) image_list_->RemoveFreeNotification(this);
  }
  image_list_ = list;
  if (list != nullptr) {
    list->RegisterLink(change_link_.get());
    list->FreeNotification(this);
  }
  Change();
}

void TKitTrayIcon::SetTimerMode(TKitTimerMode mode) {
  if (mode == timer_mode_) return;
  // While loading only the mode is stored; the timer is made when activation follows.
  if (ComponentState().Contains(csLoading)) {
    timer_mode_ = mode;
    return;
  }
  // A timer in use is replaced by one of the new kind, started only when animated.
  const bool had_timer = pool_ident_ != 0 || hi_timer_ != nullptr;
  FreeTimer();
  timer_mode_ = mode;
  if (had_timer) {
    CreateTimer();
    StartTimer(animated_);
  }
}

void TKitTrayIcon::SetAnimated(bool animated) {
  if (animated == animated_) return;
  animated_ = animated;
  if (animated) {
    CreateTimer();
    StartTimer(true);
  } else {
    FreeTimer();
  }
}

void TKitTrayIcon::Notification(TComponent* component, TOperation operation) {
  TKitWndProcComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == popup_menu_) popup_menu_ = nullptr;
  if (component == image_list_) {
    image_list_ = nullptr;
    Change();
  }
  // hi_timer_ is owned by this component; dropping the pointer here keeps FreeTimer from deleting
  // a timer already gone.
  if (component == hi_timer_) hi_timer_ = nullptr;
}

void TKitTrayIcon::Loaded() {
  TKitWndProcComponent::Loaded();
  // A streamed component registers its icon once loading is complete.
  if (active_) {
    // Reset so the early return in SetActive does not skip the registration.
    active_ = false;
    SetActive(true);
  }
}

TNotifyIconData TKitTrayIcon::Record() const {
  TNotifyIconData data;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_->ToImage();
  data.szTip = CutNotifyTip(hint_);
  return data;
}

void TKitTrayIcon::SendTrayMessage(uint32_t message) {
  SendTrayMessage(message, Record());
}

void TKitTrayIcon::SendTrayMessage(uint32_t message, const TNotifyIconData& data) {
  // At design time or once the backend is gone, nothing is sent.
  if (Designing() || backend_ == nullptr) return;
  backend_->Notify(message, data);
}

void TKitTrayIcon::TrayCallback(const TMessage& message) {
  if (message.Msg != kCallbackMessage || backend_ == nullptr) return;
  // Kept for ShowPopup, which places the menu at the position of this click.
  cursor_pos_ = backend_->CursorPos();
  const int x = cursor_pos_.X;
  const int y = cursor_pos_.Y;
  // The icon identifier sits where the key flags would: no shift keys.
  const TShiftState shift = KeysToShiftState(message.WParam);
  // A double click fires OnDblClick and then a mouse-down carrying ssDouble; OnClick comes only
  // with a button-up, before OnMouseUp.
  auto down = [&](TMouseButton button, TShiftState s) {
    if (OnMouseDown) OnMouseDown(this, button, s, x, y);
  };
  auto up = [&](TMouseButton button) {
    if (OnClick) OnClick(this);
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  };
  auto double_click = [&](TMouseButton button) {
    if (OnDblClick) OnDblClick(this);
    down(button, static_cast<TShiftState>(shift | ssDouble));
  };
  switch (static_cast<uint32_t>(message.LParam)) {
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this, shift, x, y);
      break;
    case WM_LBUTTONDOWN:
      down(TMouseButton::mbLeft, shift);
      break;
    case WM_LBUTTONUP:
      up(TMouseButton::mbLeft);
      break;
    case kLeftDoubleClick:
      double_click(TMouseButton::mbLeft);
      break;
    case WM_RBUTTONDOWN:
      down(TMouseButton::mbRight, shift);
      // The menu opens on right-button down, after OnMouseDown has run.
      ShowPopup();
      break;
    case WM_RBUTTONUP:
      up(TMouseButton::mbRight);
      break;
    case kRightDoubleClick:
      double_click(TMouseButton::mbRight);
      break;
    case kMiddleDown:
      down(TMouseButton::mbMiddle, shift);
      break;
    case kMiddleUp:
      up(TMouseButton::mbMiddle);
      break;
    case kMiddleDoubleClick:
      double_click(TMouseButton::mbMiddle);
      break;
    default:
      break;
  }
}

void TKitTrayIcon::ShowPopup() {
  if (popup_menu_ == nullptr) return;
  // OnPopUp or the events just handled may have removed the menu, or the
  // icon itself with the form that owns it.
  const std::weak_ptr<int> life = life_;
  if (OnPopUp) OnPopUp(this);
  if (life.expired()) return;
  // Pending messages run before the popup, so the icon's life and the menu are checked once more.
  if (Application != nullptr) Application->ProcessMessages();
  if (life.expired() || popup_menu_ == nullptr) return;
  popup_menu_->SetPopupComponent(this);
  popup_menu_->Popup(cursor_pos_.X, cursor_pos_.Y);
}

void TKitTrayIcon::HideOwnerForm() {
  if (auto* form = dynamic_cast<TCustomForm*>(Owner())) form->SetVisible(false);
}

void TKitTrayIcon::WndProc(TMessage& message) {
  if (WindowDestroyed() || message.Msg != WM_SYSCOMMAND) {
    TKitWndProcComponent::WndProc(message);
    return;
  }
  // The command is compared with its low four bits cleared.
  const uintptr_t command = message.WParam & 0xFFF0;
  // Minimizing is handled as usual and then the owner form is hidden.
  if (command == SC_MINIMIZE) {
    TKitWndProcComponent::WndProc(message);
    HideOwnerForm();
  } else if (command == SC_CLOSE && no_close_ && active_) {
    HideOwnerForm();
  } else {
    TKitWndProcComponent::WndProc(message);
  }
}

void TKitTrayIcon::CreateTimer() {
  // An existing timer is reused, so activating again does not add another.
  if (pool_ident_ != 0 || hi_timer_ != nullptr) return;
  if (timer_mode_ == TKitTimerMode::tmGlobalTimer) {
    const TKitTimerInterval tick = TKitApplication::kPoolInterval;
    // Rounds up to a multiple of the pool's tick: were the tick 50, 120 would become 150.
    uint32_t rounded = (static_cast<uint32_t>(interval_) + tick - 1) / tick * tick;
    if (rounded > kLargestPoolInterval) rounded = kLargestPoolInterval;
    interval_ = static_cast<TKitTimerInterval>(rounded);
    pool_ident_ = KitApplication().AddTimer(interval_, [this](TPersistent*) { AnimationTick(); });
    // An identifier of 0 means the pool had no timer to give.
    if (pool_ident_ == 0) throw EOutOfResources("Not enough timers available");
    // Created disabled; StartTimer enables it with the interval.
    KitApplication().GetTimerItem(pool_ident_)->SetEnabled(false);
  } else {
    hi_timer_ = new TKitHiTimer(this);
    hi_timer_->SetOnTimer([this](TPersistent*) { AnimationTick(); });
    hi_timer_->SetUseThread(timer_mode_ == TKitTimerMode::tmThreaded);
  }
}

void TKitTrayIcon::StartTimer(bool start) {
  // Starting or stopping always restarts the animation at frame 0.
  frame_index_ = 0;
  if (hi_timer_ != nullptr) {
    if (start) {
      hi_timer_->SetInterval(interval_);
      hi_timer_->SetThreadPriority(thread_priority_);
    }
    hi_timer_->SetEnabled(start);
  } else if (pool_ident_ != 0) {
    TKitTimerItem* item = KitApplication().GetTimerItem(pool_ident_);
    // The pool may no longer have this timer.
    if (item == nullptr) return;
    if (start) item->SetInterval(interval_);
    item->SetEnabled(start);
  }
}

void TKitTrayIcon::FreeTimer() {
  if (pool_ident_ != 0) {
    KitApplication().RemoveTimer(pool_ident_);
    pool_ident_ = 0;
  }
  if (hi_timer_ != nullptr) {
    // The pointer is cleared before deletion so nothing reached during the delete sees a timer
    // being destroyed.
    TKitHiTimer* timer = hi_timer_;
    hi_timer_ = nullptr;
    delete timer;
  }
}

void TKitTrayIcon::AnimationTick() {
  if (image_list_ == nullptr || Designing()) return;
  const int count = image_list_->Count(list_index_);
  // Covers both a missing item (-1) and one without images (0).
  if (count <= 0) return;
  // The list may have shrunk since the last tick.
  if (frame_index_ >= count) frame_index_ = 0;
  TNotifyIconData data = Record();
  TBitmap frame;
  frame.SetSize(kFrameSize, kFrameSize);
  // Only the top-left 16 by 16 pixels of a larger image fit in the frame.
  image_list_->Draw(frame.Canvas(), 0, 0, list_index_, frame_index_);
  // The frame's icon lives in the record only; it is released with it.
  data.hIcon = FrameIcon(frame);
  // icon_ itself is untouched, so any later update built from Record shows it again.
  SendTrayMessage(NIM_MODIFY, data);
  // With 4 images the frames run 0, 1, 2, 3, 0.
  frame_index_ = (frame_index_ + 1) % count;
}

}  // namespace jw
