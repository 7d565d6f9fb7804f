// The translators: Qt's own texts (dialog buttons) in the system's language,
// and the window's English beside its Chinese sources.
#pragma once

#include <QString>

// Qt's own translations for the system's locale, where the system has them.
void InstallQtTranslations();
// Shows the window's texts in language (TUserSettings::Chinese or English);
// false if its translation could not be loaded.
bool ApplyLanguage(const QString& language);
