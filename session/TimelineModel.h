// The timeline's selection and cursor: the start and end marks and the
// cursor in columns of a fifth of a second, and the timeline's length. The
// painter and the commands read it; every change is told once, in order,
// because each one is a paint of the timeline.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <vector>

// Timeline columns of one second of sound.
inline constexpr std::int32_t ColumnsPerSecond = 5;
// The player's positions are 32-bit milliseconds: the timeline stops at the
// last whole second it can seek to (24.8 days, 10.7 million columns).
inline constexpr std::int32_t LongestTimelineSeconds = INT32_MAX / 1000;
inline constexpr std::int32_t LongestTimelineColumns = LongestTimelineSeconds * ColumnsPerSecond;
// The columns of a sound of seconds whole seconds, however long it claims to be.
std::int32_t TimelineColumns(std::int64_t seconds);
// The column a time falls in (before 0 as well).
std::int32_t ColumnOfMs(std::int64_t ms);

class TTimelineModel : public QObject {
  Q_OBJECT
public:
  enum class TChange { Cursor, Start, End, Length, Candidates };
  Q_ENUM(TChange)

  explicit TTimelineModel(QObject* parent = nullptr) : QObject(parent) {}

  std::int32_t CursorCol() const { return cursorCol_; }
  std::int32_t StartCol() const { return startCol_; }
  std::int32_t EndCol() const { return endCol_; }
  std::int32_t TimelineLength() const { return timelineLength_; }
  std::int32_t CursorSecond() const { return cursorCol_ / ColumnsPerSecond; }
  std::int32_t StartSecond() const { return startCol_ / ColumnsPerSecond; }
  std::int32_t EndSecond() const { return endCol_ / ColumnsPerSecond; }
  std::int32_t SelectionLow() const;
  std::int32_t SelectionHigh() const;

  // Each is one change, told even when the value stays.
  void SetCursorCol(std::int32_t col);
  void SetStartCol(std::int32_t col);
  void SetEndCol(std::int32_t col);
  void SetTimelineLength(std::int32_t columns);

  // A mark finer than a column, in milliseconds: the mark's column is the
  // one the time falls in. A column set afterwards drops the finer time.
  void SetStartMs(std::int64_t ms);
  void SetEndMs(std::int64_t ms);
  std::optional<std::int64_t> FineStartMs() const { return fineStartMs_; }
  std::optional<std::int64_t> FineEndMs() const { return fineEndMs_; }
  // The stretch a save cuts and the selection plays: the finer times where
  // set, else the marks' whole seconds.
  std::int64_t CutStartMs() const;
  std::int64_t CutEndMs() const;

  // Where the chorus candidates start, best first, for the ruler; empty
  // until a song has been analysed. Told only when they change, so a song
  // nobody asked about paints as it always did.
  const std::vector<std::int64_t>& CandidateStartsMs() const { return candidateStartsMs_; }
  void SetCandidateStartsMs(std::vector<std::int64_t> starts);

signals:
  void Changed(TTimelineModel::TChange what);

private:
  std::int32_t timelineLength_ = 0;
  std::int32_t startCol_ = 100;
  std::int32_t endCol_ = 150;
  std::int32_t cursorCol_ = 20;
  std::optional<std::int64_t> fineStartMs_, fineEndMs_;
  std::vector<std::int64_t> candidateStartsMs_;
};
