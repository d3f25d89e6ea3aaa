#include "foundation/boxes/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "foundation/logs/debug.h"

namespace noravik::foundation {

QStringList installSpanishTranslations() {
  static QStringList missing;
  static bool done = false;
  if (done || !QCoreApplication::instance()) return missing;
  done = true;
  const QLocale spanish(QLocale::Spanish, QLocale::Mexico);
  QLocale::setDefault(spanish);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // qtbase holds the texts of the widgets and dialogs the program uses.
  for (const QString& catalogue : {QStringLiteral("qtbase")}) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(spanish, catalogue, QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
      continue;
    delete translator;
    missing << catalogue;
    LOGDEBUG("No se encontró la traducción al español de Qt (" + catalogue.toStdString() + ") en " +
             folder.toStdString());
  }
  return missing;
}

}  // namespace noravik::foundation
