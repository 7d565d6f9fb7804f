/*
 * Builds and runs the main window for cutting a ringtone from a song. It places skinned pictures,
 * labels and buttons at fixed positions, wires their signals to handlers, and forwards commands to
 * a song session that holds the timeline, playback, analysis and saving. Opening goes through the
 * player's asynchronous open, then the session's analysis, whose SongAnalysed signal fills the
 * labels and sizes the timeline; an analysis scope drops command input meanwhile. Saving starts a
 * conversion in the session, and ConversionFinished ends it. A one-second timer and the event
 * loop's about-to-block signal drive the session's tick and the position labels until FormClose
 * stops them.
 */
#include "mainunit.h"

#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Artwork.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Language.h"
#include "MediaPlayer.h"
#include "NativePath.h"
#include "RealEnvelope.h"
#include "ShareWindow.h"
#include "SongSession.h"
#include "TimeText.h"
#include "UserSettings.h"
#include "WaveRender.h"
#include "aboutUnit.h"
#include "appDefine.h"

// The fixed texts are the Chinese sources; Text() gives them in the window's language.
const QString TMainForm::OpenFilter = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "TMainForm", "Mp3 音乐文件 (*.mp3);;声音文件 (*.wav);;WMA 文件 (*.wma);;所有文件 (*)"));
const QString TMainForm::SaveFilter = SaveDialogFilter();

// Translates at call time, so constants built before a language is chosen still follow the current
// one; the source reaches tr as UTF-8 bytes.
QString TMainForm::Text(const QString& source) { return tr(source.toUtf8().constData()); }

// Only the WindowText role is changed, which is the role labels draw their text with.
static void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

