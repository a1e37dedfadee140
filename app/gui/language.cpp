#include "gui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <vector>

namespace {

std::optional<TLanguage> CommandLineLanguage;
QPointer<QTranslator> WindowTranslator;
QPointer<QTranslator> QtTranslator;

void Remove(QPointer<QTranslator> &Translator) {
  if (Translator) {
    QCoreApplication::removeTranslator(Translator);
    delete Translator;
  }
}

// Qt's dialogs speak the Chinese of the locale (zh_TW gets traditional
// characters), or simplified Chinese when the locale is not Chinese.
QLocale ChineseLocale() {
  for (const QString &Name : QLocale::system().uiLanguages())
    if (QLocale(Name).language() == QLocale::Chinese)
      return QLocale(Name);
  return QLocale(QLocale::Chinese, QLocale::China);
}

} // namespace

void SetCommandLineLanguage(std::optional<TLanguage> Language) {
  CommandLineLanguage = Language;
}

TLanguage SystemLanguage() {
  std::vector<std::string> Names;
  for (const QString &Name : QLocale::system().uiLanguages())
    Names.push_back(Name.toStdString());
  return LanguageOfLocale(Names);
}

TLanguage ChooseWindowLanguage(std::string_view Setting) {
  if (CommandLineLanguage)
    return *CommandLineLanguage;
  return ParseLanguageName(Setting).value_or(SystemLanguage());
}

void InstallTranslations(TLanguage Language) {
  Remove(WindowTranslator);
  Remove(QtTranslator);
  auto *Application = QCoreApplication::instance();
  // The texts are written in Chinese: only English needs a translation of
  // the window, and Qt's texts are English already.
  if (Language == TLanguage::English) {
    WindowTranslator = new QTranslator(Application);
    if (WindowTranslator->load(QStringLiteral(":/i18n/tallix_en.qm")))
      QCoreApplication::installTranslator(WindowTranslator);
    return;
  }
  QtTranslator = new QTranslator(Application);
  if (QtTranslator->load(ChineseLocale(), QStringLiteral("qtbase"),
                         QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(QtTranslator);
}
