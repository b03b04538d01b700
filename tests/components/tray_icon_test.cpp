/*
 * Checks the tray icon component through a fake tray backend and a recording popup menu. SetUp
 * installs the fake factory and builds a TrayForm whose constructor makes the icon, so the NIM_ADD
 * of loading is the fake's first call. Send delivers mouse messages through TrayCallback the way
 * the system would, and Record routes every icon event into log_, so tests compare event order.
 * Later tests cover the hint, Active, the owner form's minimise and close handling, and animation
 * on the shared timer pool.
 */
#include "components/tray_icon.h"

#include "components/kit_application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/application.h"

namespace jw {
namespace {

struct TrayCall {
  uint32_t message;
  std::string tip;
};

class FakeTray : public TrayBackend {
 public:
  void Notify(uint32_t message, const TNotifyIconData& data) override {
    calls.push_back({message, data.szTip});
    // Every notification must carry the same callback message that Send uses.
    EXPECT_EQ(data.uCallbackMessage, 0x465u);
  }
  TPoint CursorPos() override { return {120, 7}; }
  std::vector<TrayCall> calls;
};

class RecordingMenu : public TPopupMenu {
 public:
  using TPopupMenu::TPopupMenu;
  // Records where the menu would show instead of opening it, so no menu loop runs.
  void Popup(int x, int y) override {
    log->push_back("menu " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string>* log = nullptr;
};

// A form that owns a tray icon made while the form loads, as a form
// resource would make it.
class TrayForm : public TForm {
 public:
  // Icon and menu are made in the constructor, as a form resource would make them, so the icon is
  // added once the form finishes loading.
  explicit TrayForm(TComponent* owner) : TForm(owner) {
    Tray = new TKitTrayIcon(this);
    Menu = new RecordingMenu(this);
  }
  TKitTrayIcon* Tray;
  RecordingMenu* Menu;
};

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory records the fake it made, so fake_ is the backend of the icon in form_.
    previous_ = SetTrayBackendFactory([this] {
      auto fake = std::make_unique<FakeTray>();
      fake_ = fake.get();
      return fake;
    });
    form_ = MakeForm<TrayForm>(nullptr);
    form_->Menu->log = &log_;
  }
  void TearDown() override {
    delete form_;
    SetTrayBackendFactory(previous_);
  }
  void Send(uint32_t mouse_message) {
    // The mouse message travels as the third field of the message, with the callback identifier
    // first.
    form_->Tray->TrayCallback(TMessage{0x465, 0, static_cast<intptr_t>(mouse_message), 0});
  }
  void Record() {
    TKitTrayIcon& t = *form_->Tray;
    auto name = [](TMouseButton b) {
      return b == TMouseButton::mbLeft ? "left" : b == TMouseButton::mbRight ? "right" : "middle";
    };
    // Down events log button, a double-click flag and the position, which always comes from the
    // fake's CursorPos.
    t.OnMouseDown = [this, name](TPersistent*, TMouseButton b, TShiftState s, int x, int y) {
      log_.push_back(std::string("down ") + name(b) + (s & ssDouble ? " double" : "") + " " +
                     std::to_string(x) + "," + std::to_string(y));
    };
    t.OnMouseUp = [this, name](TPersistent*, TMouseButton b, TShiftState, int, int) {
      log_.push_back(std::string("up ") + name(b));
    };
    t.OnClick = [this](TPersistent*) { log_.push_back("click"); };
    t.OnDblClick = [this](TPersistent*) { log_.push_back("dblclick"); };
    t.OnPopUp = [this](TPersistent*) { log_.push_back("popup"); };
  }

