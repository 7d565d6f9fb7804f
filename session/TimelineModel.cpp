/*
 * Converts times to timeline columns and holds the marks. Each setter stores its value and emits
 * one Changed. The millisecond setters also keep a finer time, which the column setters drop.
 */
#include "TimelineModel.h"

#include <algorithm>

std::int32_t TimelineColumns(std::int64_t seconds) {
  // Clamping before the cast keeps negatives at 0 and huge lengths at LongestTimelineSeconds, so
  // the multiply stays in int32: 90 s gives 450 columns.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, 0, LongestTimelineSeconds)) *
         ColumnsPerSecond;
}

std::int32_t ColumnOfMs(std::int64_t ms) {
  // Floor, so a time before 0 is in a column before 0 as well.
  const std::int64_t column = (ms * ColumnsPerSecond - (ms < 0 ? 999 : 0)) / 1000;
  // Worked: -1 ms gives (-5 - 999) / 1000 = -1, and 1999 ms gives 9995 / 1000 = 9.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(column, INT32_MIN + 1, LongestTimelineColumns));
}

std::int32_t TTimelineModel::SelectionLow() const { return std::min(startCol_, endCol_); }
std::int32_t TTimelineModel::SelectionHigh() const { return std::max(startCol_, endCol_); }

void TTimelineModel::SetCursorCol(std::int32_t col) {
  cursorCol_ = col;
  emit Changed(TChange::Cursor);
}

void TTimelineModel::SetStartCol(std::int32_t col) {
  startCol_ = col;
  fineStartMs_.reset();
  emit Changed(TChange::Start);
}

void TTimelineModel::SetEndCol(std::int32_t col) {
  endCol_ = col;
  fineEndMs_.reset();
  emit Changed(TChange::End);
}

void TTimelineModel::SetTimelineLength(std::int32_t columns) {
  timelineLength_ = columns;
  emit Changed(TChange::Length);
}

void TTimelineModel::SetStartMs(std::int64_t ms) {
  startCol_ = ColumnOfMs(ms);
  fineStartMs_ = ms;
  emit Changed(TChange::Start);
}

void TTimelineModel::SetEndMs(std::int64_t ms) {
  endCol_ = ColumnOfMs(ms);
  fineEndMs_ = ms;
  emit Changed(TChange::End);
}

std::int64_t TTimelineModel::CutStartMs() const {
  // Without a finer time, this is the column's whole second: start column 103 gives 20000 ms.
  return fineStartMs_ ? *fineStartMs_ : std::int64_t{StartSecond()} * 1000;
}

std::int64_t TTimelineModel::CutEndMs() const {
  return fineEndMs_ ? *fineEndMs_ : std::int64_t{EndSecond()} * 1000;
}

void TTimelineModel::SetCandidateStartsMs(std::vector<std::int64_t> starts) {
  // An equal list emits nothing, so repeating an analysis result causes no repaint.
  if (starts == candidateStartsMs_) return;
  candidateStartsMs_ = std::move(starts);
  emit Changed(TChange::Candidates);
}
