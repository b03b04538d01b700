/*
 * Drives the tray manager form through its tray icon and menu commands, with fake tray, shell and
 * dialog services installed, and checks the notes, settings file and messages that result. SetUp
 * resets the global settings, installs the fakes and only then builds the manager, so the
 * manager's icon talks to a FakeTray that writes into the shared log_. TearDown deletes every
 * note, then the manager, and then puts the services back in reverse order. Exit and preferences
 * tests read the INI file from disk to show when the settings were written compared with the
 * icon's removal.
 */
#include "app/scrap_main.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "app/folders.h"
#include "app/preferences_form.h"
#include "app/scrap_form.h"
#include "app/settings.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs_scripted.h"
#include "platform/gui/messages.h"
#include "platform/os/shell.h"
#include "platform/rtl/file_names.h"
#include "platform/rtl/ini_file.h"
#include "tests/support/temp_folder.h"

namespace jw {
namespace {

// The only paper in the paper folder beside the test executable while these
// tests run, under a name no shipped paper has.
const char kPaper[] = "test-manager-120x90.bmp";

// Records the icon's messages; on its removal it also notes what the INI
// file holds at that moment.
class FakeTray : public TrayBackend {
 public:
  FakeTray(std::vector<std::string>& log, std::string ini_file)
      : log_(log), ini_file_(std::move(ini_file)) {}
  void Notify(uint32_t message, const TNotifyIconData& data) override {
    if (message == NIM_ADD) log_.push_back("icon added: " + data.szTip);
    // The INI file is read inside the NIM_DELETE notification, so the logged AlarmReps is whatever
    // was on disk when the icon went; -1 means the file exists but has no such key.
    if (message == NIM_DELETE && std::filesystem::exists(ini_file_)) {
      TIniFile ini(ini_file_);
      log_.push_back("icon removed with AlarmReps " +
                     std::to_string(ini.ReadInteger("Main", "AlarmReps", -1)));
    } else if (message == NIM_DELETE) {
      log_.push_back("icon removed without settings");
    }
  }
  // A fixed cursor position, so any menu opened from the icon shows at the same place on every
  // run.
  TPoint CursorPos() override { return {300, 2}; }

 private:
  std::vector<std::string>& log_;
  std::string ini_file_;
};

// Opens only files that exist, as the desktop would, and records each try.
class RecordingOpener : public ShellOpener {
 public:
  explicit RecordingOpener(std::vector<std::string>& opened) : opened_(opened) {}
  bool Open(const std::string& path) override {
    opened_.push_back(path);
    // Success depends only on whether the path exists, so a missing help file makes the manager
    // take its failure path.
    return std::filesystem::exists(path);
  }

 private:
  std::vector<std::string>& opened_;
};

// Scans every form on the screen and keeps only notes, in the order Screen lists them; the
// show/hide test compares this order before and after hiding.
std::vector<TScrapForm*> Notes() {
  std::vector<TScrapForm*> notes;
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (auto* note = dynamic_cast<TScrapForm*>(Screen->Forms(i))) notes.push_back(note);
  return notes;
}

class ScrapMainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(PaperFolder());
    TBitmap bitmap;
    bitmap.SetSize(120, 90);
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect(Rect(0, 0, 120, 90));
    bitmap.SaveToFile(PaperFolder() + kPaper);
  }
  static void TearDownTestSuite() { std::filesystem::remove(PaperFolder() + kPaper); }

  void SetUp() override {
    // ScrapSettings is global, so each test starts from default settings and cannot see values a
    // previous test set.
    ScrapSettings = TScrapSettings();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Ownership moves to SetDialogService; the raw pointer stays valid until TearDown clears the
    // service.
    dialogs_ = dialogs.get();
    SetDialogService(std::move(dialogs));
    SetShellOpener(std::make_unique<RecordingOpener>(opened_));
    // The factory runs when an icon is made, so tray_ always points at the fake of the most
    // recently built manager, including those a test builds itself.
    previous_tray_ = SetTrayBackendFactory([this] {
      auto fake = std::make_unique<FakeTray>(log_, ini_file_);
      tray_ = fake.get();
      return fake;
    });
    // Built after the fakes are in place, so the icon's NIM_ADD lands in log_ and the settings
    // path is the temporary ini_file_.
    main_.reset(MakeForm<TScrapMain>(nullptr, ini_file_));
  }
  void TearDown() override {
    // Notes go before the manager, then the services are restored, so no later test sees a fake
    // that points into this fixture.
    for (TScrapForm* note : Notes()) delete note;
    main_.reset();
    SetTrayBackendFactory(previous_tray_);
    SetShellOpener(nullptr);
    SetDialogService(nullptr);
    ScrapSettings = TScrapSettings();
  }

