/*
 * Drives the alarm dialog through EditAlarm, the note's Set alarm command and the alarm check,
 * under a fixed clock, and checks what the dialog shows and what value it hands back. Most tests
 * queue a scripted answer that reads or fills the form and returns a modal result. The last test
 * runs the real modal dialog, with its script posted to the event loop. On OK a disabled alarm is
 * stored as 0, a one-shot as date plus time, and a daily one as a time alone. A zone clock with
 * one offset change checks Timer-page alarms across daylight saving.
 */
#include "app/alarm_form.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/alarm_scheduler.h"
#include "app/scrap_form.h"
#include "app/settings.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs_scripted.h"
#include "platform/gui/play_sound.h"
#include "platform/rtl/clock.h"
#include "tests/app/scripted_dialogs_test.h"

namespace jw {
namespace {

const TDateTime kToday = EncodeDate(2026, 3, 10);
const TDateTime kNow = kToday + EncodeTime(10, 0, 0, 0);
// One millisecond in days; comparisons allow half of it, so times rounded to the millisecond still
// match.
const TDateTime kMs = 1.0 / 86400000;

class AlarmFormTest : public ScriptedDialogsTest {
 protected:
  // Edits alarm through the dialog, answered by fill.
  TDateTime Edit(TDateTime alarm, std::function<TModalResult(TAlarmForm&)> fill) {
    // The answer is queued before EditAlarm opens the dialog, and EditAlarm changes alarm in
    // place, so the copy returned is what the dialog left.
    dialogs_->AnswerForm<TAlarmForm>(fill);
    EditAlarm(alarm);
    return alarm;
  }

