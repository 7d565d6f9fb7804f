// "发送到手机…": the saved ringtone served to a phone on the local network,
// as a QR code and an address, or handed to a phone that KDE Connect
// reaches. Closing the window ends the share.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KdeConnect.h"
#include "LocalAddress.h"
#include "QrCode.h"
#include "ShareServer.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// What the window reaches outside the process through; tests put their own.
struct TShareServices {
  std::function<std::vector<TLocalAddress>()> Addresses = PhoneReachableAddresses;
  std::shared_ptr<IKdeConnect> KdeConnect;  // none: no KDE Connect buttons
  TShareOptions Options;                    // the address is the window's choice
};

// The code of the address, painted module by module; grey once the share
// has ended, so that nobody scans a dead link.
class TQrView : public QWidget {
  Q_OBJECT
public:
  explicit TQrView(QWidget* parent = nullptr);
  void SetCode(std::optional<TQrCode> code);
  void SetLive(bool live);
  const std::optional<TQrCode>& Code() const { return code_; }
  int ModulePixels() const;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  std::optional<TQrCode> code_;
  bool live_ = true;
};

class TShareWindow : public QWidget {
  Q_OBJECT
public:
  TShareWindow(const QString& ringtone, TShareServices services, QWidget* parent = nullptr);
  ~TShareWindow() override;

  const QString& Ringtone() const { return ringtone_; }
  TShareServer& Server() { return *server_; }

  // Parts, in the order they show.
  QLabel* lblTitle;
  QLabel* lblFile;
  TQrView* QrView;
  QLabel* lblNoNetwork;
  QLabel* lblScan;
  QComboBox* AddressPicker;
  QPlainTextEdit* AddressText;
  QLabel* lblAndroid;
  QLabel* lblIPhone;
  QWidget* PhoneRow;  // KDE Connect's buttons, one per device
  QLabel* lblStatus;
  QPushButton* btnStop;
  QPushButton* btnClose;
  std::vector<QPushButton*> PhoneButtons;

  // The share on the address the picker shows; the one before it ends.
  void StartShare(int addressIndex);
  void StopShare();

  // Dark modules on white with a quiet zone of 4 modules on every side.
  static QImage QrImage(const TQrCode& code, int modulePixels, const QColor& dark = Qt::black);
  static QString IPhoneHint(const QString& ringtone);

protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void BuildControls();
  void ShowPhones(const std::vector<TKdeDevice>& devices);
  void SendTo(const TKdeDevice& device);
  void ShareEnded(TShareServer::TEnd why);
  void ShowStatus(const QString& text);

  QString ringtone_;
  TShareServices services_;
  std::vector<TLocalAddress> addresses_;
  std::unique_ptr<TShareServer> server_;
  QWidget* statusStrip_ = nullptr;
};
