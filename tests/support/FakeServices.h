// Scripted dialogs and desktop for the window's tests.
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "Desktop.h"
#include "Dialogs.h"
#include "QStringPrinter.h"

// Every call appends one "kind: text" entry to shown and returns what the test scripted instead of
// showing anything.
class TFakeDialogs : public IDialogs {
public:
  // Open and save answers are used front first. An empty queue or a nullopt entry reads as a
  // cancelled dialog.
  std::deque<std::optional<QString>> openAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  // Taken front first by CancelRetryIgnore; once the queue is empty every box answers Cancel.
  std::deque<TErrorBoxAnswer> errorBoxAnswers;
  bool confirmAnswer = false;
  std::function<void()> duringErrorBox;                 // runs while the analyser's box is up
  std::function<void()> duringConfirm;                  // runs while the completion prompt is up
  std::optional<std::pair<double, double>> fadeAnswer;  // nullopt: cancelled
  std::optional<TTimesForm> timesAnswer;  // the form as OK leaves it; nullopt: cancelled
  // Holds the verdict of the window's own check from the last accepted form, so a test can read
  // its refusal text.
  TTimesVerdict lastTimesVerdict;
  QStringList shown;  // "kind: text" of every dialog, in order

  std::optional<QString> OpenFileName(QWidget*, const QString&) override {
    shown << QStringLiteral("open");
    return Next(openAnswers);
  }
  std::optional<QString> SaveFileName(QWidget*, const QString&, const QString&) override {
    shown << QStringLiteral("save");
    return Next(saveAnswers);
  }
  void Error(QWidget*, const QString& text) override { shown << QStringLiteral("error: ") + text; }
  void Message(QWidget*, const QString&, const QString& text) override {
    shown << QStringLiteral("message: ") + text;
  }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    shown << QStringLiteral("confirm: ") + text;
    if (duringConfirm) duringConfirm();
    return confirmAnswer;
  }
  std::optional<std::pair<double, double>> FadeLengths(QWidget*, double in, double out) override {
    // A shown entry reads, for example, "fades: 2 0.5" for in 2 and out 0.5.
    shown << QStringLiteral("fades: %1 %2").arg(in).arg(out);
    return fadeAnswer;
  }
  // Checks the scripted form as the dialog would, and accepts what it allows.
  std::optional<std::pair<std::int64_t, std::int64_t>> ExactTimes(
      QWidget*, const TTimesForm& form, const TTimesCheck& check) override {
    shown << QStringLiteral("times: %1 %2 %3").arg(form.Start, form.End, form.Length);
    if (!timesAnswer) return std::nullopt;
    // The window's own check runs on the scripted form. A refusal returns nullopt, like a cancel,
    // and leaves the reason in lastTimesVerdict.
    lastTimesVerdict = check(*timesAnswer);
    if (!lastTimesVerdict.Refusal.isEmpty()) return std::nullopt;
    return std::pair{lastTimesVerdict.StartMs, lastTimesVerdict.EndMs};
  }
  TErrorBoxAnswer CancelRetryIgnore(QWidget*, const QString& text) override {
    shown << QStringLiteral("errorbox: ") + text;
    // Runs before the answer is taken, so a test can change state while the box is up.
    if (duringErrorBox) duringErrorBox();
    if (errorBoxAnswers.empty()) return TErrorBoxAnswer::Cancel;
    const TErrorBoxAnswer answer = errorBoxAnswers.front();
    errorBoxAnswers.pop_front();
    return answer;
  }

private:
  // Removes and returns the front answer; an empty queue gives nullopt.
  static std::optional<QString> Next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Records each folder asked for, in order, without opening anything.
class TFakeDesktop : public IDesktop {
public:
  QStringList opened;
  void OpenFolder(const QString& folder) override { opened << folder; }
};
