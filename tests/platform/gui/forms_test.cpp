/*
 * Tests the form layer built on Qt widgets. It covers the screen's front-first list of forms,
 * place queries triggered by X server notify events, two-phase construction, window-procedure
 * hooks that see Qt input as messages, key-to-character mapping and menu shortcuts. It also covers
 * the guarded error dialog, how a run ends, modal runs, deferred release, click handlers that free
 * their form, and the visibility, hints and layout of controls. The Forms fixture installs a
 * ScriptedDialogs service before each test and clears it afterwards, so dialogs are recorded, not
 * shown. Tests that end the application run in child processes and report through their exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/dialogs_scripted.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "platform/gui/radio_group.h"
#include "platform/gui/screen_place.h"
#include "platform/gui/std_controls.h"

namespace jw {
namespace {

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service takes ownership through the unique_ptr. dialogs_ keeps a non-owning pointer for
    // reading the recorded calls, and it is valid only until TearDown replaces the service.
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs_ = scripted.get();
    SetDialogService(std::move(scripted));
  }
  void TearDown() override { SetDialogService(nullptr); }

  ScriptedDialogs* dialogs_ = nullptr;
};

// Forms(0) is the front form. Show and BringToFront move a form to the front. Hide leaves its
// position unchanged, so hiding and then showing b brings b to the front. Deleting a form removes
// it from the list.
TEST_F(Forms, ScreenListsFormsFrontFirst) {
  auto* a = MakeForm<TForm>(Application);
  auto* b = MakeForm<TForm>(Application);
  auto* c = MakeForm<TForm>(Application);
  auto order = [] {
    std::vector<TCustomForm*> forms;
    for (int i = 0; i < Screen->FormCount(); ++i) forms.push_back(Screen->Forms(i));
    return forms;
  };
  a->Show();
  b->Show();
  c->Show();
  EXPECT_EQ(order(), (std::vector<TCustomForm*>{c, b, a}));
  a->BringToFront();
  EXPECT_EQ(order(), (std::vector<TCustomForm*>{a, c, b}));
  c->Hide();
  EXPECT_EQ(order(), (std::vector<TCustomForm*>{a, c, b}));
  b->Hide();
  b->Show();
  EXPECT_EQ(order(), (std::vector<TCustomForm*>{b, a, c}));
  delete a;
  EXPECT_EQ(order(), (std::vector<TCustomForm*>{b, c}));
  delete b;
  delete c;
  EXPECT_EQ(Screen->FormCount(), 0);
}

// A global, so the place source below can count calls without any capture.
int place_asks = 0;

// The server event of that type telling that the window moved, as Qt's X
// connection hands it to the native event filters.
template <typename Event>
void TellMoved(uint8_t type, const TCustomForm& form) {
  // Zero-initialised, so every field but the type and the window is 0. The window id comes from
  // the form's Qt handle.
  Event event{};
  event.response_type = type;
  event.window = static_cast<xcb_window_t>(const_cast<TCustomForm&>(form).Handle()->winId());
  qintptr result = 0;
  // Passed with the event type name that Qt's X connection uses, so the native filters see it as a
  // server event.
  QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

// A save reads every note's place: the server is asked only after it told
// that the window moved or changed its frame, and Qt's record of the place
// never takes the place the server told.
TEST_F(Forms, PlaceIsAskedOfTheServerOnlyAfterAMove) {
  place_asks = 0;
  SetWindowPlaceSource([](const QWidget&) -> std::optional<QPoint> {
    ++place_asks;
    return QPoint(300 + place_asks, 200);
  });
  auto* form = MakeForm<TForm>(Application);
  form->Show();
  auto read = [form] {
    form->ReadPlaceFromScreen();
    return std::pair(place_asks, form->Left());
  };
  // The first read asks the server once and takes its x of 301 as Left.
  EXPECT_EQ(read(), std::pair(1, 301));
  form->Handle()->move(50, 60);
  QApplication::processEvents();
  // A move made only through Qt asks the server nothing and leaves Left at the value the server
  // gave.
  EXPECT_EQ(read(), std::pair(1, 301));
  TellMoved<xcb_configure_notify_event_t>(XCB_CONFIGURE_NOTIFY, *form);
  // Each of the three notify kinds causes exactly one more ask. A read with no new notify, as on
  // the last line, reuses the last answer.
  EXPECT_EQ(read(), std::pair(2, 302));
  TellMoved<xcb_reparent_notify_event_t>(XCB_REPARENT_NOTIFY, *form);
  EXPECT_EQ(read(), std::pair(3, 303));
  TellMoved<xcb_gravity_notify_event_t>(XCB_GRAVITY_NOTIFY, *form);
  EXPECT_EQ(read(), std::pair(4, 304));
  EXPECT_EQ(read(), std::pair(4, 304));
  // Reset to null so later tests do not call this counting source.
  SetWindowPlaceSource(nullptr);
  delete form;
}

// A form shown already takes its place in the stack too.
TEST_F(Forms, ShowStackedPutsTheFirstAtTheBottomAndTheLastOnTop) {
  std::vector<std::unique_ptr<TForm>> forms;
  // Forms with no owner, so the unique_ptrs delete them.
  for (int i = 0; i < 3; ++i) forms.emplace_back(MakeForm<TForm>(nullptr));
  forms[0]->Show();
  forms[2]->Show();
  // forms[0] is already shown but still moves to the top, and forms[1] gets shown. Forms(0) is the
  // front form, so the order reads 0, 1, 2.
  TCustomForm::ShowStacked({forms[2].get(), forms[1].get(), forms[0].get()});
  for (const auto& form : forms) EXPECT_TRUE(form->Visible());
  EXPECT_EQ(Screen->Forms(0), forms[0].get());
  EXPECT_EQ(Screen->Forms(1), forms[1].get());
  EXPECT_EQ(Screen->Forms(2), forms[2].get());
}

// A form built in two phases: components are loading while the constructor
// runs, Loaded reaches each in creation order, then OnCreate.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TComponent(owner), log_(log), name_(std::move(name)) {
    // csLoading is already set while the owning form's constructor is still creating its
    // components.
    log_.push_back(name_ + (ComponentState().Contains(csLoading) ? " loading" : " not loading"));
  }
  void Loaded() override {
    TComponent::Loaded();
    log_.push_back(name_ + " loaded");
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

class TwoPhaseForm : public TForm {
 public:
  // Both probes are owned by the form, so Loaded reaches them after the constructor. OnCreate is
  // set here but runs only after every Loaded call.
  TwoPhaseForm(TComponent* owner, std::vector<std::string>& log) : TForm(owner) {
    new Probe(this, log, "first");
    new Probe(this, log, "second");
    OnCreate = [&log](TPersistent*) { log.push_back("OnCreate"); };
    OnDestroy = [&log](TPersistent*) { log.push_back("OnDestroy"); };
  }
};

TEST_F(Forms, TwoPhaseConstruction) {
  std::vector<std::string> log;
  auto* form = MakeForm<TwoPhaseForm>(Application, log);
  EXPECT_EQ(log, (std::vector<std::string>{"first loading", "second loading", "first loaded",
                                           "second loaded", "OnCreate"}));
  delete form;
  EXPECT_EQ(log.back(), "OnDestroy");
}

class Picture : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

// Sends the event synchronously, with local and global positions, so its effects can be checked
// right after the call.
void Press(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
           QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                    modifiers);
  QApplication::sendEvent(widget, &event);
}

TEST_F(Forms, HooksSeeMessagesAroundTheDefault) {
  auto* form = MakeForm<TForm>(Application);
  form->SetBounds(0, 0, 100, 80);
  auto* picture = new Picture(form);
  picture->SetParent(form);
  // The picture fills the form. Its OnMouseDown runs inside the form's default message handling,
  // between a hook's before and after entries.
  picture->SetAlign(TAlign::alClient);
  std::vector<std::string> log;
  picture->OnMouseDown = [&](TPersistent*, TMouseButton, TShiftState shift, int x, int y) {
    log.push_back("mouse down " + std::to_string(x) + "," + std::to_string(y) +
                  ((shift & ssLeft) ? " left" : "") + ((shift & ssShift) ? " shift" : ""));
  };
  auto hook = [&](std::string name, bool call_default) {
    // Takes the name and flag by value, because the returned hook outlives this call. The log is
    // taken by reference and outlives the form.
    return [&log, name, call_default](TMessage& m, const TWindowProc& previous) {
      // Every other message goes straight to what this hook replaced.
      if (m.Msg != WM_LBUTTONDOWN) {
        previous(m);
        return;
      }
      log.push_back(name + " before " + std::to_string(m.WParam) + " " +
                    std::to_string(LParamX(m)) + "," + std::to_string(LParamY(m)));
      if (call_default) previous(m);
      log.push_back(name + " after");
    };
  };
  const int inner = form->HookWindowProc(hook("inner", true));
  // The hook added last runs first, so outer wraps inner. The returned ids are used to unhook.
  const int outer = form->HookWindowProc(hook("outer", true));
  form->Show();
  Press(form->Handle(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {7, 9},
        Qt::ShiftModifier);
  EXPECT_EQ(log,
            (std::vector<std::string>{"outer before 5 7,9", "inner before 5 7,9",
                                      "mouse down 7,9 left shift", "inner after", "outer after"}));
  // Releases the button so the next press starts a new click.
  Press(form->Handle(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {7, 9});

  // A hook that does not call what it replaced cancels the default.
  log.clear();
  form->UnhookWindowProc(outer);
  // Hooked after outer is removed, so blocker is outermost. Because it never calls previous, inner
  // and OnMouseDown never run.
  const int blocker = form->HookWindowProc(hook("blocker", false));
  Press(form->Handle(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {3, 4});
  EXPECT_EQ(log, (std::vector<std::string>{"blocker before 1 3,4", "blocker after"}));
  form->UnhookWindowProc(blocker);
  form->UnhookWindowProc(inner);
  delete form;
}

TEST_F(Forms, DestroyMessageReachesHooksWhileTheFormIsWhole) {
  auto* form = MakeForm<TForm>(Application);
  form->Show();
  int destroys = 0;
  // Counts WM_DESTROY during the delete below. The count must be exactly 1.
  form->HookWindowProc([&](TMessage& m, const TWindowProc& previous) {
    if (m.Msg == WM_DESTROY) ++destroys;
    previous(m);
  });
  delete form;
  EXPECT_EQ(destroys, 1);
}

TEST_F(Forms, UserCloseArrivesAsSystemCommandAndHides) {
  auto* form = MakeForm<TForm>(Application);
  form->Show();
  std::vector<uintptr_t> commands;
  form->HookWindowProc([&](TMessage& m, const TWindowProc& previous) {
    if (m.Msg == WM_SYSCOMMAND) commands.push_back(m.WParam);
    previous(m);
  });
  TCloseAction seen = TCloseAction::caNone;
  form->OnClose = [&](TPersistent*, TCloseAction& action) { seen = action; };
  QCloseEvent close;
  // Arrives as a user's close. The hook sees one WM_SYSCOMMAND carrying SC_CLOSE, OnClose is
  // offered caHide, and the form is hidden but not freed.
  QApplication::sendEvent(form->Handle(), &close);
  EXPECT_EQ(commands, std::vector<uintptr_t>{SC_CLOSE});
  EXPECT_EQ(seen, TCloseAction::caHide);
  EXPECT_FALSE(form->Visible());
  delete form;
}

TEST(KeyChars, ControlCharactersAndText) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    char32_t expected;
  };
  // A control letter maps to its alphabet position even when the text is empty, as with
  // Ctrl+Shift+Z giving 26. The keypad Enter gives 13, non-ASCII characters come from the UTF-8
  // text, and modifier-only or function keys give 0.
  const Case cases[] = {
      {Qt::Key_A, Qt::ControlModifier, "\x01", 1},
      {Qt::Key_C, Qt::ControlModifier, "\x03", 3},
      {Qt::Key_F, Qt::ControlModifier, "\x06", 6},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "", 26},
      {Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
      {Qt::Key_Return, Qt::NoModifier, "\r", 13},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
      {Qt::Key_A, Qt::NoModifier, "a", U'a'},
      {Qt::Key_A, Qt::ShiftModifier, "A", U'A'},
      {Qt::Key_Eacute, Qt::NoModifier, "\xC3\xA9", U'\u00E9'},
      {Qt::Key_Space, Qt::NoModifier, " ", U' '},
      {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
      {Qt::Key_F1, Qt::NoModifier, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyPressChar(c.key, static_cast<int>(c.modifiers), c.text), c.expected) << c.text;
  }
}

TEST_F(Forms, MenuShortCutRunsOnceAndIsNoKeyPress) {
  auto* form = MakeForm<TForm>(Application);
  auto* picture = new Picture(form);
  picture->SetParent(form);
  auto* menu = new TPopupMenu(form);
  auto* font = new TMenuItem(form);
  font->SetCaption("Font...");
  font->SetShortCut(ShortCut('F', ssCtrl));
  // 16454 is the ssCtrl flag 16384 plus the 70 of 'F'.
  EXPECT_EQ(font->ShortCut(), 16454);
  menu->Items().Add(font);
  picture->SetPopupMenu(menu);
  int clicks = 0;
  font->OnClick = [&](TPersistent*) { ++clicks; };
  std::vector<char32_t> keys;
  form->OnKeyPress = [&](TPersistent*, char32_t& key) { keys.push_back(key); };
  // The shortcut is found through the picture's pop-up menu. It runs the item once and the key is
  // consumed, so OnKeyPress never sees it. Ctrl+G matches no shortcut and reaches OnKeyPress as 7.
  EXPECT_TRUE(form->HandleKey(Qt::Key_F, Qt::ControlModifier, "\x06"));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(form->HandleKey(Qt::Key_G, Qt::ControlModifier, "\x07"));
  EXPECT_EQ(keys, std::vector<char32_t>{7});
  delete form;
}

TEST_F(Forms, GuardShowsTheErrorCaptionedWithTheTitle) {
  Application->SetTitle("Jotterwick");
  // EAbort shows no dialog, which is why two calls are recorded for three throws. A full stop is
  // added unless the message already ends with one, and the caption is the application title.
  CallGuarded([] { throw Exception("Paper not found"); });
  CallGuarded([] { throw EAbort("Operation aborted"); });
  CallGuarded([] { throw Exception("Ends with a stop."); });
  ASSERT_EQ(dialogs_->Calls().size(), 2u);
  EXPECT_EQ(dialogs_->Calls()[0].caption, "Jotterwick");
  EXPECT_EQ(dialogs_->Calls()[0].text, "Paper not found.");
  EXPECT_EQ(dialogs_->Calls()[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(dialogs_->Calls()[0].buttons, mbOK);
  EXPECT_EQ(dialogs_->Calls()[1].text, "Ends with a stop.");
}

// Terminating cannot be undone, so this runs in a child process.
TEST_F(Forms, ClosingTheMainFormEndsTheRunAndLastWindowDoesNot) {
  // Closing the last window does not quit Qt, so only the main form's close ends the run. _exit
  // leaves the child without running the test harness's teardown, and it returns 0 only if all
  // three conditions hold.
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_EXIT(
      {
        auto* other = MakeForm<TForm>(Application);
        other->Show();
        other->Close();
        const bool other_ended_run = Application->Terminated();
        auto* form = Application->CreateForm<TForm>();
        const bool is_main = Application->MainForm() == form;
        form->Close();
        _exit(!other_ended_run && is_main && Application->Terminated() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Ending the application ends its loop at once, however many windows are
// open, and no window hears of it as a user's close. Runs in a child
// process because terminating cannot be undone.
TEST_F(Forms, TerminateEndsRunWithSeveralFormsVisible) {
  EXPECT_EXIT(
      {
        int closes = 0;
        auto* main_form = Application->CreateForm<TForm>();
        std::vector<TForm*> others;
        for (int i = 0; i < 3; ++i) others.push_back(MakeForm<TForm>(Application));
        for (TForm* form : others) {
          // Every close path counts, so any close or close query during Terminate makes the child
          // exit with 1.
          form->OnClose = [&](TPersistent*, TCloseAction&) { ++closes; };
          form->OnCloseQuery = [&](TPersistent*, bool&) { ++closes; };
          form->Show();
        }
        main_form->OnClose = [&](TPersistent*, TCloseAction&) { ++closes; };
        QTimer::singleShot(0, [] { Application->Terminate(); });
        // A loop that goes on would otherwise hang the test.
        QTimer::singleShot(30000, [] { _exit(2); });
        Application->Run();
        bool all_visible = main_form->Visible();
        for (TForm* form : others) all_visible = all_visible && form->Visible();
        _exit(closes == 0 && all_visible ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace jw

namespace jw {
namespace {

// While modal a form stays above the windows that stay on top (notes), and
// is as it was made again afterwards.
TEST_F(Forms, ShowModalRunsUntilAResultAndHides) {
  auto* form = MakeForm<TForm>(Application);
  bool above = false;
  // Checks the flag while the modal run is showing. The result is set from a zero-delay timer so
  // that it arrives once the modal loop is running.
  form->OnShow = [form, &above](TPersistent*) {
    above = form->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    QTimer::singleShot(0, [form] { form->SetModalResult(mrOk); });
  };
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_TRUE(above);
  // After ShowModal returns, the stay-on-top flag is gone again, the form is hidden and it is no
  // longer modal.
  EXPECT_FALSE(form->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(form->Modal());
  // Close on a modal form answers Cancel.
  form->OnShow = [form](TPersistent*) { QTimer::singleShot(0, [form] { form->Close(); }); };
  EXPECT_EQ(form->ShowModal(), mrCancel);
  delete form;
}

TEST_F(Forms, ReleaseDeletesAfterTheCurrentEvent) {
  std::vector<std::string> log;
  auto* form = MakeForm<TwoPhaseForm>(Application, log);
  const int before = Screen->FormCount();
  form->Release();
  // Released twice but destroyed once: the OnDestroy count below must be 1.
  form->Release();
  EXPECT_EQ(Screen->FormCount(), before);
  // Deletion happens only when queued events are processed.
  Application->ProcessMessages();
  EXPECT_EQ(Screen->FormCount(), before - 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "OnDestroy"), 1);
}

// The events of a nested loop running inside a form may release it; the
// form goes only once the loop has returned. In the modal run, and in the
// run of its pop-up menu, where a freed item's entry is then picked.
TEST_F(Forms, AFormReleasedInsideItsNestedLoopGoesAfterTheLoop) {
  std::vector<std::string> log;
  auto* form = MakeForm<TwoPhaseForm>(Application, log);
  auto* menu = new TPopupMenu(form);
  auto* doomed = new TMenuItem(form);
  menu->Items().Add(doomed);
  int clicks = 0;
  doomed->OnClick = [&](TPersistent*) { ++clicks; };
  const int before = Screen->FormCount();
  // Each loop ends by an event posted after the release's.
  form->OnShow = [form](TPersistent*) {
    QTimer::singleShot(0, [form] {
      form->Release();
      // The QPointer guards against the window being gone by the time the close runs.
      QTimer::singleShot(0, [window = QPointer<QWidget>(form->Handle())] {
        if (window) window->close();
      });
    });
  };
  // Closing the modal form answers Cancel. The released form still exists until the queued events
  // are processed.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(Screen->FormCount(), before);
  Application->ProcessMessages();
  EXPECT_EQ(Screen->FormCount(), before - 1);

  form = MakeForm<TwoPhaseForm>(Application, log);
  menu = new TPopupMenu(form);
  doomed = new TMenuItem(form);
  menu->Items().Add(doomed);
  doomed->OnClick = [&](TPersistent*) { ++clicks; };
  // The item is freed and the form released before the second timer closes the menu and triggers
  // every entry. The click count staying 0 shows that the freed item's handler is not run.
  QTimer::singleShot(0, [&] {
    delete doomed;
    form->Release();
    QTimer::singleShot(0, [] {
      QWidget* shown = QApplication::activePopupWidget();
      if (shown == nullptr) return ADD_FAILURE() << "no menu";
      shown->close();
      for (QAction* action : shown->actions()) action->trigger();
    });
  });
  menu->Popup(10, 10);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(Screen->FormCount(), before);
  Application->ProcessMessages();
  EXPECT_EQ(Screen->FormCount(), before - 1);
  // One OnDestroy for each of the two forms that share the log.
  EXPECT_EQ(std::count(log.begin(), log.end(), "OnDestroy"), 2);
}

// A click reaches its handler once Qt is done with the control, so the
// handler may free the control's form, as a dialog's button does: a push
// button and a radio button clicked, a check box clicked and toggled with the
// space bar. The handler sees the new state.
TEST_F(Forms, AClickHandlerMayFreeItsForm) {
  enum Way { kButton, kCheckBoxClick, kCheckBoxSpace, kRadioButton };
  for (const Way way : {kButton, kCheckBoxClick, kCheckBoxSpace, kRadioButton}) {
    SCOPED_TRACE(way);
    TForm* form = MakeForm<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 120);
    TControl* control = nullptr;
    // A push button has no state to check, so its check is always true.
    std::function<bool()> new_state = [] { return true; };
    if (way == kButton) {
      control = new TButton(form);
    } else if (way == kRadioButton) {
      auto* group = new TRadioGroup(form);
      group->Items().Add("One");
      group->Items().Add("Two");
      // The press goes to the second radio button, so the handler must already see index 1.
      new_state = [group] { return group->ItemIndex() == 1; };
      control = group;
    } else {
      auto* box = new TCheckBox(form);
      box->SetCaption("Box");
      new_state = [box] { return box->Checked(); };
      control = box;
    }
    control->SetParent(form);
    control->SetBounds(8, 8, 200, 60);
    form->Show();
    int clicks = 0;
    // The handler frees the form and clears the pointer. The checks below prove that it ran once
    // and freed the form; if it did not run, the delete at the end of the loop frees the form.
    control->OnClick = [&](TPersistent*) {
      ++clicks;
      EXPECT_TRUE(new_state());
      // This handler goes with the form: nothing of it is used after.
      TForm* doomed = form;
      form = nullptr;
      delete doomed;
    };
    // The cast relies on each of the four controls being a windowed control with a Qt handle.
    QWidget* target = static_cast<TWinControl*>(control)->Handle();
    if (way == kRadioButton) target = target->findChildren<QRadioButton*>().at(1);
    if (way == kCheckBoxSpace) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
      QApplication::sendEvent(target, &release);
    } else {
      // On the check box's and the radio button's indicator.
      const QPoint at = way == kButton ? target->rect().center() : QPoint(6, target->height() / 2);
      Press(target, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
      Press(target, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form, nullptr);
    delete form;
  }
}

// A form made before it shows brings up its controls with it, except those
// hidden; and over a control without a hint, the form's hint shows.
TEST_F(Forms, ControlsShowWithTheirFormAndShareItsHint) {
  std::unique_ptr<TForm> form(MakeForm<TForm>(nullptr));
  form->SetBounds(0, 0, 200, 100);
  form->SetHint("Alarm set for noon");
  auto* shown = new TPanel(form.get());
  shown->SetParent(form.get());
  shown->SetBounds(0, 0, 100, 100);
  shown->SetShowHint(true);
  auto* hidden = new TPanel(form.get());
  hidden->SetParent(form.get());
  hidden->SetBounds(100, 0, 100, 100);
  // Hidden before the form shows, so the form's Show leaves it hidden. Later Show and Hide calls
  // switch its handle directly.
  hidden->Hide();
  form->Show();
  EXPECT_TRUE(shown->Handle()->isVisible());
  EXPECT_FALSE(hidden->Handle()->isVisible());
  hidden->Show();
  EXPECT_TRUE(hidden->Handle()->isVisible());
  shown->Hide();
  EXPECT_FALSE(shown->Handle()->isVisible());
  shown->Show();

  // The shown panel has no hint of its own, so the tooltip shows the form's hint. hideText keeps
  // the tooltip from lingering into later tests.
  QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), form->Handle()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(shown->Handle(), &help);
  EXPECT_EQ(QToolTip::text(), "Alarm set for noon");
  QToolTip::hideText();
}

TEST_F(Forms, ARadioGroupOneRowHighShowsItsButtonsWhole) {
  std::unique_ptr<TForm> form(MakeForm<TForm>(nullptr));
  form->SetBounds(0, 0, 329, 120);
  auto* group = new TRadioGroup(form.get());
  group->SetParent(form.get());
  // A height of 45 with a caption and two columns leaves one row for the two buttons.
  group->SetBounds(8, 8, 313, 45);
  group->SetCaption("Alarm Status");
  group->SetColumns(2);
  group->Items().Add("Disabled");
  group->Items().Add("Enabled");
  form->Show();
  QApplication::processEvents();
  const auto buttons = group->Handle()->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 2);
  for (QRadioButton* button : buttons) {
    // The round indicator and the letters must fit in the button's height.
    const int indicator = button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight);
    const int letters = button->fontMetrics().tightBoundingRect(button->text()).height();
    EXPECT_GE(button->height(), std::max(indicator, letters)) << button->text().toStdString();
    // Each button must also end inside the group's height.
    EXPECT_LE(button->geometry().bottom(), group->Handle()->height());
  }
}

}  // namespace
}  // namespace jw
