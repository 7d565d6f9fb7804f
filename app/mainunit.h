// The one main window: a borderless, skinned player with image buttons over
// a background picture, the timeline view and the hidden media player.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Dialogs.h"
#include "SongSession.h"
#include "TimelineZoom.h"
#include "WaveImage.h"
#include "controls/MouseEffectImage.h"
#include "controls/SkinControls.h"

class IMediaPlayer;
class IDialogs;
class IDesktop;
class QMenu;
class QMimeData;
class QScrollArea;
class QTimer;
class QWheelEvent;
class TRealEnvelope;
class TShareWindow;
class TSongSession;
struct TSongFacts;
class TUserSettings;
class TWaveRender;

class TMainForm : public QWidget {
  Q_OBJECT
public:
  TMainForm(IMediaPlayer& player, IDialogs& dialogs, IDesktop& desktop, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Controls, in creation order.
  TImage* imgBack;
  TSkinLabel* lblFilename;
  TSkinLabel* lblBitrate;
  TSkinLabel* lblChannel;
  TSkinLabel* lblSampleRate;
  TSkinLabel* lblLength;
  TSkinLabel* lblBeginPos;
  TSkinLabel* lblEndPos;
  TSkinLabel* lblSelectedLength;
  TMouseEffectImage* btnOpen;
  TMouseEffectImage* btnSave;
  TMouseEffectImage* btnPlay;
  TMouseEffectImage* btnMarkStart;
  TMouseEffectImage* btnMarkEnd;
  TMouseEffectImage* btnPlaySelected;
  TMouseEffectImage* btnMoveLeft;
  TMouseEffectImage* btnMoveRight;
  TImage* imgAd;
  TMouseEffectImage* btnMinimize;
  TMouseEffectImage* btnClose;
  TSkinLabel* sb_status;
  TMouseEffectImage* MouseEffectImage1;
  TSkinLabel* lbl_status;
  TSkinLabel* lblAbout;
  TSkinLabel* lblCurrentPos;
  QScrollArea* ScrollBoxWave;
  TWaveImage* imgWave;
  QWidget* MediaPlayer1;  // the player's (never visible) place in the layout
  QTimer* Timer2;

  TCutMp3ThreadInfo CutInfo;
  QString OpenedFileName;
  // config.ini beside the executable; tests point it elsewhere.
  QString ConfigFile;
  TWaveRender* WaveRender() const { return waveRender_.get(); }
  TSongSession& Session() { return *session_; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void LoadApplicationInfo();
  void WindowDrag(Qt::MouseButtons buttons);
  void btnMinimizeClick();
  void btnCloseClick();
  void ControlPadMouseMove(TMouseEffectImage* button);
  void lblAboutMouseMove();
  void lblAboutMouseLeave();
  void lblAboutClick();
  void btnOpenClick();
  // What Open does once its dialog has given a path (the same checks and
  // error boxes); dropped files, the command line and the recent files too.
  // False when the file was refused at once or waits for another open; the
  // open goes on through the event loop, and a failure shows its box then.
  bool OpenFile(const QString& path);
  // An open or the song's facts are still awaited.
  bool OpenUnderWay() const { return opening_ || analysing_; }
  // Asks the session for the song's facts; the labels and the timeline
  // follow when they come (SongAnalysed), and the open is complete then.
  void ShowFileProperties(const QString& path);
  void btnSaveClick();
  void btnPlayClick();
  void MouseEffectImage1Click();
  void btnPlaySelectedClick();
  void btnMarkStartClick();
  void btnMarkEndClick();
  void btnMoveLeftClick();
  void btnMoveRightClick();
  void imgWaveMouseUp(Qt::MouseButton button, int x, int y);
  void Timer2Timer();
  void ApplicationEvents1Idle();
  // The conversion job's last report: the error box or the completion prompt.
  void ConversionFinished(const TConversionResult& result);

  // The window manager's own move; replaceable so tests can see the request.
  std::function<bool()> StartSystemMove;

  // Beside the buttons (MainFormInput.cpp): keys that do what the buttons
  // do, the wheel over the timeline, dropped files, the command line's file,
  // the right-click menu and the decoded waveform.
  void SpaceKey();
  void CursorKey(std::int32_t column);
  bool RealWaveform() const;
  void SetRealWaveform(bool on);
  void ToggleRealWaveform();
  // H and its menu item: the song's chorus candidates, one after another.
  void FindChorus();
  // R and its menu item: hears the ringtone as the save would make it; a
  // second press ends it.
  void PreviewRingtone();
  // The length of the candidates, remembered; a song already analysed is
  // searched again.
  void SetChorusLength(int seconds);
  // T and its menu item (MainFormMarks.cpp): start, end and length typed to
  // the millisecond.
  void ChooseExactTimes();
  // What the times dialog says of a form, for a song songMs long.
  static TTimesVerdict CheckTimes(const TTimesForm& form, std::int64_t songMs);
  // Marks to the song's beats, and ringtones of whole bars that loop:
  // remembered options of the menu.
  void SetSnapToBeat(bool on);
  void SetLoop(bool on);
  static QString BeatProgressText(int percent);
  // The status line while the chorus is found, in the window's language.
  static QString ChorusProgressText(int percent);
  static QString ChorusShownText(int number, int count);
  // Empty for no error; a cancel says only that.
  static QString ChorusFailureText(TAnalysisError error);
  // Fills the right-click menu; further sections go where it says.
  void BuildContextMenu(QMenu& menu);
  // The small dialog of the fade lengths, remembered in the settings.
  void ChooseFadeLengths();
  // M and its menu item: the ringtone saved last in this run, to a phone.
  void SendToPhone();
  const QString& LastRingtone() const { return lastRingtone_; }
  // Opens the share window; replaceable so tests can see it.
  std::function<void(const QString& ringtone)> ShowShareWindow;
  void OpenRecentFile(const QString& path);
  // Opens path once the window is shown (at once if it is).
  void OpenWhenShown(const QString& path);
  // The file named on the command line (arguments without the program's
  // name), as an absolute path; a file: URL counts too.
  static std::optional<QString> CommandLineFile(const QStringList& arguments);
  TUserSettings& Settings() { return *settings_; }
  TRealEnvelope& RealEnvelope() { return *realEnvelope_; }
  // Shows the menu; replaceable so tests can see it.
  std::function<void(QMenu& menu, const QPoint& globalPos)> PopupMenu;
  // The one local file a drop carries; nothing for text, several files or a folder.
  static std::optional<QString> DroppedFile(const QMimeData* mime);
  static const QString MissingRecentFileText;

  static const QString OpenFilter;
  static const QString SaveFilter;
  static const QString BusyText;
  static const QString CompletionPrompt;
  static const QString CompletionCaption;
  // Asked before an iPhone ringtone longer than the phone takes.
  static QString IPhoneLimitQuestion(long long durationMs);
  // A fixed text above in the window's language.
  static QString Text(const QString& source);
  // The player's own messages translated; GStreamer's pass through as they are.
  static QString PlayerErrorText(const std::exception& error);
  // Captions and hints again after the language changed.
  void RetranslateUi();
  // Remembers the choice and shows the window in that language at once.
  void SetLanguage(const QString& language);

  // Zoom (MainFormZoom.cpp): the timeline's scale, a setting of the view
  // only, the original one at every start. The cursor keeps its place in
  // the viewport where it can, else it comes to the middle.
  void ZoomIn();
  void ZoomOut();
  // The whole song in the viewport; again, back to the nearest listed scale.
  void ZoomToFit();
  const TTimelineZoom& Zoom() const { return zoom_; }
  // The view's x of a timeline column.
  int TimelineX(std::int32_t column) const;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildControls();
  TMouseEffectImage* MakeButton(const QString& art, int x, int y, const QString& hint);
  TSkinLabel* MakeLabel(const QString& text, bool autoSize, int x, int y, int w, int h);

  IMediaPlayer& player_;
  IDialogs& dialogs_;
  IDesktop& desktop_;
  std::unique_ptr<TSongSession> session_;  // goes before the renderer that paints it
  std::unique_ptr<TWaveRender> waveRender_;
  bool closing_ = false;
  bool moveStartedThisPress_ = false;
  class TAnalysisScope;
  std::unique_ptr<TAnalysisScope> analysisScope_;  // while the song's facts are awaited
  bool analysing_ = false;
  void SongAnalysed(const QString& path, const TSongFacts& facts, bool byAnalyser);
  bool closeDeferred_ = false;
  QMetaObject::Connection idleConnection_;

  // Beside the buttons (MainFormInput.cpp).
  void SetupInput();
  void FileOpened(const QString& path);
  void ShowChorusStatus(const QString& text);
  void ClearChorusStatus();
  bool chorusStatusShown_ = false;
  std::unique_ptr<TUserSettings> settings_;
  // Goes before the renderer it fills and the session whose decoding it shows.
  std::unique_ptr<TRealEnvelope> realEnvelope_;
  QString pendingOpen_;
  bool opening_ = false;

  // Zoom (MainFormZoom.cpp).
  void SetupZoom();
  // The column whose click the session takes for a click at view x.
  std::int32_t ClickColumn(int x) const;
  void ZoomWheel(const QWheelEvent& wheel);
  // A new timeline of columns at the zoom's scale.
  void ShowTimelineWidth(std::int32_t columns);
  void ShowZoom(const TTimelineScale& before);
  void ShowScrollBarWhenFitted();
  TTimelineZoom zoom_;
  int zoomWheelEighths_ = 0;
  QString lastRingtone_;
  QPointer<TShareWindow> shareWindow_;
};
