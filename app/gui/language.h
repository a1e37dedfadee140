// The window's translations: its own texts (marked with tr() and
// translated in translations/*.ts, built into the program) and the texts
// of Qt's dialogs (Qt's own qtbase_*.qm files).
#pragma once

#include <optional>
#include <string_view>

#include "core/language.h"

// The language the command line asked for; it goes before the setting.
void SetCommandLineLanguage(std::optional<TLanguage> Language);

// The language of the user's locale (QLocale::system()).
TLanguage SystemLanguage();

// The window's language: the command line's, else the one the setting
// names (the stored value of the language key), else the locale's.
TLanguage ChooseWindowLanguage(std::string_view Setting);

// Installs the translators for Language on the application, in place of
// those installed before.
void InstallTranslations(TLanguage Language);