// Order matters: BuildControls creates imgWave and the labels, which FormCreate then uses for the
// wave renderer and the session's signals.
TMainForm::TMainForm(IMediaPlayer& player, IDialogs& dialogs, IDesktop& desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      player_(player),
      dialogs_(dialogs),
      desktop_(desktop) {
  setObjectName(QStringLiteral("MainForm"));
  // The taskbar shows the window's title; the frame shows none.
  setWindowTitle(QStringLiteral("Chimora"));
  setFont(SkinFont(11));
  ConfigFile = ConfigIniPath();
  // The move returns false when the window has no native handle yet or the platform refuses to
  // start a system move.
  StartSystemMove = [this] { return windowHandle() && windowHandle()->startSystemMove(); };
  BuildControls();
  FormCreate();
  SetupInput();
  SetupZoom();
}

TMainForm::~TMainForm() {
  // Cleared first so that resetting the scope does not queue a close on a window being destroyed;
  // the idle connection is cut so aboutToBlock cannot call ApplicationEvents1Idle during teardown.
  closeDeferred_ = false;
  analysisScope_.reset();
  QObject::disconnect(idleConnection_);
}

TMouseEffectImage* TMainForm::MakeButton(const QString& art, int x, int y, const QString& hint) {
  auto* button = new TMouseEffectImage(this);
  // The normal picture is set last because setting it shows it at once, while the over and down
  // pictures are only stored. An empty hint leaves the button's hint unset.
  button->SetOverPicture(Art(art + QStringLiteral("_over")));
  button->SetDownPicture(Art(art + QStringLiteral("_down")));
  button->SetOriginPicture(Art(art + QStringLiteral("_normal")));
  button->move(x, y);
  if (!hint.isEmpty()) button->SetHint(hint);
  return button;
}

TSkinLabel* TMainForm::MakeLabel(const QString& text, bool autoSize, int x, int y, int w, int h) {
  auto* label = new TSkinLabel(text, autoSize, this);
  label->setGeometry(x, y, w, h);
  // For an auto-sized label, w becomes its minimum width, and the fit waits until the label is
  // first shown.
  if (autoSize) label->FitWidthFrom(w);
  return label;
}

void TMainForm::BuildControls() {
  setFixedSize(598, 422);

  imgBack = new TImage(this);
  imgBack->SetPicture(Art(QStringLiteral("background")));
  imgBack->setGeometry(0, 0, 598, 422);

  // Fixed-size labels cut longer text, so a long file name shows only its start; SongAnalysed puts
  // the full text in the tooltip.
  lblFilename = MakeLabel(tr("文件名:"), false, 188, 262, 176, 13);
  lblBitrate = MakeLabel(tr("位速:"), false, 188, 282, 176, 16);
  lblChannel = MakeLabel(tr("声道:"), false, 188, 304, 176, 13);
  lblSampleRate = MakeLabel(tr("采样率:"), false, 188, 324, 176, 13);
  lblLength = MakeLabel(tr("持续时间:"), false, 188, 344, 176, 13);
  lblBeginPos = MakeLabel(tr("起始点: "), false, 393, 262, 175, 13);
  lblEndPos = MakeLabel(tr("结束点:"), false, 393, 282, 175, 16);
  lblSelectedLength = MakeLabel(tr("持续时间: "), false, 393, 304, 175, 13);

  btnOpen = MakeButton(QStringLiteral("open"), 26, 254, {});
  btnSave = MakeButton(QStringLiteral("save"), 26, 303, {});
  btnPlay = MakeButton(QStringLiteral("play"), 454, 97, tr("播放"));
  btnPlay->SetDownPicture(Art(QStringLiteral("play_over")));  // Play stays lit while held
  btnMarkStart = MakeButton(QStringLiteral("markstart"), 414, 105, tr("设指针处为起始点"));
  btnMarkEnd = MakeButton(QStringLiteral("markend"), 500, 104, tr("设指针处为结束点"));
  btnPlaySelected = MakeButton(QStringLiteral("playselected"), 458, 60, tr("播放所选部分"));
  btnMoveLeft = MakeButton(QStringLiteral("moveleft"), 408, 51, tr("向左扩展"));
  btnMoveRight = MakeButton(QStringLiteral("moveright"), 503, 51, tr("向右扩展"));

  imgAd = new TImage(this);
  imgAd->SetPicture(Art(QStringLiteral("banner")));
  imgAd->setGeometry(13, 38, 363, 170);

  btnMinimize = MakeButton(QStringLiteral("minimize"), 549, 8, {});
  btnClose = MakeButton(QStringLiteral("close"), 572, 8, {});

  sb_status = MakeLabel(QString(30, ' '), true, 1, 400, 90, 13);
  SetTextColor(sb_status, Qt::black);

  MouseEffectImage1 = MakeButton(QStringLiteral("pause"), 458, 144, tr("暂停"));

  lbl_status = MakeLabel(tr("播放"), true, 395, 186, 25, 13);
  lbl_status->setFont(SkinFont(11, true));
  SetTextColor(lbl_status, QColor(255, 255, 0));
  // Repeated after the bold font is set; the label is not yet visible, so this only re-flags the
  // fit, which then measures with the bold font when shown.
  lbl_status->FitWidthFrom(25);

  lblAbout = MakeLabel(tr("关于"), true, 60, 367, 28, 13);
  SetTextColor(lblAbout, Qt::white);
  lblAbout->setMouseTracking(true);
  lblAbout->setCursor(Qt::PointingHandCursor);

  lblCurrentPos = MakeLabel(tr("当前位置: "), false, 393, 324, 175, 13);

  // Hidden until a song is analysed; it then takes the place of the banner picture imgAd, at
  // nearly the same geometry.
  ScrollBoxWave = new QScrollArea(this);
  ScrollBoxWave->setObjectName(QStringLiteral("ScrollBoxWave"));
  ScrollBoxWave->setGeometry(13, 37, 363, 171);
  ScrollBoxWave->setFrameStyle(QFrame::Box | QFrame::Plain);
  ScrollBoxWave->setLineWidth(1);
  ScrollBoxWave->setBackgroundRole(QPalette::Dark);
  // Not resizable, so imgWave keeps its own size and the area can scroll across a timeline wider
  // than the view.
  ScrollBoxWave->setWidgetResizable(false);
  ScrollBoxWave->hide();
  imgWave = new TWaveImage;
  imgWave->setObjectName(QStringLiteral("imgWave"));
  imgWave->setGeometry(0, 0, 276, 152);
  ScrollBoxWave->setWidget(imgWave);

  MediaPlayer1 = new QWidget(this);
  MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
  MediaPlayer1->setGeometry(191, 368, 253, 30);
  MediaPlayer1->hide();

  const std::pair<QWidget*, const char*> names[] = {{imgBack, "imgBack"},
                                                    {lblFilename, "lblFilename"},
                                                    {lblBitrate, "lblBitrate"},
                                                    {lblChannel, "lblChannel"},
                                                    {lblSampleRate, "lblSampleRate"},
                                                    {lblLength, "lblLength"},
                                                    {lblBeginPos, "lblBeginPos"},
                                                    {lblEndPos, "lblEndPos"},
                                                    {lblSelectedLength, "lblSelectedLength"},
                                                    {btnOpen, "btnOpen"},
                                                    {btnSave, "btnSave"},
                                                    {btnPlay, "btnPlay"},
                                                    {btnMarkStart, "btnMarkStart"},
                                                    {btnMarkEnd, "btnMarkEnd"},
                                                    {btnPlaySelected, "btnPlaySelected"},
                                                    {btnMoveLeft, "btnMoveLeft"},
                                                    {btnMoveRight, "btnMoveRight"},
                                                    {imgAd, "imgAd"},
                                                    {btnMinimize, "btnMinimize"},
                                                    {btnClose, "btnClose"},
                                                    {sb_status, "sb_status"},
                                                    {MouseEffectImage1, "MouseEffectImage1"},
                                                    {lbl_status, "lbl_status"},
                                                    {lblAbout, "lblAbout"},
                                                    {lblCurrentPos, "lblCurrentPos"}};
  for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));

  // Windowed controls lie over the pictures and labels.
  ScrollBoxWave->raise();

  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  // Ticks every second, but Timer2Timer passes the tick on only while a wave renderer exists.
  Timer2->setInterval(1000);
  connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
  Timer2->start();

  // The window moves by its pictures; a press starts at most one move.
  for (TImage* picture : {imgBack, imgAd}) {
    connect(picture, &TImage::MousePress, this,
            [this](Qt::MouseButton) { moveStartedThisPress_ = false; });
    connect(picture, &TImage::MouseMove, this, &TMainForm::WindowDrag);
  }
  connect(btnMinimize, &TMouseEffectImage::Click, this, &TMainForm::btnMinimizeClick);
  connect(btnClose, &TMouseEffectImage::Click, this, &TMainForm::btnCloseClick);
  for (TMouseEffectImage* pad : {btnPlay, btnMarkStart, btnMarkEnd, btnPlaySelected, btnMoveLeft,
                                 btnMoveRight, MouseEffectImage1})
    connect(pad, &TMouseEffectImage::MouseMove, this, [this, pad] { ControlPadMouseMove(pad); });
  connect(lblAbout, &TSkinLabel::MouseMove, this, &TMainForm::lblAboutMouseMove);
  connect(lblAbout, &TSkinLabel::MouseLeave, this, &TMainForm::lblAboutMouseLeave);
  connect(lblAbout, &TSkinLabel::Click, this, &TMainForm::lblAboutClick);

  connect(btnOpen, &TMouseEffectImage::Click, this, &TMainForm::btnOpenClick);
  connect(btnSave, &TMouseEffectImage::Click, this, &TMainForm::btnSaveClick);
  connect(btnPlay, &TMouseEffectImage::Click, this, &TMainForm::btnPlayClick);
  connect(MouseEffectImage1, &TMouseEffectImage::Click, this, &TMainForm::MouseEffectImage1Click);
  connect(btnPlaySelected, &TMouseEffectImage::Click, this, &TMainForm::btnPlaySelectedClick);
  connect(btnMarkStart, &TMouseEffectImage::Click, this, &TMainForm::btnMarkStartClick);
  connect(btnMarkEnd, &TMouseEffectImage::Click, this, &TMainForm::btnMarkEndClick);
  connect(btnMoveLeft, &TMouseEffectImage::Click, this, &TMainForm::btnMoveLeftClick);
  connect(btnMoveRight, &TMouseEffectImage::Click, this, &TMainForm::btnMoveRightClick);
  connect(imgWave, &TWaveImage::MouseUp, this, &TMainForm::imgWaveMouseUp);

  // aboutToBlock fires each time the event loop is about to wait, so the position labels refresh
  // after every burst of events. The handle is kept so that FormClose and the destructor can cut
  // this connection.
  idleConnection_ =
      connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
              &TMainForm::ApplicationEvents1Idle);
}

