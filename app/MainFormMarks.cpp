// The main window's marks to the millisecond: typed times, snapping to the
// beat, and the loop option that cuts whole bars.
#include "mainunit.h"

#include <QScrollArea>

#include "ExactTimes.h"
#include "MediaPlayer.h"
#include "UserSettings.h"

namespace {

// Returns the untranslated name in the TMainForm context, and CheckTimes passes it through tr. The
// empty string covers values outside the three cases.
const char* FieldName(TTimesField field) {
  switch (field) {
    case TTimesField::Start:
      return QT_TRANSLATE_NOOP("TMainForm", "开始");
    case TTimesField::End:
      return QT_TRANSLATE_NOOP("TMainForm", "结束");
    case TTimesField::Length:
      return QT_TRANSLATE_NOOP("TMainForm", "长度");
  }
  return "";
}

QString InputErrorText(TTimeInputError error) {
  switch (error) {
    case TTimeInputError::Empty:
      return TMainForm::tr("请填写时间");
    case TTimeInputError::Malformed:
      return TMainForm::tr("格式不对，请写成 1:05.250、1:01:05.250 或 65.25");
    case TTimeInputError::FieldTooLarge:
      return TMainForm::tr("冒号后的分和秒应小于 60");
    case TTimeInputError::TooPrecise:
      return TMainForm::tr("最多精确到毫秒（小数点后三位）");
    case TTimeInputError::TooLong:
      return TMainForm::tr("时间太长");
  }
  return {};
}

}  // namespace

TTimesVerdict TMainForm::CheckTimes(const TTimesForm& form, std::int64_t songMs) {
  // The derived field is converted by its numeric value, so TTimesForm::TField and TTimesField
  // must keep the same order.
  const TTimesResult result =
      ResolveTimes({form.Start, form.End, form.Length, TTimesField(int(form.Derived))}, songMs);
  TTimesVerdict verdict;
  // Only an unreadable field leaves the times unset. Range errors still fill them, so the derived
  // text follows the typing.
  if (result.Error != TTimesError::BadField) {
    verdict.StartMs = result.StartMs;
    verdict.EndMs = result.EndMs;
    const std::int64_t derived = form.Derived == TTimesForm::TField::Start ? result.StartMs
                                 : form.Derived == TTimesForm::TField::End
                                     ? result.EndMs
                                     : result.EndMs - result.StartMs;
    // A negative result, such as the length when the end comes before the start, leaves the
    // derived text empty.
    verdict.DerivedText = derived >= 0 ? TimeInputText(derived) : QString();
  }
  switch (result.Error) {
    case TTimesError::None:
      break;
    case TTimesError::BadField:
      verdict.Refusal =
          tr("%1：%2").arg(tr(FieldName(result.Field)), InputErrorText(result.FieldError));
      break;
    case TTimesError::EndNotAfterStart:
      verdict.Refusal = tr("结束时间必须在开始时间之后");
      break;
    case TTimesError::BeyondSong:
      verdict.Refusal = tr("结束时间超出了歌曲的长度（%1）").arg(TimeInputText(songMs));
      break;
    case TTimesError::TooShort:
      verdict.Refusal = tr("铃声至少要 0.1 秒");
      break;
  }
  return verdict;
}

void TMainForm::ChooseExactTimes() {
  // Does nothing without a decoded timeline and an open file, or when InEditSet rejects the
  // player's mode.
  if (!waveRender_ || OpenedFileName.isEmpty() || !InEditSet(player_.Mode())) return;
  const TTimelineModel& timeline = session_->Timeline();
  const std::int64_t start = timeline.CutStartMs(), end = timeline.CutEndMs();
  const std::int64_t songMs = player_.Length();
  // The form opens on the current marks with Length derived, and the length is clamped at zero.
  const TTimesForm form{TimeInputText(start), TimeInputText(end),
                        TimeInputText(std::max<std::int64_t>(0, end - start)),
                        TTimesForm::TField::Length};
  // The dialog rechecks each edit against the song length captured here. If it returns no result,
  // the marks are left as they were.
  const auto times = dialogs_.ExactTimes(
      this, form, [songMs](const TTimesForm& now) { return CheckTimes(now, songMs); });
  if (!times) return;
  session_->SetMarksMs(times->first, times->second);
  ScrollBoxWave->ensureVisible(TimelineX(session_->Timeline().StartCol()), 0, 40, 0);
}

void TMainForm::SetSnapToBeat(bool on) {
  settings_->SetSnapToBeat(on);
  session_->SetSnapToBeat(on);
}

void TMainForm::SetLoop(bool on) { settings_->SetLoop(on); }

QString TMainForm::BeatProgressText(int percent) { return tr("正在分析节拍… %1%").arg(percent); }
