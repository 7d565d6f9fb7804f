// Dialogs and message boxes the windows show, behind a seam so that the
// handlers can be tested with scripted answers.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "ErrorBoxAnswer.h"

class QWidget;

// The times dialog's three fields, and the one that follows from the others.
struct TTimesForm {
  enum class TField { Start, End, Length };
  QString Start, End, Length;
  TField Derived = TField::Length;
};
// What the dialog is told of a form: the derived field's text where the
// others give it, and either the times or why they are refused.
struct TTimesVerdict {
  std::optional<QString> DerivedText;
  QString Refusal;  // empty when the times are good
  std::int64_t StartMs = 0, EndMs = 0;
};
using TTimesCheck = std::function<TTimesVerdict(const TTimesForm& form)>;

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // filter uses Qt's ";;" separated form; the first entry is preselected.
  virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& filter) = 0;
  // Remembers the last name and filter between calls; asks before replacing
  // an existing file. A name without extension gets the chosen filter's (or
  // defaultSuffix when the filter has none).
  virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& filter,
                                              const QString& defaultSuffix) = 0;
  virtual void Error(QWidget* parent, const QString& text) = 0;
  virtual void Message(QWidget* parent, const QString& caption, const QString& text) = 0;
  // Yes is the default button.
  virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The analyser's error box; its answers are the analyser's codes.
  virtual TErrorBoxAnswer CancelRetryIgnore(QWidget* parent, const QString& text) = 0;
  // The fade-in and fade-out lengths in seconds, starting from the given
  // ones; nullopt when cancelled.
  virtual std::optional<std::pair<double, double>> FadeLengths(QWidget* parent, double inSeconds,
                                                               double outSeconds) = 0;
  // Start, end and length, any two of them typed and the third worked out by
  // check as the user types; refused times are shown with their reason and
  // cannot be accepted. The start and end, or nullopt when cancelled.
  virtual std::optional<std::pair<std::int64_t, std::int64_t>> ExactTimes(
      QWidget* parent, const TTimesForm& form, const TTimesCheck& check) = 0;
};

class TQtDialogs : public IDialogs {
public:
  std::optional<QString> OpenFileName(QWidget* parent, const QString& filter) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& filter,
                                      const QString& defaultSuffix) override;
  void Error(QWidget* parent, const QString& text) override;
  void Message(QWidget* parent, const QString& caption, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
  TErrorBoxAnswer CancelRetryIgnore(QWidget* parent, const QString& text) override;
  std::optional<std::pair<double, double>> FadeLengths(QWidget* parent, double inSeconds,
                                                       double outSeconds) override;
  std::optional<std::pair<std::int64_t, std::int64_t>> ExactTimes(
      QWidget* parent, const TTimesForm& form, const TTimesCheck& check) override;

private:
  QString lastSaveName_;
  QString lastSaveFilter_;
};