void TMainForm::FormCreate() {
  // Set before the session is built, so the session works over a player that already reports
  // milliseconds.
  player_.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  session_ = std::make_unique<TSongSession>(player_);
  connect(session_.get(), &TSongSession::SongAnalysed, this, &TMainForm::SongAnalysed);
  connect(session_.get(), &TSongSession::PlayerFailed, this, [this](const QString& message) {
    // The message text is wrapped back into an EMediaPlayerError so that PlayerErrorText can
    // translate it in the TMediaPlayer context.
    dialogs_.Error(this, PlayerErrorText(EMediaPlayerError(message.toStdString())));
  });
  connect(session_.get(), &TSongSession::AnalysisQuestion, this, [this](const QString& text) {
    // The dialog runs inside the slot, and its cancel, retry or ignore answer goes straight back
    // to the session.
    session_->AnswerAnalysis(dialogs_.CancelRetryIgnore(this, text));
  });
  // The renderer starts at imgWave's 276x152 size and draws the session's timeline. imgWave asks
  // it for columns through the painter, which draws nothing once FormClose has reset waveRender_.
  waveRender_ =
      std::make_unique<TWaveRender>(session_->Timeline(), imgWave->width(), imgWave->height());
  waveRender_->OnPainted = [this] { imgWave->update(); };
  imgWave->SetColumnPainter([this](QImage& window, int first) {
    if (waveRender_) waveRender_->PaintColumns(window, first);
  });
  LoadApplicationInfo();
  IsConverting = false;
  // A folder that is not the user's own is never used; Save says why when
  // no folder of ours can be had either.
  session_->PrepareSaving(GetTempDirectory());
  WorkFolder = session_->WorkFolder();
  connect(session_.get(), &TSongSession::SaveStatus, this, [this](const QString& text) {
    sb_status->SetCaption(text);
    // sb_status now shows save text rather than a chorus status, so the flag is cleared.
    chorusStatusShown_ = false;
  });
  connect(session_.get(), &TSongSession::SaveFinished, this, &TMainForm::ConversionFinished);
}

