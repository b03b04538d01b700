/*
 * Edits a note's alarm value in a modal dialog. ShowAlarm spreads a value over the status choice
 * and the Date/Time page. ChosenAlarm reads the controls back as one of three things: a date and
 * time, a time of day that repeats daily, or a span from now on the Timer page. FormCloseQuery
 * refuses OK while that value fails AlarmStorable. EditAlarm runs these in order and, for a timer
 * alarm, also hands its real instant to the scheduler.
 */
#include "app/alarm_form.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <tuple>

#include "app/alarm_scheduler.h"
#include "app/dialog_layout.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/numbers.h"

namespace jw {

namespace {

// The values are StatusRG's item indices, in the order the items are added below.
enum TAlarmStatus { kDisabled = 0, kEnabled = 1 };

// Values the dialog reads as a daily time of day lie above 0 and below this.
constexpr double kDailyBelow = 1.0001;
// A daily alarm at midnight would be the value 0, which means no alarm; it
// is kept a millisecond later.
constexpr double kMidnightDaily = 1.0 / kMSecsPerDay;
// Days per unit of UnitRG's items.
constexpr double kUnitDays[] = {1.0 / kSecsPerDay, 1.0 / kMinsPerDay, 1.0 / kHoursPerDay, 1.0};

}  // namespace

TAlarmForm::TAlarmForm(TComponent* owner) : TForm(owner) {
  SetUpDialog(*this, "Alarm Setting Dialog", TFormBorderStyle::bsDialog, TPosition::poScreenCenter,
              329, 337);

  StatusRG = PlaceControl<TRadioGroup>(this, this, 8, 8, 313, 45, "Alarm Status");
  StatusRG->SetColumns(2);
  StatusRG->Items().Add("Disabled");
  StatusRG->Items().Add("Enabled");
  PageControl1 = PlaceControl<TPageControl>(this, this, 8, 60, 313, 236);

  TabSheet1 = AddSheet(PageControl1, this, "Date/Time");
  MonthCalendar1 = PlaceControl<TMonthCalendar>(this, TabSheet1, 8, 4, 225, 160);
  Label1 = PlaceControl<TLabel>(this, TabSheet1, 8, 176, 36, 17, "Time: ");
  DateTimePicker1 = PlaceControl<TDateTimePicker>(this, TabSheet1, 48, 172, 97, 23);
  EveryDayCB = PlaceControl<TCheckBox>(this, TabSheet1, 160, 174, 97, 19, "Every day");

  TabSheet2 = AddSheet(PageControl1, this, "Timer");
  Label2 = PlaceControl<TLabel>(this, TabSheet2, 8, 20, 140, 17, "Set alarm to go off in ");
  QuantitySpin = PlaceControl<TKitSpinEdit>(this, TabSheet2, 152, 16, 73, 23);
  QuantitySpin->SetLineSize(10);
  QuantitySpin->SetMaxValue(1000);
  QuantitySpin->SetValue(10);
  UnitRG = PlaceControl<TRadioGroup>(this, TabSheet2, 8, 52, 217, 120);
  // The order must match kUnitDays, which TimerDays indexes by the chosen item.
  for (const char* unit : {"Seconds", "Minutes", "Hours", "Days"}) UnitRG->Items().Add(unit);
  UnitRG->SetItemIndex(0);

  std::tie(OKBtn, CancelBtn) = PlaceOkCancel(this, this, 86, 168, 304);
  OnCloseQuery = [this](TPersistent* sender, bool& can_close) {
    FormCloseQuery(sender, can_close);
  };
}

void TAlarmForm::ShowAlarm(TDateTime alarm) {
  // For example, 0.75 is daily at 18:00 and is shown on today's date; a value above kDailyBelow
  // shows its own day, with its fractional part as the time.
  const bool daily = alarm > 0 && alarm < kDailyBelow;
  StatusRG->SetItemIndex(alarm != 0 ? kEnabled : kDisabled);
  EveryDayCB->SetChecked(daily);
  if (alarm == 0) {
    MonthCalendar1->SetDate(Date());
    DateTimePicker1->SetTime(Now());
  } else {
    MonthCalendar1->SetDate(daily ? Date() : std::trunc(alarm));
    DateTimePicker1->SetTime(Frac(alarm));
  }
  PageControl1->SetActivePage(TabSheet1);
}

TDateTime TAlarmForm::ChosenAlarm() {
  if (StatusRG->ItemIndex() != kEnabled) return 0;
  // Measured from the moment of the call, so each call gives a later value.
  if (TimerChosen()) return TimerAlarmIn(TimerDays()).Local;
  const TDateTime time = DateTimePicker1->Time();
  if (!EveryDayCB->Checked()) {
    // Composed as the calendar reads it: before 1899-12-30 the time counts
    // down from the day's value, and a plain sum would name a later day.
    return TimeStampToDateTime({DateTimeToTimeStamp(time).Time,
                                DateTimeToTimeStamp(std::trunc(MonthCalendar1->Date())).Date});
  }
  return time > 0 ? time : kMidnightDaily;
}

bool TAlarmForm::TimerChosen() const {
  return StatusRG->ItemIndex() == kEnabled && PageControl1->ActivePage() == TabSheet2;
}

// For example, 10 with Minutes gives 10 × 1/1440 ≈ 0.0069 days; an index outside the table gives a
// span of 0.
double TAlarmForm::TimerDays() {
  const int unit = UnitRG->ItemIndex();
  const double days = unit >= 0 && unit < int(std::size(kUnitDays)) ? kUnitDays[unit] : 0;
  return QuantitySpin->CheckValue(QuantitySpin->Value()) * days;
}

void TAlarmForm::FormCloseQuery(TPersistent*, bool& can_close) {
  // Only an OK close is checked; Cancel or any other result closes unchecked.
  if (ModalResult() != mrOk || AlarmStorable(ChosenAlarm())) return;
  ShowMessage(kAlarmOutsideCalendar);
  can_close = false;
}

void EditAlarm(TDateTime& alarm) {
  const std::unique_ptr<TAlarmForm> form(MakeForm<TAlarmForm>(Application));
  form->ShowAlarm(alarm);
  if (Dialogs().ShowModal(*form) != mrOk) return;
  // The clock moves on between the dialog's check and this reading.
  if (form->TimerChosen()) {
    const TTimerAlarm timer = TimerAlarmIn(form->TimerDays());
    // An alarm that no longer fits is dropped, and the note keeps its old one.
    if (!AlarmStorable(timer.Local)) return;
    alarm = timer.Local;
    KeepTimerAlarm(timer);
    return;
  }
  const TDateTime chosen = form->ChosenAlarm();
  if (AlarmStorable(chosen)) alarm = chosen;
}

}  // namespace jw
