// The small modal about window: artwork, version, web address, e-mail.
#pragma once

#include <QDialog>

#include "appDefine.h"

class QLabel;
class QPushButton;
class TImage;

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  // Shows info's web address as it is when the window is shown.
  explicit TAboutForm(const TApplicationInfo& info, QWidget* parent = nullptr);

  TImage* Image1;
  QLabel* Label1;
  QLabel* lblHomepage;
  QLabel* Label3;
  QPushButton* SpeedButton1;

  void FormShow();
  void SpeedButton1Click();

protected:
  void showEvent(QShowEvent* event) override;

private:
  const TApplicationInfo& info_;  // outlives the modal window
};

extern const QString SupportEmail;