void TMainForm::LoadApplicationInfo() { AppInfo = ReadApplicationInfo(ConfigFile); }

// Application info is read again on each programmatic show, so changes to the config file between
// shows are picked up.
void TMainForm::FormShow() { LoadApplicationInfo(); }

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows come from the window system, such as restoring from minimised, and skip both
  // the reload and the pending open.
  if (event->spontaneous()) return;
  FormShow();
  // std::exchange empties pendingOpen_ before opening, so a later show does not open the same file
  // again.
  if (!pendingOpen_.isEmpty()) OpenWhenShown(std::exchange(pendingOpen_, QString()));
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A close that arrives while an analysis or an open pumps events would pull
  // the window from under it; it is carried out once that has returned.
  if (analysing_ || opening_) {
    // Ignoring the event keeps the window open. closeDeferred_ is checked again in the open's
    // error path, in SongAnalysed and in the analysis scope's destructor.
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  closeDeferred_ = false;
  FormClose();
  QWidget::closeEvent(event);
}

void TMainForm::FormClose() {
  // A running conversion is stopped and its temporary file removed, so the
  // program ends without a half-written ringtone.
  closing_ = true;
  // closing_ is set before anything else, so a ConversionFinished that arrives during this
  // teardown returns at once.
  session_->EndSave();
  session_->ForgetPreview();
  IsConverting = false;
  Timer2->stop();
  QObject::disconnect(idleConnection_);
  realEnvelope_->Stop();
  if (shareWindow_) shareWindow_->close();
  session_->ForgetChorus();
  session_->Decoding().Forget();
  // With the renderer gone, the timer tick, the idle refresh, the column painter and Save all do
  // nothing.
  waveRender_.reset();
}

void TMainForm::WindowDrag(Qt::MouseButtons buttons) {
  // Once the window system has taken over the drag, later moves of the same press are ignored;
  // moves without the left button start nothing.
  if (!(buttons & Qt::LeftButton) || moveStartedThisPress_) return;
  moveStartedThisPress_ = true;
  StartSystemMove();
}

void TMainForm::btnMinimizeClick() { showMinimized(); }

void TMainForm::btnCloseClick() { close(); }

void TMainForm::ControlPadMouseMove(TMouseEffectImage* button) {
  lbl_status->SetCaption(button->Hint());
}

// Hovering gives underlined yellow text, and leaving gives plain white text.
static void SetLinkLook(QLabel* label, bool hovered) {
  QFont font = label->font();
  font.setUnderline(hovered);
  label->setFont(font);
  SetTextColor(label, hovered ? QColor(255, 255, 0) : QColor(Qt::white));
}

void TMainForm::lblAboutMouseMove() { SetLinkLook(lblAbout, true); }