  // clock_ is declared before clock_scope_, so the clock outlives the scope that installs it;
  // every test starts at 10:00 on kToday unless it installs another clock.
  TFixedClock clock_{kNow};
  TScopedClock clock_scope_{clock_};
};

TEST_F(AlarmFormTest, TheDialogOpensOnTheDateTimePageWithTheAlarmAndCancelKeepsIt) {
  // Each row traces a value to the page. 0.75 is a daily 18:00 on today's date, and kToday + 2.25
  // is a one-shot at 06:00 two days on. 1.00005 is 4.32 s past day 1 and still reads as daily at
  // 00:00:04.320. 1.0005 is 43.2 s past day 1 and shows as a one-shot on day 1. A disabled alarm
  // shows now, 10:00 today.
  const struct {
    TDateTime alarm;
    int status;
    bool every_day;
    TDateTime date, time;
  } cases[] = {
      {0, 0, false, kToday, EncodeTime(10, 0, 0, 0)},
      {0.75, 1, true, kToday, EncodeTime(18, 0, 0, 0)},
      {kToday + 2.25, 1, false, kToday + 2, EncodeTime(6, 0, 0, 0)},
      {1.00005, 1, true, kToday, EncodeTime(0, 0, 4, 320)},
      {1.0005, 1, false, 1, EncodeTime(0, 0, 43, 200)},
  };
  for (const auto& c : cases) {
    const TDateTime after = Edit(c.alarm, [&](TAlarmForm& form) {
      EXPECT_EQ(form.Caption(), "Alarm Setting Dialog");
      EXPECT_EQ(form.PageControl1->ActivePage(), form.TabSheet1) << c.alarm;
      EXPECT_EQ(form.StatusRG->ItemIndex(), c.status) << c.alarm;
      EXPECT_EQ(form.EveryDayCB->Checked(), c.every_day) << c.alarm;
      EXPECT_EQ(form.MonthCalendar1->Date(), c.date) << c.alarm;
      EXPECT_NEAR(form.DateTimePicker1->Time(), c.time, kMs / 2) << c.alarm;
      // The Timer page shows 10 of the first unit whatever the alarm is.
      EXPECT_EQ(form.QuantitySpin->Value(), 10);
      EXPECT_EQ(form.UnitRG->ItemIndex(), 0);
      return mrCancel;
    });
    EXPECT_EQ(after, c.alarm);
  }
}

TEST_F(AlarmFormTest, OkStoresWhatThePageShows) {
  const TDateTime seven_thirty = EncodeTime(7, 30, 0, 0);
  // When it is active, the Timer page overrides the DateTime page: the quantity times the unit is
  // added to now. Unit 0 is seconds, 1 is minutes and 3 is days. Every case starts from kToday +
  // 1.5, a one-shot at noon tomorrow.
  const struct {
    const char* name;
    std::function<void(TAlarmForm&)> fill;
    TDateTime alarm;
  } cases[] = {
      {"disabled", [](TAlarmForm& f) { f.StatusRG->SetItemIndex(0); }, 0},
      {"once",
       [&](TAlarmForm& f) {
         f.MonthCalendar1->SetDate(kToday + 3);
         f.DateTimePicker1->SetTime(seven_thirty);
         f.EveryDayCB->SetChecked(false);
       },
       kToday + 3 + seven_thirty},
      {"every day",
       [&](TAlarmForm& f) {
         f.MonthCalendar1->SetDate(kToday + 3);
         f.DateTimePicker1->SetTime(seven_thirty);
         f.EveryDayCB->SetChecked(true);
       },
       seven_thirty},
      {"every day at midnight",
       [](TAlarmForm& f) {
         // A daily alarm at 00:00 is stored as kMs rather than 0, the value a disabled alarm
         // stores.
         f.DateTimePicker1->SetTime(0);
         f.EveryDayCB->SetChecked(true);
       },
       kMs},
      {"timer, 10 seconds", [](TAlarmForm& f) { f.PageControl1->SetActivePage(f.TabSheet2); },
       kNow + 10.0 / 86400},
      {"timer, 90 minutes",
       [](TAlarmForm& f) {
         f.PageControl1->SetActivePage(f.TabSheet2);
         f.QuantitySpin->SetValue(90);
         f.UnitRG->SetItemIndex(1);
       },
       kNow + 90.0 / 1440},
      {"timer, 2 days",
       [](TAlarmForm& f) {
         f.PageControl1->SetActivePage(f.TabSheet2);
         f.QuantitySpin->SetValue(2);
         f.UnitRG->SetItemIndex(3);
       },
       kNow + 2},
  };
  for (const auto& c : cases) {
    const TDateTime alarm = Edit(kToday + 1.5, [&](TAlarmForm& form) {
      c.fill(form);
      return mrOk;
    });
    EXPECT_NEAR(alarm, c.alarm, kMs / 2) << c.name;
  }
}

// The check, the dialog and the hint each part daily from one-shot values
// at their own threshold.
TEST_F(AlarmFormTest, DailyAndOneShotPartAtThreeThresholds) {
  // 1.000005 is 0.432 s past day 1, 1.00005 is 4.32 s, 1.0005 is 43.2 s and 1.005 is 7.2 min. The
  // check fires only the last two, clearing them to 0. The hint calls the first three daily, and
  // the dialog only the first two.
  const struct {
    TDateTime alarm;
    bool fires;
    bool hint_daily;
    bool dialog_daily;
  } cases[] = {
      {1.000005, false, true, true},
      {1.00005, false, true, true},
      {1.0005, true, true, false},
      {1.005, true, false, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(nullptr));
    note->AlarmDateTime = c.alarm;
    // Plays are counted from here, so sounds from earlier rows do not count.
    const size_t plays = plays_.size();
    CheckAlarms();
    EXPECT_EQ(plays_.size() > plays, c.fires) << c.alarm;
    EXPECT_EQ(note->AlarmDateTime == 0, c.fires) << c.alarm;
    const std::string hint = AlarmHint(c.alarm);
    EXPECT_EQ(hint.ends_with(" daily"), c.hint_daily) << hint;
    Edit(c.alarm, [&](TAlarmForm& form) {
      EXPECT_EQ(form.EveryDayCB->Checked(), c.dialog_daily) << c.alarm;
      return mrCancel;
    });
  }
}

TEST_F(AlarmFormTest, CancelStillLetsADailyAlarmThatSoundedTodaySoundAgain) {
  TAlarmScheduler scheduler(nullptr);
  std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(nullptr));
  const TDateTime nine = EncodeTime(9, 0, 0, 0);
  note->AlarmDateTime = nine;
  note->AlarmLastSounded = kToday + nine;
  // The daily 09:00 alarm already sounded at 09:00 today, so this check stays quiet.
  CheckAlarms();
  EXPECT_EQ(plays_.size(), 0u);
  // Cancelling the dialog that Set alarm opens still rings the alarm at once: one play,
  // last-sounded moved to kNow, alarm and hint unchanged, and the scheduler's timer running. No
  // answer is left over, so the dialog opened once.
  dialogs_->AnswerForm<TAlarmForm>([](TAlarmForm&) { return mrCancel; });
  note->SetAlarm1->Click();
  EXPECT_EQ(plays_.size(), 1u);
  EXPECT_EQ(note->AlarmDateTime, nine);
  EXPECT_EQ(note->AlarmLastSounded, kNow);
  EXPECT_EQ(note->Hint(), AlarmHint(nine));
  EXPECT_TRUE(scheduler.Timer1->Running());
  EXPECT_EQ(dialogs_->PendingAnswers(), 0);
}

// The Timer page keeps to the spin's limits, and an alarm the calendar
// cannot hold is refused by the dialog and never reaches the note, so its
// hint and its record can always be written.
TEST_F(AlarmFormTest, TheTimerKeepsToTheSpinAndTheCalendar) {
  // Builds an answer that enables the alarm, picks the Timer page in days and types the quantity
  // as text, which can go past the spin's range.
  const auto timer = [](int quantity) {
    return [quantity](TAlarmForm& form) {
      form.StatusRG->SetItemIndex(1);
      form.PageControl1->SetActivePage(form.TabSheet2);
      form.UnitRG->SetItemIndex(3);
      form.QuantitySpin->SetText(std::to_string(quantity));
      return mrOk;
    };
  };
  // Typed values are held to the spin's range: 99999 and the largest int give 1000 days, and the
  // smallest int gives 0, so the alarm is now itself.
  for (const int days : {99999, 2147483647, -2147483647 - 1})
    EXPECT_EQ(Edit(0, timer(days)), kNow + (days > 0 ? 1000 : 0)) << days;

  // At noon on 9999-12-25, ten days lands on 10000-01-04, a day the calendar cannot hold, so OK's
  // close query refuses it. 11 days is past the calendar too, so the OK answer stores nothing and
  // the note keeps 0.5 and its hint.
  TFixedClock late(EncodeDate(9999, 12, 25) + EncodeTime(12, 0, 0, 0));
  TScopedClock late_scope(late);
  dialogs_->AnswerForm<TAlarmForm>([&](TAlarmForm& form) {
    timer(10)(form);
    EXPECT_EQ(CloseQueryOnOk(form, *form.OKBtn), kAlarmOutsideCalendar);
    form.QuantitySpin->SetText("11");
    return mrOk;
  });
  std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(nullptr));
  note->AlarmDateTime = 0.5;
  note->SetAlarm1->Click();
  EXPECT_EQ(note->AlarmDateTime, 0.5);
  EXPECT_EQ(note->Hint(), AlarmHint(0.5));
  EXPECT_EQ(dialogs_->PendingAnswers(), 0);
}

