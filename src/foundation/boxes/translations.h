#pragma once

#include <QStringList>

namespace noravik::foundation {

// Qt's own texts in Spanish: the buttons of its dialogs, its file and colour dialogs, the context menus
// of its edits. Loads Qt's Spanish catalogues (package qt6-translations-l10n) from Qt's translations
// folder, installs them in the application and makes Mexican Spanish the default locale (dates and
// numbers of Qt's widgets, the calendar). Needs a QCoreApplication; later calls do nothing. Answers
// the catalogues that could not be found (none when every one was installed); a missing one leaves
// those texts in English and is written to the debug log.
QStringList installSpanishTranslations();

}  // namespace noravik::foundation