void TMainForm::lblAboutMouseLeave() { SetLinkLook(lblAbout, false); }

void TMainForm::lblAboutClick() {
  // The dialog is modal, and AppInfo holds what was read when the window was last shown.
  TAboutForm about(AppInfo, this);
  about.exec();
}

// A FIFO, device or socket (or a link to one) would block the player's open
// or never end; only regular files are sound files. A missing file is left
// to the player, which says so.
static std::optional<QString> NotASoundFile(const QString& path) {
  struct stat st {};
  // Example: a named pipe passes stat with S_ISREG false and gets the refusal text; a path that
  // stat cannot reach gives no refusal.
  if (::stat(NativePath(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return TMainForm::tr("无法打开 %1：它不是普通文件（可能是管道、设备或套接字）。")
      .arg(DisplayPath(path));
}

void TMainForm::btnOpenClick() {
  if (const std::optional<QString> path = dialogs_.OpenFileName(this, Text(OpenFilter)))
    OpenFile(*path);
}

bool TMainForm::OpenFile(const QString& path) {
  // A drop or the command line's file that comes while another file opens
  // waits for that one.
  if (opening_ || analysing_) {
    // Retried every 50 ms on the event loop until the other open and its analysis end; the caller
    // gets false even though the file opens later.
    QTimer::singleShot(50, this, [this, path] { OpenFile(path); });
    return false;
  }
  if (const std::optional<QString> refusal = NotASoundFile(path)) {
    dialogs_.Error(this, *refusal);
    return false;
  }
  // The last song's candidates and a search for them end with it.
  session_->ForgetChorus();
  session_->ForgetPreview();
  ClearChorusStatus();
  player_.SetFileName(NativePath(path).toStdString());
  opening_ = true;
  // The commands wait for the song: its timeline is not there yet.
  analysisScope_ = std::make_unique<TAnalysisScope>(*this);
  // opening_ and the scope stay set until the callback runs; the QPointer makes the callback do
  // nothing if the form is gone by then.
  player_.OpenAsync(
      [this, alive = QPointer<TMainForm>(this), path](std::optional<std::string> error) {
        if (!alive) return;
        opening_ = false;
        if (error) {
          // On failure the scope is dropped before the error box so commands work again, and a
          // close asked for during the open is carried out.
          analysisScope_.reset();
          dialogs_.Error(this, PlayerErrorText(EMediaPlayerError(*error)));
          if (closeDeferred_) close();
          return;
        }
        // On success the scope is kept: ShowFileProperties reuses it, and commands stay blocked
        // until SongAnalysed resets it.
        realEnvelope_->Stop();
        ShowFileProperties(path);
      });
  return true;
}

// Holds analysing_ while the song's facts are awaited. The window repaints,
// moves, minimises and takes a close meanwhile; clicks and keys for its
// commands are dropped, since an open, save or play would act on a song whose
// timeline is not there yet. A close asked for meanwhile is carried out once
// the facts are in.
class TMainForm::TAnalysisScope : public QObject {
public:
  // wasAnalysing_ keeps the earlier value so that nested scopes restore it. The filter sits on the
  // application, so it sees every object's events before delivery.
  explicit TAnalysisScope(TMainForm& form)
      : form_(form), wasAnalysing_(std::exchange(form.analysing_, true)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TAnalysisScope() override {
    form_.analysing_ = wasAnalysing_;
    // The close is queued rather than called, because the scope is often destroyed inside code
    // that pumps events. The lambda checks the flag again in case a close has already happened.
    if (!form_.analysing_ && form_.closeDeferred_)
      QTimer::singleShot(0, &form_, [form = &form_] {
        if (form->closeDeferred_) form->close();
      });
  }

protected:
  // Only input events are filtered; paint, move, resize, show and close events always pass, which
  // keeps the window responsive.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        break;
      default:
        return false;
    }
    // A shortcut's event goes to the shortcut object, owned by a widget.
    QObject* target = watched;
    while (target && !target->isWidgetType()) target = target->parent();
    auto* widget = static_cast<QWidget*>(target);
    // Other windows, such as the analyser's own error box, keep their input.
    if (!widget || (widget != &form_ && !form_.isAncestorOf(widget))) return false;
    // Inside the form, only the close and minimise buttons and the two drag pictures keep their
    // input; every other child, and the form itself, has the event swallowed.
    const bool chrome = widget == form_.btnClose || widget == form_.btnMinimize ||
                        widget == form_.imgBack || widget == form_.imgAd;
    return !chrome;
  }

private:
  TMainForm& form_;
  const bool wasAnalysing_;
};

void TMainForm::ShowFileProperties(const QString& path) {
  // OpenFile has already made a scope; one is made here only when this is reached without it.
  if (!analysisScope_) analysisScope_ = std::make_unique<TAnalysisScope>(*this);
  session_->Analyse(path);
}

void TMainForm::SongAnalysed(const QString& path, const TSongFacts& facts, bool byAnalyser) {
  const QString fileLabel = tr("文件名: %1").arg(DisplayPath(path));
  lblFilename->SetCaption(fileLabel);
  if (byAnalyser) {
    lblSampleRate->SetCaption(tr("采样率: %1").arg(facts.Info.SampleRate));
    lblLength->SetCaption(tr("持续时间: ") + LongTimeText(facts.Seconds));
    lblBitrate->SetCaption(tr("位速: %1").arg(facts.BitRateText));
    lblChannel->SetCaption(tr("声道: %1").arg(facts.StereoText));
  } else {
    lblSampleRate->SetCaption(tr("采样率: "));
    // Without the analyser's facts only the length is known, shown as a raw number of seconds
    // rather than through LongTimeText.
    lblLength->SetCaption(tr("持续时间: %1").arg(facts.Seconds));
    lblBitrate->SetCaption(tr("位速: "));
    lblChannel->SetCaption(tr("声道: "));
  }
  // A header may claim years of sound; the timeline stops where the player's
  // positions do, whatever the labels say.
  const std::int32_t columns = TimelineColumns(facts.Seconds);
  // The visible width and the session's timeline length both come from the same column count, so
  // clicks and positions line up.
  ShowTimelineWidth(columns);
  session_->Timeline().SetTimelineLength(columns);
  OpenedFileName = path;
  // Swapping the banner for the scroll area is what first shows the wave view.
  imgAd->hide();
  ScrollBoxWave->show();
  lblFilename->setToolTip(lblFilename->text());
  FileOpened(path);
  // Commands are unblocked only after the labels and the timeline are in place.
  analysisScope_.reset();
  // Closing here clears closeDeferred_ in closeEvent, so the close that the scope's destructor
  // queued does nothing when it runs.
  if (closeDeferred_) close();
}

const QString TMainForm::BusyText = QString::fromUtf8(
    QT_TRANSLATE_NOOP("TMainForm", "正在生成铃声，请等待当前的转换完成后再保存。"));

QString TMainForm::IPhoneLimitQuestion(long long durationMs) {
  // Example: 52300 ms gives 52.3, which 'f' with zero decimals shows as 52.
  return tr("所选片段长 %1 秒，而 iPhone 铃声最长 40 秒。\n要只取它的前 40 秒吗？")
      .arg(QString::number(double(durationMs) / 1000.0, 'f', 0));
}

void TMainForm::btnSaveClick() {
  // IsConverting stays true until ConversionFinished, which runs after the user answers its
  // prompt, so a second save is refused until then.
  if (IsConverting) {
    dialogs_.Message(this, QStringLiteral("Chimora"), Text(BusyText));
    return;
  }
  const std::optional<QString> target =
      dialogs_.SaveFileName(this, Text(SaveFilter), QStringLiteral(".mp3"));
  // A cancelled dialog ends here, and so does a window whose renderer is already gone.
  if (!target || !waveRender_) return;
  const TSongSession::TSaveCheck check = session_->CheckSave(*target, settings_->RingtoneOptions());
  if (check.Refusal) {
    dialogs_.Error(this, *check.Refusal);
    return;
  }
  // Declining the trim question stops the save from starting; accepting passes true to StartSave.
  if (check.OverLimitMs &&
      !dialogs_.Confirm(this, QStringLiteral("Chimora"), IPhoneLimitQuestion(*check.OverLimitMs)))
    return;
  if (const std::optional<QString> unsafe = session_->StartSave(check.OverLimitMs.has_value())) {
    dialogs_.Error(this, *unsafe);
    return;
  }
  // CutInfo is read only after StartSave has accepted the save, so it describes the save now
  // running.
  CutInfo = session_->CutInfo();
  IsConverting = true;
}

const QString TMainForm::CompletionPrompt =
    QStringLiteral("Completed. Do you want to open the target directory?");
const QString TMainForm::CompletionCaption = QStringLiteral("Confirm");

void TMainForm::ConversionFinished(const TConversionResult& result) {
  // After FormClose the result is dropped and no dialog is shown.
  if (closing_) return;
  if (result.Succeeded) {
    lastRingtone_ = result.TargetFile;
    // What was written, where it differs from what was asked, above the question.
    const QString prompt = result.Difference.isEmpty()
                               ? CompletionPrompt
                               : result.Difference + '\n' + CompletionPrompt;
    const bool open = dialogs_.Confirm(this, CompletionCaption, prompt);
    // closing_ is checked again because the window may have been closed while the confirm box was
    // open.
    if (open && !closing_) desktop_.OpenFolder(QFileInfo(result.TargetFile).absolutePath());
  } else {
    dialogs_.Error(this, result.FailureReason);
  }
  // Busy until the answer: no second save while the prompt is up.
  session_->EndSave();
  IsConverting = false;
}

void TMainForm::btnPlayClick() { session_->Play(); }

void TMainForm::MouseEffectImage1Click() { session_->Pause(); }

void TMainForm::btnPlaySelectedClick() { session_->PlaySelected(); }

// Shift held while marking: a snapped mark goes to the nearest downbeat.
void TMainForm::btnMarkStartClick() {
  session_->MarkStart(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
}

void TMainForm::btnMarkEndClick() {
  session_->MarkEnd(QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
}

void TMainForm::btnMoveLeftClick() { session_->MoveLeft(); }

void TMainForm::btnMoveRightClick() { session_->MoveRight(); }

void TMainForm::imgWaveMouseUp(Qt::MouseButton, int x, int) {
  // ClickColumn maps the x position to a timeline column before the session sees it; the y
  // position is ignored.
  session_->TimelineClick(ClickColumn(x));
}

void TMainForm::Timer2Timer() {
  if (waveRender_) session_->TimerTick();
}

void TMainForm::ApplicationEvents1Idle() {
  // Runs on every aboutToBlock; SetCaption returns early for unchanged text, so a busy event loop
  // does not keep setting the same captions.
  if (!waveRender_) return;
  const TPositionTexts texts = session_->PositionTexts();
  lblBeginPos->SetCaption(texts.BeginPos);
  lblEndPos->SetCaption(texts.EndPos);
  lblSelectedLength->SetCaption(texts.SelectedLength);
  lblCurrentPos->SetCaption(texts.CurrentPos);
}

QString TMainForm::PlayerErrorText(const std::exception& error) {
  // The exception's text is used as the source string in the TMediaPlayer context, so player
  // messages are translated there rather than under TMainForm.
  return QCoreApplication::translate("TMediaPlayer", error.what());
}

void TMainForm::changeEvent(QEvent* event) {
  // Qt sends LanguageChange when translators change, so the texts follow any language switch, not
  // only one made through SetLanguage.
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(event);
}

void TMainForm::SetLanguage(const QString& language) {
  // The choice is stored first, then the language is applied, and then the texts are redone.
  settings_->SetLanguage(language);
  ApplyLanguage(language);
  RetranslateUi();
}

void TMainForm::RetranslateUi() {
  // The file's labels carry its values once one is open; the next open renews them.
  if (OpenedFileName.isEmpty()) {
    lblFilename->SetCaption(tr("文件名:"));
    lblBitrate->SetCaption(tr("位速:"));
    lblChannel->SetCaption(tr("声道:"));
    lblSampleRate->SetCaption(tr("采样率:"));
    lblLength->SetCaption(tr("持续时间:"));
  }
  btnPlay->SetHint(tr("播放"));
  btnMarkStart->SetHint(tr("设指针处为起始点"));
  btnMarkEnd->SetHint(tr("设指针处为结束点"));
  btnPlaySelected->SetHint(tr("播放所选部分"));
  btnMoveLeft->SetHint(tr("向左扩展"));
  btnMoveRight->SetHint(tr("向右扩展"));
  MouseEffectImage1->SetHint(tr("暂停"));
  // Play and pause share the space key; its name goes into their tooltips after the hint.
  btnPlay->SetKeyName(tr("空格"));
  MouseEffectImage1->SetKeyName(tr("空格"));
  lbl_status->SetCaption(tr("播放"));
  lblAbout->SetCaption(tr("关于"));
  // Refreshes the position labels at once, so they take the new language before the next idle
  // pass.
  ApplicationEvents1Idle();
}