// A zone whose UTC offset changes at one instant: a daylight saving change.
class ZoneClock : public TClock {
 public:
  // The offset in minutes is before_ for instants before change_ and after_ from it on; local time
  // adds that offset as a fraction of a day.
  ZoneClock(TDateTime utc, TDateTime change, int before, int after)
      : utc_(utc), change_(change), before_(before), after_(after) {}
  TDateTime LocalNow() override { return utc_ + UtcOffsetMinutesAt(utc_) / 1440.0; }
  int UtcOffsetMinutes() override { return UtcOffsetMinutesAt(utc_); }
  int UtcOffsetMinutesAt(TDateTime utc) override { return utc < change_ ? before_ : after_; }
  // Moves the instant without touching the change, so one zone can be stepped through the whole
  // wait.
  void SetUtc(TDateTime utc) { utc_ = utc; }

 private:
  TDateTime utc_, change_;
  int before_, after_;
};

// A Timer-page alarm rings after the real time asked for when a daylight
// saving change falls in the wait, and stores the local time of that instant.
TEST_F(AlarmFormTest, ATimerAlarmRingsAfterTheRealWaitAcrossADaylightSavingChange) {
  const TDateTime day = EncodeDate(2026, 10, 25);
  const TDateTime minute = 1.0 / 1440;
  // The change falls at 01:00 UTC. Falling back, 00:50 UTC is 02:50 local; 20 minutes on is 01:10
  // UTC, which is 02:10 at offset 60, that is 130 minutes. Springing forward, 00:30 UTC is 01:30;
  // 90 minutes on is 02:00 UTC, which is 04:00 at offset 120. Adding the wait to the local time
  // would give 03:10 and 03:00 instead.
  const struct {
    const char* name;
    int before, after;
    TDateTime set_utc;
    int minutes;
    TDateTime local;
  } cases[] = {
      // 02:50 summer time, an hour before the clocks go back to 02:00.
      {"fall back", 120, 60, day + 50 * minute, 20, day + 130 * minute},
      // 01:30 winter time, half an hour before the clocks go on to 03:00.
      {"spring forward", 60, 120, day + 30 * minute, 90, day + 240 * minute},
  };
  TAlarmScheduler scheduler(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneClock zone(c.set_utc, day + 60 * minute, c.before, c.after);
    TScopedClock zone_scope(zone);
    std::unique_ptr<TScrapForm> note(MakeForm<TScrapForm>(nullptr));
    note->AlarmDateTime = Edit(0, [&](TAlarmForm& form) {
      form.StatusRG->SetItemIndex(1);
      form.PageControl1->SetActivePage(form.TabSheet2);
      form.QuantitySpin->SetValue(c.minutes);
      form.UnitRG->SetItemIndex(1);
      return mrOk;
    });
    EXPECT_NEAR(note->AlarmDateTime, c.local, kMs / 2);
    const size_t plays = plays_.size();
    // At 0 minutes, at half the wait (10 and 45 by integer division) and one minute short it must
    // stay quiet. Only the full wait rings and clears the alarm.
    for (const int waited : {0, c.minutes / 2, c.minutes - 1}) {
      zone.SetUtc(c.set_utc + waited * minute);
      CheckAlarms();
      EXPECT_EQ(plays_.size(), plays) << waited << " minutes";
    }
    zone.SetUtc(c.set_utc + c.minutes * minute);
    CheckAlarms();
    EXPECT_GT(plays_.size(), plays);
    EXPECT_EQ(note->AlarmDateTime, 0);
  }
}

