// Dialogs and message boxes the windows show, behind a seam so that the
// handlers can be tested with scripted answers.
#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "ErrorBoxAnswer.h"

class QWidget;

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

private:
  QString lastSaveName_;
  QString lastSaveFilter_;
};