  // Passes a mouse message straight to the current fake's handler, as the system would deliver a
  // click on the icon.
  void TrayMouse(uint32_t mouse_message) { tray_->OnMouseMessage(mouse_message); }

  // Declared before ini_file_ because members are built in declaration order and ini_file_ takes
  // its path from folder_.
  test_support::TempFolder folder_;
  const std::string ini_file_ = folder_.File("jotterwick.INI");
  std::vector<std::string> log_;
  std::vector<std::string> opened_;
  ScriptedDialogs* dialogs_ = nullptr;
  FakeTray* tray_ = nullptr;
  TrayBackendFactory previous_tray_;
  std::unique_ptr<TScrapMain> main_;
};

// Lists the captions of one menu level only, in menu order, separators included.
std::vector<std::string> Captions(const TMenuItem& parent) {
  std::vector<std::string> captions;
  for (int i = 0; i < parent.Count(); ++i) captions.push_back(parent.Items(i)->Caption());
  return captions;
}

TEST_F(ScrapMainTest, TrayIconOffersTheCommandsInOrderAndTheWindowStaysHidden) {
  // Only NIM_ADD has happened so far, so the log holds just the icon's tip.
  EXPECT_EQ(log_, std::vector<std::string>{"icon added: Jotterwick"});
  EXPECT_EQ(main_->KitTrayIcon1->PopUpMenu(), main_->TrayMenu);
  EXPECT_EQ(Captions(main_->TrayMenu->Items()),
            (std::vector<std::string>{"New Scrap...", "Preferences...", "Help", "Exit"}));
  EXPECT_EQ(Captions(*main_->Help2),
            (std::vector<std::string>{"Contents...", "Tips...", "About Jotterwick..."}));
  EXPECT_EQ(main_->Caption(), "Jotterwick Manager");
  EXPECT_FALSE(main_->Visible());
  EXPECT_FALSE(Application->ShowMainForm());
}

TEST_F(ScrapMainTest, FirstAlarmCheckArmsTheTimerAtFiveMinutesWithNoNotes) {
  EXPECT_TRUE(main_->AlarmScheduler1->Timer1->Enabled());
  // 300000 ms is the five minutes named in the test.
  EXPECT_EQ(main_->AlarmScheduler1->Timer1->Interval(), 300000u);
}

TEST_F(ScrapMainTest, NewScrapIsACentredEmptyNoteOnAPaperFromThePaperFolder) {
  ScrapSettings.DefaultFontDesc = "DejaVu Sans,14,255,fsBold";
  ScrapSettings.DefaultFontAngle = 20;
  main_->NewScrap1->Click();
  const std::vector<TScrapForm*> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const TScrapForm& note = *notes[0];
  // kPaper is the only file in the paper folder, so it is the only paper a new note can pick.
  EXPECT_EQ(note.PaperFile, kPaper);
  EXPECT_EQ(note.ImageScale, 1.0);
  // The client area is 10 pixels wider and taller than the 120 x 90 paper: 130 x 100.
  EXPECT_EQ(note.ClientWidth(), 130);
  EXPECT_EQ(note.ClientHeight(), 100);
  // Centred with integer division: a 1920-wide screen gives (1920 - 130) / 2 = 895.
  EXPECT_EQ(note.Left(), (Screen->Width() - 130) / 2);
  EXPECT_EQ(note.Top(), (Screen->Height() - 100) / 2);
  EXPECT_TRUE(note.Visible());
  EXPECT_TRUE(note.Message.empty());
  EXPECT_EQ(note.scrapid, 0);
  EXPECT_EQ(note.FontDesc, "DejaVu Sans,14,255,fsBold");
  EXPECT_EQ(note.FontAngle, 20);
  EXPECT_FALSE(note.stayontop1->Checked());
}

