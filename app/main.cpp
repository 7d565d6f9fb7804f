#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "Artwork.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Language.h"
#include "MediaPlayer.h"
#include "NativePath.h"
#include "UserSettings.h"
#include "mainunit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("chimora"));
  QApplication::setApplicationDisplayName(QStringLiteral("Chimora"));
  QApplication::setDesktopFileName(QStringLiteral("chimora"));
  QApplication::setFont(SkinFont(11));
  InstallQtTranslations();

  TMediaPlayer player;
  TQtDialogs dialogs;
  TQtDesktop desktop;
  TMainForm form(player, dialogs, desktop);
  if (form.Settings().Language() != TUserSettings::Chinese)
    form.SetLanguage(form.Settings().Language());
  // "Open with Chimora": the file opens once the window shows. The arguments
  // as bytes (QApplication has taken its own out of argv): arguments() would
  // lose those of a name that is not UTF-8.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << PathFromNative(argv[i]);
  if (const std::optional<QString> file = TMainForm::CommandLineFile(arguments))
    form.OpenWhenShown(*file);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.move(screen->availableGeometry().center() - form.rect().center());
  form.show();
  // The first frame does not need GStreamer.
  QTimer::singleShot(0, &form, [&player] { player.StartInBackground(); });
  return app.exec();
}