  TrayBackendFactory previous_;
  FakeTray* fake_ = nullptr;
  TrayForm* form_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(TrayIconTest, StreamedActiveIconIsAddedOnceInLoaded) {
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].message, NIM_ADD);
  EXPECT_FALSE(Application->ShowMainForm());
  // The icon turned ShowMainForm off; it is turned back on so later tests start from the default.
  Application->SetShowMainForm(true);
}

TEST_F(TrayIconTest, MouseMessagesBecomeEventsInTheirOrder) {
  Record();
  struct Row {
    uint32_t message;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {0x200, {}},
      {0x201, {"down left 120,7"}},
      {0x202, {"click", "up left"}},
      {0x203, {"dblclick", "down left double 120,7"}},
      {0x204, {"down right 120,7"}},  // no menu assigned: no popup
      {0x205, {"click", "up right"}},
      {0x206, {"dblclick", "down right double 120,7"}},
      {0x207, {"down middle 120,7"}},
      {0x208, {"click", "up middle"}},
      {0x209, {"dblclick", "down middle double 120,7"}},
      {0x20A, {}},
  };
  // Messages with no button event, the first and last rows, give no events; double-click messages
  // give the double-click event before a down event marked double.
  for (const Row& row : rows) {
    log_.clear();
    Send(row.message);
    EXPECT_EQ(log_, row.events) << std::hex << row.message;
  }
  log_.clear();
  // Any other callback identifier is ignored even with a button message.
  form_->Tray->TrayCallback(TMessage{0x466, 0, 0x201, 0});
  EXPECT_TRUE(log_.empty());
}

TEST_F(TrayIconTest, RightPressRunsMouseDownThenOnPopUpThenTheMenuAtTheCursor) {
  Record();
  form_->Tray->SetPopUpMenu(form_->Menu);
  Send(0x204);
  EXPECT_EQ(log_, (std::vector<std::string>{"down right 120,7", "popup", "menu 120,7"}));
  // The menu records the icon as the component it was opened from.
  EXPECT_EQ(form_->Menu->PopupComponent(), form_->Tray);
}

// OnPopUp may release the form that owns the icon: the icon goes with the
// events run before the menu would show, and no menu shows.
TEST_F(TrayIconTest, OnPopUpMayReleaseTheFormThatOwnsTheIcon) {
  TKitTrayIcon* tray = form_->Tray;
  tray->SetPopUpMenu(form_->Menu);
  tray->OnPopUp = [form = form_](TPersistent*) { form->Release(); };
  // The form is released in OnPopUp, so TearDown must not delete it again; deleting a null pointer
  // does nothing.
  form_ = nullptr;
  const int before = Screen->FormCount();
  tray->TrayCallback(TMessage{0x465, 0, 0x204, 0});
  // The release takes effect during the callback: one form fewer, and the menu never logs a popup.
  EXPECT_EQ(Screen->FormCount(), before - 1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(TrayIconTest, HintIsCutTo63CharactersAndSentAtOnce) {
  fake_->calls.clear();
  form_->Tray->SetHint(std::string(70, 'h'));
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].message, NIM_MODIFY);
  EXPECT_EQ(fake_->calls[0].tip, std::string(63, 'h'));
  // The cut counts two-byte sequences as one character each: 62 + 2 = 64 characters become 62 + 1
  // = 63, so no sequence is split.
  EXPECT_EQ(CutNotifyTip(std::string(62, 'x') + "\xC3\xA9\xC3\xA9"),
            std::string(62, 'x') + "\xC3\xA9");
}

TEST_F(TrayIconTest, SettingActiveToItsValueSendsNothing) {
  fake_->calls.clear();
  // The icon is already active, so nothing is sent; only the first change to false sends
  // NIM_DELETE.
  form_->Tray->SetActive(true);
  EXPECT_TRUE(fake_->calls.empty());
  form_->Tray->SetActive(false);
  form_->Tray->SetActive(false);
  ASSERT_EQ(fake_->calls.size(), 1u);
  EXPECT_EQ(fake_->calls[0].message, NIM_DELETE);
}

TEST_F(TrayIconTest, MinimisingHidesTheOwnerForm) {
  form_->Show();
  TMessage message{WM_SYSCOMMAND, SC_MINIMIZE, 0, 0};
  form_->Perform(message);
  EXPECT_FALSE(form_->Visible());
}

TEST_F(TrayIconTest, CloseWithNoCloseHidesInsteadOfClosing) {
  int closes = 0;
  form_->OnClose = [&](TPersistent*, TCloseAction&) { ++closes; };
  form_->Show();
  // With NoClose set, a close command hides the form without calling OnClose.
  form_->Tray->SetNoClose(true);
  TMessage message{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
  form_->Perform(message);
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(form_->Visible());

  form_->Show();
  form_->Tray->SetNoClose(false);
  // With NoClose cleared, the same command closes normally and OnClose runs once.
  form_->Perform(message);
  EXPECT_EQ(closes, 1);
}

// Two images of different colours; the list counts them as list 0.
class TwoImages : public TKitCustomImageList {
 public:
  using TKitCustomImageList::TKitCustomImageList;
  // The count is the same for every list index, and each draw paints the whole 16 x 16 area.
  int Count(int) const override { return count; }
  void Draw(TCanvas& canvas, int, int, int, int index) override {
    drawn.push_back(index);
    canvas.Brush().SetColor(index == 0 ? clRed : clBlue);
    canvas.FillRect(Rect(0, 0, 16, 16));
  }
  int count = 2;
  std::vector<int> drawn;
};

TEST_F(TrayIconTest, AnimationCyclesThroughAllFramesOnThePool) {
  // Manual ticks stop the pool's timers from firing by themselves; AnimationTick then moves the
  // frames.
  KitApplication().TimerPool().SetManualTicks(true);
  TwoImages images(nullptr);
  images.count = 3;
  TKitTrayIcon& tray = *form_->Tray;
  tray.SetImageList(&images);
  tray.SetInterval(230);
  tray.SetAnimated(true);
  // An interval of 230 is read back as 250.
  EXPECT_EQ(tray.Interval(), 250);
  // Seven ticks over three frames wrap back to frame 0: 0, 1, 2, 0, 1, 2, 0.
  for (int i = 0; i < 7; ++i) tray.AnimationTick();
  EXPECT_EQ(images.drawn, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  // Activating again reuses the animation's timer.
  tray.SetActive(false);
  tray.SetAnimated(false);
  tray.SetAnimated(true);
  tray.SetActive(true);
  // Turning animation off and on again while inactive leaves a single timer in the pool.
  EXPECT_EQ(KitApplication().TimerPool().Count(), 1);
  images.count = 0;
  images.drawn.clear();
  // With no frames a tick draws nothing.
  tray.AnimationTick();
  EXPECT_TRUE(images.drawn.empty());
  tray.SetImageList(nullptr);
  tray.SetAnimated(false);
  // Clearing the image list and stopping the animation frees the pool's timer.
  EXPECT_EQ(KitApplication().TimerPool().Count(), 0);
  KitApplication().TimerPool().SetManualTicks(false);
}

}  // namespace
}  // namespace jw