TEST_F(ScrapMainTest, LeftPressHidesEveryNoteAndTheNextShowsThemInTheirOrder) {
  main_->NewScrap1->Click();
  main_->NewScrap1->Click();
  const std::vector<TScrapForm*> front_first = Notes();
  ASSERT_EQ(front_first.size(), 2u);

  // A left press hides the notes; the following release must not show them again.
  TrayMouse(WM_LBUTTONDOWN);
  TrayMouse(WM_LBUTTONUP);
  EXPECT_FALSE(front_first[0]->Visible());
  EXPECT_FALSE(front_first[1]->Visible());
  EXPECT_FALSE(main_->NotesVisible);

  // The menu that a right press opens is closed as soon as its loop runs.
  main_->TrayMenu->OnPopup = [](TPersistent*) {
    // The zero-delay timer fires inside the menu's own event loop and closes every visible menu,
    // so the right press returns instead of blocking.
    QTimer::singleShot(0, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(widget) != nullptr && widget->isVisible()) widget->close();
    });
  };
  // A right press opens the menu only; the hidden notes stay hidden and NotesVisible stays false.
  TrayMouse(WM_RBUTTONDOWN);
  TrayMouse(WM_RBUTTONUP);
  EXPECT_FALSE(front_first[0]->Visible());
  EXPECT_FALSE(main_->NotesVisible);

  // They come back in one batch, as at start-up, none taking the focus.
  TrayMouse(WM_LBUTTONDOWN);
  EXPECT_TRUE(front_first[0]->Visible());
  EXPECT_TRUE(front_first[1]->Visible());
  // Showing the notes again leaves Screen's order as it was before they were hidden.
  EXPECT_EQ(Notes(), front_first);
  for (TScrapForm* note : front_first)
    EXPECT_TRUE(note->Handle()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// Notes that could not be saved, with the user choosing to stay, leave the
// program running with its icon and its settings unwritten.
TEST_F(ScrapMainTest, ExitSavesNotesThenSettingsBeforeTheIconGoesUnlessTheUserStays) {
  ScrapSettings.AlarmReps = 7;
  bool saved = false;
  main_->SaveAllScraps = [&] {
    log_.push_back(saved ? "notes saved" : "notes not saved, user stays");
    return saved;
  };
  // SaveAllScraps returns false, so exit stops: the icon stays and no INI file is written.
  main_->Exit2->Click();
  EXPECT_TRUE(main_->KitTrayIcon1->Active());
  EXPECT_FALSE(std::filesystem::exists(ini_file_));
  saved = true;
  main_->Exit2->Click();
  // The order proves the notes are saved first and the settings are on disk, with AlarmReps 7,
  // before the icon is removed.
  EXPECT_EQ(log_, (std::vector<std::string>{"icon added: Jotterwick", "notes not saved, user stays",
                                            "notes saved", "icon removed with AlarmReps 7"}));
  EXPECT_FALSE(main_->KitTrayIcon1->Active());
}

// Settings that cannot be written ask as unsaved notes do: staying keeps
// the program with its icon, going ends it all the same.
TEST_F(ScrapMainTest, SettingsThatCannotBeWrittenAskAndGoingEndsTheProgram) {
  // The folder "gone" does not exist, so writing the settings fails on every exit attempt.
  main_.reset(MakeForm<TScrapMain>(nullptr, folder_.File("gone/jotterwick.INI")));
  main_->SaveAllScraps = [] { return true; };
  // No means stay: the icon is kept. Yes on the second attempt ends the program without the
  // settings.
  dialogs_->AnswerMessage(mrNo);
  main_->Exit2->Click();
  EXPECT_TRUE(main_->KitTrayIcon1->Active());
  dialogs_->AnswerMessage(mrYes);
  main_->Exit2->Click();
  EXPECT_FALSE(main_->KitTrayIcon1->Active());
  ASSERT_EQ(dialogs_->Calls().size(), 2u);
  for (const auto& call : dialogs_->Calls()) {
    // rfind with position 0 returning 0 checks that the text starts with the given prefix.
    EXPECT_EQ(call.text.rfind("The settings could not be saved.\rUnable to write to ", 0), 0u)
        << call.text;
    EXPECT_TRUE(call.text.ends_with("\r\rExit anyway? Changes to the settings will be lost."));
    EXPECT_EQ(call.buttons, mbYes | mbNo);
  }
}

// Preferences confirmed are on disk at once, before any exit; cancelled ones
// write nothing, and a file that cannot be written is told.
TEST_F(ScrapMainTest, ConfirmedPreferencesAreWrittenAtOnce) {
  // Cancelling the form leaves no INI file behind.
  dialogs_->AnswerForm<TPrefForm>([](TPrefForm&) { return mrCancel; });
  main_->Preferences2->Click();
  EXPECT_FALSE(std::filesystem::exists(ini_file_));
  dialogs_->AnswerForm<TPrefForm>([](TPrefForm& form) {
    form.HostNameEdit->SetText("smtp.example.org");
    return mrOk;
  });
  main_->Preferences2->Click();
  // Read from a fresh TIniFile, so the value is on disk and not only in memory.
  EXPECT_EQ(TIniFile(ini_file_).ReadString("Main", "SMTPHostName", ""), "smtp.example.org");
  // The last dialog is the form itself, so a successful write shows no message.
  EXPECT_EQ(dialogs_->Calls().back().kind, DialogCall::Kind::Form);

  // A manager whose settings folder does not exist: confirming the form must end in a failure
  // message.
  main_.reset(MakeForm<TScrapMain>(nullptr, folder_.File("gone/jotterwick.INI")));
  dialogs_->AnswerForm<TPrefForm>([](TPrefForm&) { return mrOk; });
  main_->Preferences2->Click();
  const DialogCall& told = dialogs_->Calls().back();
  EXPECT_EQ(told.kind, DialogCall::Kind::Message);
  EXPECT_EQ(told.text.rfind("The settings could not be saved.\rUnable to write", 0), 0u)
      << told.text;
}

// "Contents..." opens the help document named after the executable; without
// one the user is told.
TEST_F(ScrapMainTest, ContentsOpensTheHelpDocumentOrTellsTheUserItIsMissing) {
  // The help path is the executable's path with its extension changed to .html.
  const std::string help_file = ChangeFileExt(ExecutablePath(), ".html");
  ASSERT_FALSE(std::filesystem::exists(help_file));
  main_->Contents1->Click();
  EXPECT_EQ(opened_, std::vector<std::string>{help_file});
  // The opener failed because the file is absent, so exactly one message names the path.
  ASSERT_EQ(dialogs_->Calls().size(), 1u);
  EXPECT_EQ(dialogs_->Calls()[0].text, "Problem opening file " + help_file);
  EXPECT_TRUE(Notes().empty());

  std::filesystem::copy_file(JW_HELP_FILE, help_file);
  // The destructor deletes the copied help file even if an assertion returns early from the test.
  struct Remove {
    ~Remove() { std::filesystem::remove(path); }
    std::string path;
  } remove{help_file};
  main_->Contents1->Click();
  EXPECT_EQ(opened_, (std::vector<std::string>{help_file, help_file}));
  // The second open finds the file, so no new message is added.
  EXPECT_EQ(dialogs_->Calls().size(), 1u);
}

// The shipped help document tells of every command of the tray menu and of
// a note's menu, by the name the menu shows.
TEST_F(ScrapMainTest, TheHelpDocumentNamesEveryMenuCommand) {
  std::ifstream in(JW_HELP_FILE);
  ASSERT_TRUE(in) << JW_HELP_FILE;
  const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> missing;
  // Held in a std::function so the lambda can call itself for submenus; separator items "-" are
  // skipped.
  const std::function<void(TMenuItem&)> check = [&](TMenuItem& item) {
    for (int i = 0; i < item.Count(); ++i) {
      TMenuItem& child = *item.Items(i);
      if (child.Caption() != "-" && help.find(child.Caption()) == std::string::npos)
        missing.push_back(child.Caption());
      check(child);
    }
  };
  check(main_->TrayMenu->Items());
  CreateOnTop = false;
  // A note's menu is checked from a note form made for this purpose and deleted at the end of the
  // test.
  std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(Application));
  check(note->PopupMenu1->Items());
  EXPECT_EQ(missing, std::vector<std::string>{});
  // These topics must also appear somewhere in the help text, whether or not a menu names them.
  for (const char* topic : {"Alarm", "E-mail", "data/", "jotterwick.INI", "paper/"})
    EXPECT_NE(help.find(topic), std::string::npos) << topic;
}

}  // namespace
}  // namespace jw
