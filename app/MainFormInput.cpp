// The main window beside its buttons: keys that do what the buttons do, the
// wheel over the timeline, dropped files and the command line's file, the
// right-click menu with the recent files, the decoded waveform, the
// chorus finder and the share to a phone.
#include "mainunit.h"

#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <utility>

#include "Artwork.h"
#include "Dialogs.h"
#include "MediaPlayer.h"
#include "NativePath.h"
#include "RealEnvelope.h"
#include "ShareWindow.h"
#include "SongSession.h"
#include "UserSettings.h"
#include "WaveRender.h"

namespace {

// The control pad's blues (background.svg), so the menu sits with the skin.
const QString MenuStyle = QStringLiteral(
    "QMenu { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2a6fd0, stop:1 #154a9e);"
    " color: white; border: 1px solid #8cc4ff; padding: 3px 1px; }"
    "QMenu::item { padding: 4px 26px 4px 24px; background: transparent; }"
    "QMenu::item:selected { background: #4a9af5; color: #ffff00; }"
    "QMenu::item:disabled { color: #8fb3e6; }"
    "QMenu::separator { height: 1px; background: #6fa8ee; margin: 3px 8px; }"
    "QMenu::indicator { width: 12px; height: 12px; left: 6px; }"
    "QMenu::indicator:checked { image: url(:/art/menu_check.svg); }"
    "QMenu::right-arrow { image: url(:/art/menu_arrow.svg); width: 8px; height: 8px; }");

// A file: URL's path with its own bytes. QUrl::toLocalFile decodes the
// percent-encoded bytes as UTF-8 and replaces those of a name that is not.
QString LocalPathOf(const QUrl& url) {
  const QString host = url.host();  // //server/share as toLocalFile gives it
  return (host.isEmpty() ? QString() : QStringLiteral("//") + host) +
         PathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool IsDirectory(const QString& path) {
  struct stat st {};
  return ::stat(NativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const QString TMainForm::MissingRecentFileText = QString::fromUtf8(
    QT_TRANSLATE_NOOP("TMainForm", "找不到文件 %1，已将它从最近打开的文件中删除。"));

void TMainForm::SetupInput() {
  settings_ = std::make_unique<TUserSettings>();
  realEnvelope_ = std::make_unique<TRealEnvelope>(session_->Decoding());
  waveRender_->ShowRealEnvelope(settings_->RealWaveform());
  session_->SetChorusLength(settings_->ChorusLength());
  session_->SetSnapToBeat(settings_->SnapToBeat());
  connect(session_.get(), &TSongSession::BeatProgress, this, [this](int percent) {
    if (percent >= 0)
      ShowChorusStatus(BeatProgressText(percent));
    else
      ClearChorusStatus();
  });
  connect(session_.get(), &TSongSession::ChorusProgress, this,
          [this](int percent) { ShowChorusStatus(ChorusProgressText(percent)); });
  connect(session_.get(), &TSongSession::ChorusShown, this, [this](int number, int count) {
    ShowChorusStatus(ChorusShownText(number, count));
    ScrollBoxWave->ensureVisible(TimelineX(session_->Timeline().StartCol()), 0, 40, 0);
  });
  connect(session_.get(), &TSongSession::ChorusFailed, this,
          [this](TAnalysisError error) { ShowChorusStatus(ChorusFailureText(error)); });
  // The ringtone's preview on the status line.
  const auto status = [this](const QString& text) {
    sb_status->SetCaption(text);
    chorusStatusShown_ = false;
  };
  connect(session_.get(), &TSongSession::PreviewEncoding, this,
          [status] { status(tr("正在生成试听…")); });
  connect(
      session_.get(), &TSongSession::PreviewRinging, this,
      [status](TRingtoneKind kind, int number, int count) {
        status(
            tr("试听 %1 铃声 %2/%3").arg(TSongSession::RingtoneName(kind)).arg(number).arg(count));
      });
  connect(session_.get(), &TSongSession::PreviewEnded, this,
          [status] { status(QString(30, ' ')); });
  connect(session_.get(), &TSongSession::PreviewFailed, this, status);

  // Rapid clicks on the pad step the selection once each.
  const std::pair<TMouseEffectImage*, const char*> pad[] = {
      {btnPlay, QT_TR_NOOP("空格")},
      {MouseEffectImage1, QT_TR_NOOP("空格")},
      {btnPlaySelected, "P"},
      {btnMarkStart, "I"},
      {btnMarkEnd, "O"},
      {btnMoveLeft, "Shift+←"},
      {btnMoveRight, "Shift+→"},
  };
  for (const auto& [button, key] : pad) {
    button->SetCountSecondPress(true);
    button->SetKeyName(tr(key));
  }

  const std::pair<QKeySequence, std::function<void()>> keys[] = {
      {QKeySequence(Qt::Key_Space), [this] { SpaceKey(); }},
      {QKeySequence(Qt::Key_P), [this] { btnPlaySelectedClick(); }},
      {QKeySequence(Qt::Key_I), [this] { btnMarkStartClick(); }},
      {QKeySequence(Qt::Key_O), [this] { btnMarkEndClick(); }},
      // With Shift, a snapped mark goes to the nearest downbeat.
      {QKeySequence(Qt::SHIFT | Qt::Key_I), [this] { btnMarkStartClick(); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_O), [this] { btnMarkEndClick(); }},
      {QKeySequence(Qt::Key_T), [this] { ChooseExactTimes(); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { btnMoveLeftClick(); }},
      {QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { btnMoveRightClick(); }},
      {QKeySequence(Qt::Key_Left),
       [this] {
         if (waveRender_) CursorKey(session_->Timeline().CursorCol() - ColumnsPerSecond);
       }},
      {QKeySequence(Qt::Key_Right),
       [this] {
         if (waveRender_) CursorKey(session_->Timeline().CursorCol() + ColumnsPerSecond);
       }},
      {QKeySequence(Qt::Key_Home), [this] { CursorKey(0); }},
      {QKeySequence(Qt::Key_End),
       [this] {
         if (waveRender_) CursorKey(session_->Timeline().TimelineLength());
       }},
      {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { btnOpenClick(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { btnSaveClick(); }},
      {QKeySequence(Qt::Key_W), [this] { ToggleRealWaveform(); }},
      {QKeySequence(Qt::Key_H), [this] { FindChorus(); }},
      {QKeySequence(Qt::Key_R), [this] { PreviewRingtone(); }},
      {QKeySequence(Qt::Key_M), [this] { SendToPhone(); }},
      {QKeySequence(Qt::Key_Escape), [this] { session_->CancelChorus(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { btnCloseClick(); }},
  };
  for (const auto& [sequence, handler] : keys) {
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
  }

  // The timeline's release moves the cursor, whatever the button: no menu there.
  for (QWidget* timeline : {static_cast<QWidget*>(ScrollBoxWave), ScrollBoxWave->viewport(),
                            static_cast<QWidget*>(imgWave)})
    timeline->setContextMenuPolicy(Qt::PreventContextMenu);
  ScrollBoxWave->viewport()->installEventFilter(this);
  PopupMenu = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
  // One share at a time: another ringtone's window gives way.
  ShowShareWindow = [this](const QString& ringtone) {
    if (shareWindow_ && shareWindow_->Ringtone() == ringtone) {
      shareWindow_->raise();
      shareWindow_->activateWindow();
      return;
    }
    if (shareWindow_) shareWindow_->close();
    TShareServices services;
    services.KdeConnect = std::make_shared<TKdeConnect>();
    shareWindow_ = new TShareWindow(ringtone, std::move(services), this);
    shareWindow_->setAttribute(Qt::WA_DeleteOnClose);
    shareWindow_->show();
  };

  setAcceptDrops(true);
}

void TMainForm::SpaceKey() {
  if (player_.Mode() == TMPModes::mpPlaying)
    MouseEffectImage1Click();
  else
    btnPlayClick();
}

// A cursor moved by a key stays in view; a timeline end is as far as it goes.
void TMainForm::CursorKey(std::int32_t column) {
  if (!waveRender_) return;
  session_->CursorTo(column);
  ScrollBoxWave->ensureVisible(TimelineX(session_->Timeline().CursorCol()), 0, 40, 0);
}

// , and . nudge the start, with Shift the end, by 10 ms, with Alt by 100 ms.
// Handled here rather than as shortcuts: Shift+, arrives as < on most
// layouts and as Shift+, on others, and shortcuts for both would be
// ambiguous where the keyboard offers both.
void TMainForm::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  int direction = 0;
  bool end = shift;
  switch (event->key()) {
    case Qt::Key_Comma:
      direction = -1;
      break;
    case Qt::Key_Period:
      direction = 1;
      break;
    case Qt::Key_Less:
      direction = -1;
      end = true;
      break;
    case Qt::Key_Greater:
      direction = 1;
      end = true;
      break;
    default:
      break;
  }
  if (direction == 0 || (modifiers & ~(Qt::ShiftModifier | Qt::AltModifier))) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (!waveRender_) return;
  const std::int64_t step = direction * (modifiers.testFlag(Qt::AltModifier) ? 100 : 10);
  if (end)
    session_->NudgeEnd(step);
  else
    session_->NudgeStart(step);
  ScrollBoxWave->ensureVisible(TimelineX(session_->Timeline().CursorCol()), 0, 40, 0);
}

bool TMainForm::RealWaveform() const { return settings_->RealWaveform(); }

void TMainForm::SetRealWaveform(bool on) {
  settings_->SetRealWaveform(on);
  if (!waveRender_) return;
  waveRender_->ShowRealEnvelope(on);
  if (on && !OpenedFileName.isEmpty() && realEnvelope_->Path().isEmpty())
    realEnvelope_->Start(OpenedFileName, *waveRender_);
}

void TMainForm::ToggleRealWaveform() { SetRealWaveform(!RealWaveform()); }

void TMainForm::FindChorus() {
  if (waveRender_) session_->FindChorus();
}

void TMainForm::PreviewRingtone() {
  if (!waveRender_ || session_->StopPreview()) return;
  session_->StartPreview(settings_->RingtoneOptions());
}

void TMainForm::SetChorusLength(int seconds) {
  settings_->SetChorusLength(seconds);
  session_->SetChorusLength(settings_->ChorusLength());
}

QString TMainForm::ChorusProgressText(int percent) { return tr("正在分析歌曲… %1%").arg(percent); }

QString TMainForm::ChorusShownText(int number, int count) {
  return tr("副歌候选 %1/%2").arg(number).arg(count);
}

QString TMainForm::ChorusFailureText(TAnalysisError error) {
  static const std::pair<TAnalysisError, const char*> reasons[] = {
      {TAnalysisError::NotDecodable, QT_TR_NOOP("无法解码这个文件")},
      {TAnalysisError::TooShort, QT_TR_NOOP("歌曲太短")},
      {TAnalysisError::NoBeat, QT_TR_NOOP("没有稳定的节拍")},
      {TAnalysisError::NoRepetition, QT_TR_NOOP("没有重复的段落")},
      {TAnalysisError::ShorterThanLength, QT_TR_NOOP("歌曲比铃声长度短")},
  };
  if (error == TAnalysisError::Cancelled) return tr("已取消");
  for (const auto& [known, reason] : reasons)
    if (known == error) return tr("找不到明显的副歌：%1").arg(tr(reason));
  return {};
}

void TMainForm::ShowChorusStatus(const QString& text) {
  sb_status->SetCaption(text);
  chorusStatusShown_ = true;
}

// The status line's chorus text belongs to the song it was about.
void TMainForm::ClearChorusStatus() {
  if (std::exchange(chorusStatusShown_, false)) sb_status->SetCaption(QString(30, ' '));
}

// Decoding costs a whole pass over the file: only while the waveform shows,
// or once the chorus is asked for (the waveform then takes its peaks).
void TMainForm::FileOpened(const QString& path) {
  settings_->AddRecentFile(path);
  if (RealWaveform()) realEnvelope_->Start(path, *waveRender_);
}

void TMainForm::OpenRecentFile(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    settings_->RemoveRecentFile(path);
    dialogs_.Message(this, QStringLiteral("Chimora"), Text(MissingRecentFileText).arg(path));
    return;
  }
  OpenFile(path);
}

void TMainForm::OpenWhenShown(const QString& path) {
  if (!isVisible()) {
    pendingOpen_ = path;
    return;
  }
  // After the first frame, so the window shows while the file opens.
  QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

std::optional<QString> TMainForm::CommandLineFile(const QStringList& arguments) {
  bool options = true;
  for (const QString& argument : arguments) {
    if (options && argument == QLatin1String("--")) {
      options = false;
      continue;
    }
    if (argument.isEmpty() || (options && argument.startsWith('-'))) continue;
    const QUrl url(argument);
    const QString path = url.isLocalFile() && argument.startsWith(QLatin1String("file:"))
                             ? LocalPathOf(url)
                             : argument;
    return AbsolutePath(path);
  }
  return std::nullopt;
}

// Handlers run once the menu has closed, so no dialog opens under it.
void TMainForm::BuildContextMenu(QMenu& menu) {
  menu.setStyleSheet(MenuStyle);
  menu.setFont(SkinFont(12));
  const auto add = [this](QMenu& to, const QString& text, const QString& key,
                          std::function<void()> handler) {
    QAction* action = to.addAction(key.isEmpty() ? text : text + '\t' + key);
    connect(action, &QAction::triggered, this, std::move(handler), Qt::QueuedConnection);
    return action;
  };
  add(menu, tr("打开"), QStringLiteral("Ctrl+O"), [this] { btnOpenClick(); });
  add(menu, tr("保存"), QStringLiteral("Ctrl+S"), [this] { btnSaveClick(); });
  add(menu, tr("试听铃声"), QStringLiteral("R"), [this] { PreviewRingtone(); });
  add(menu, tr("发送到手机…"), QStringLiteral("M"), [this] {
    SendToPhone();
  })->setEnabled(!lastRingtone_.isEmpty());
  QMenu* recent = menu.addMenu(tr("最近打开的文件"));
  recent->setStyleSheet(MenuStyle);
  recent->setFont(menu.font());
  const QStringList files = settings_->RecentFiles();
  const QFontMetrics metrics(menu.font());
  recent->setToolTipsVisible(true);
  for (const QString& file : files) {
    QAction* item = add(*recent, metrics.elidedText(file, Qt::ElideMiddle, 360), {},
                        [this, file] { OpenRecentFile(file); });
    item->setData(file);
    item->setToolTip(file);
  }
  recent->setEnabled(!files.isEmpty());
  menu.addSeparator();
  QAction* wave =
      add(menu, tr("显示真实波形"), QStringLiteral("W"), [this] { ToggleRealWaveform(); });
  wave->setCheckable(true);
  wave->setChecked(RealWaveform());
  menu.addSeparator();
  // The ringtone options, for every format.
  QAction* fades =
      add(menu, tr("淡入淡出"), {}, [this] { settings_->SetFades(!settings_->Fades()); });
  fades->setCheckable(true);
  fades->setChecked(settings_->Fades());
  add(menu, tr("淡入淡出时长…"), {}, [this] { ChooseFadeLengths(); });
  QAction* loudness =
      add(menu, tr("响度标准化"), {}, [this] { settings_->SetLoudness(!settings_->Loudness()); });
  loudness->setCheckable(true);
  loudness->setChecked(settings_->Loudness());
  QAction* loop = add(menu, tr("无缝循环"), {}, [this] { SetLoop(!settings_->Loop()); });
  loop->setCheckable(true);
  loop->setChecked(settings_->Loop());
  menu.addSeparator();
  // Each name in its own language, so that a user who cannot read the other finds it.
  QMenu* languages = menu.addMenu(QStringLiteral("语言 / Language"));
  languages->setStyleSheet(MenuStyle);
  languages->setFont(menu.font());
  const std::pair<QString, QString> choices[] = {
      {TUserSettings::Chinese, QStringLiteral("中文")},
      {TUserSettings::English, QStringLiteral("English")}};
  for (const auto& [language, name] : choices) {
    QAction* item = add(*languages, name, {}, [this, language] { SetLanguage(language); });
    item->setCheckable(true);
    item->setChecked(settings_->Language() == language);
  }
  menu.addSeparator();
  add(menu, tr("设定起止时间…"), QStringLiteral("T"), [this] { ChooseExactTimes(); });
  QAction* snap =
      add(menu, tr("吸附到节拍"), {}, [this] { SetSnapToBeat(!settings_->SnapToBeat()); });
  snap->setCheckable(true);
  snap->setChecked(settings_->SnapToBeat());
  add(menu, tr("自动选取副歌"), QStringLiteral("H"), [this] { FindChorus(); });
  QMenu* lengths = menu.addMenu(tr("铃声长度"));
  lengths->setStyleSheet(MenuStyle);
  lengths->setFont(menu.font());
  for (const int seconds : TUserSettings::ChorusLengths) {
    QAction* item =
        add(*lengths, tr("%1 秒").arg(seconds), {}, [this, seconds] { SetChorusLength(seconds); });
    item->setCheckable(true);
    item->setChecked(settings_->ChorusLength() == seconds);
  }
  menu.addSeparator();
  // Further sections go here, each closed by a separator.
  add(menu, tr("关于"), {}, [this] { lblAboutClick(); });
  add(menu, tr("退出"), QStringLiteral("Ctrl+Q"), [this] { btnCloseClick(); });
}

// Reaches here from the pictures, labels and buttons, which have no menu of
// their own; the timeline prevents it.
void TMainForm::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  BuildContextMenu(menu);
  PopupMenu(menu, event->globalPos());
  event->accept();
}

std::optional<QString> TMainForm::DroppedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = LocalPathOf(urls.front());
  if (path.isEmpty() || IsDirectory(path)) return std::nullopt;
  return path;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

// Opened after the drop is done, so the file manager is not kept waiting
// by the open or an error box.
void TMainForm::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = DroppedFile(event->mimeData());
  if (!path) return;
  event->acceptProposedAction();
  QTimer::singleShot(0, this, [this, file = *path] { OpenFile(file); });
}

// The wheel over the timeline scrolls it sideways: it has nothing to scroll
// up and down. With Ctrl it zooms.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != ScrollBoxWave->viewport() || event->type() != QEvent::Wheel)
    return QWidget::eventFilter(watched, event);
  const auto* wheel = static_cast<QWheelEvent*>(event);
  if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
    ZoomWheel(*wheel);
    return true;
  }
  QScrollBar* bar = ScrollBoxWave->horizontalScrollBar();
  const QPoint pixels = wheel->pixelDelta(), angle = wheel->angleDelta();
  int step = 0;
  if (!pixels.isNull()) {
    step = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
  } else {
    const int eighths = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    step = eighths * bar->singleStep() * QApplication::wheelScrollLines() / 120;
  }
  bar->setValue(bar->value() - step);
  return true;
}

void TMainForm::SendToPhone() {
  if (lastRingtone_.isEmpty()) {
    sb_status->SetCaption(tr("请先保存铃声"));
    chorusStatusShown_ = false;
    return;
  }
  ShowShareWindow(lastRingtone_);
}

void TMainForm::ChooseFadeLengths() {
  if (const auto lengths =
          dialogs_.FadeLengths(this, settings_->FadeInSeconds(), settings_->FadeOutSeconds()))
    settings_->SetFadeLengths(lengths->first, lengths->second);
}
