/*
 * Holds the two translators as function-local statics, which last the whole run as installed
 * translators must. InstallQtTranslations loads Qt's own texts for the system locale, and
 * ApplyLanguage swaps the window's English in or out.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "UserSettings.h"

namespace {
QTranslator& QtTranslator() {
  static QTranslator translator;
  return translator;
}
QTranslator& WindowTranslator() {
  static QTranslator translator;
  return translator;
}
}  // namespace

void InstallQtTranslations() {
  if (QtTranslator().load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&QtTranslator());
}

bool ApplyLanguage(const QString& language) {
  // Removed first, so choosing Chinese leaves no window translator installed.
  QCoreApplication::removeTranslator(&WindowTranslator());
  // Chinese is the sources' own language.
  if (language != TUserSettings::English) return true;
  if (!WindowTranslator().load(QStringLiteral(":/i18n/chimora_en.qm"))) return false;
  return QCoreApplication::installTranslator(&WindowTranslator());
}