// An alarm on 1899-12-29, the day before day 0, is the value the calendar
// reads as that day and time, which the timestamp store keeps.
TEST_F(AlarmFormTest, AnAlarmBeforeDayZeroKeepsItsDayThroughTheStore) {
  const TDateTime alarm = Edit(0, [](TAlarmForm& form) {
    form.StatusRG->SetItemIndex(1);
    form.MonthCalendar1->SetDate(EncodeDate(1899, 12, 29));
    form.DateTimePicker1->SetTime(EncodeTime(18, 0, 0, 0));
    form.EveryDayCB->SetChecked(false);
    return mrOk;
  });
  int year, month, day, hour, min, sec, msec;
  DecodeDateTime(alarm, year, month, day, hour, min, sec, msec);
  EXPECT_EQ(std::vector<int>({year, month, day, hour, min}),
            std::vector<int>({1899, 12, 29, 18, 0}));
  // A trip through a timestamp and its millisecond count must give back the same negative value,
  // so the day before day 0 survives the store.
  const TDateTime stored =
      TimeStampToDateTime(MSecsToTimeStamp(TimeStampToMSecs(DateTimeToTimeStamp(alarm))));
  EXPECT_EQ(stored, alarm);
  EXPECT_LT(stored, 0);
}

// Runs EditAlarm on the real dialog while act drives it once it shows.
TDateTime EditForReal(TDateTime alarm, const std::function<void(TAlarmForm&)>& act) {
  // With no dialog service, EditAlarm shows the real modal form. The posted callback runs inside
  // that form's event loop, finds it among the screen's forms and lets act close it. Capturing by
  // reference holds because EditAlarm does not return until the dialog closes.
  SetDialogService(nullptr);
  QTimer::singleShot(0, [&] {
    TAlarmForm* form = nullptr;
    for (int i = 0; i < Screen->FormCount() && form == nullptr; ++i)
      form = dynamic_cast<TAlarmForm*>(Screen->Forms(i));
    ASSERT_NE(form, nullptr);
    act(*form);
  });
  EditAlarm(alarm);
  return alarm;
}

// A control counts as shown when its widget is visible and has a nonzero width and height.
bool Shown(TWinControl* control) {
  QWidget* widget = control->Handle();
  return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
}

TEST_F(AlarmFormTest, TheRealDialogShowsItsControlsAndAnswersOkAndCancel) {
  const TDateTime alarm = EditForReal(0.5, [](TAlarmForm& form) {
    EXPECT_TRUE(form.Modal());
    for (TWinControl* control : std::vector<TWinControl*>{
             form.StatusRG, form.PageControl1, form.TabSheet1, form.MonthCalendar1, form.Label1,
             form.DateTimePicker1, form.EveryDayCB, form.OKBtn, form.CancelBtn})
      EXPECT_TRUE(Shown(control)) << control->Name();
    // Only the active page is visible.
    EXPECT_FALSE(form.TabSheet2->Handle()->isVisible());
    form.PageControl1->SetActivePage(form.TabSheet2);
    for (TWinControl* control :
         std::vector<TWinControl*>{form.TabSheet2, form.Label2, form.QuantitySpin, form.UnitRG})
      EXPECT_TRUE(Shown(control)) << control->Name();
    EXPECT_FALSE(form.TabSheet1->Handle()->isVisible());
    // Unit 2 is hours, so the default quantity of 10 gives kNow + 10 h.
    form.UnitRG->SetItemIndex(2);
    form.OKBtn->Click();
  });
  EXPECT_NEAR(alarm, kNow + 10.0 / 24, kMs / 2);
  EXPECT_EQ(EditForReal(0.5,
                        [](TAlarmForm& form) {
                          // Disabling and then cancelling leaves the alarm at 0.5.
                          form.StatusRG->SetItemIndex(0);
                          form.CancelBtn->Click();
                        }),
            0.5);
}

}  // namespace
}  // namespace jw
