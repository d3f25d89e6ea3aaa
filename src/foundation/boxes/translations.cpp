#include "foundation/boxes/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <utility>
#include <vector>

#include "foundation/logs/debug.h"

namespace noravik::foundation {

namespace {

// Qt's Spanish catalogue is written for Spain: its file dialogs say "fichero". The program's users say
// "archivo", as the program's own windows do: every text Qt's catalogue gives passes through here.
class MexicanWords : public QTranslator {
 public:
  MexicanWords(QTranslator* spain, QObject* parent) : QTranslator(parent), spain_(spain) {}

  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    QString text = spain_->translate(context, source, disambiguation, n);
    if (text.isEmpty()) return text;
    for (const auto& [from, to] : words()) text.replace(from, to);
    return text;
  }
  bool isEmpty() const override { return spain_->isEmpty(); }

 private:
  static const std::vector<std::pair<QRegularExpression, QString>>& words() {
    static const std::vector<std::pair<QRegularExpression, QString>> list = {
        {QRegularExpression(QStringLiteral("\\bficheros\\b")), QStringLiteral("archivos")},
        {QRegularExpression(QStringLiteral("\\bFicheros\\b")), QStringLiteral("Archivos")},
        {QRegularExpression(QStringLiteral("\\bfichero\\b")), QStringLiteral("archivo")},
        {QRegularExpression(QStringLiteral("\\bFichero\\b")), QStringLiteral("Archivo")},
    };
    return list;
  }

  QTranslator* spain_;
};

}  // namespace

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
        QCoreApplication::installTranslator(new MexicanWords(translator, translator)))
      continue;
    delete translator;
    missing << catalogue;
    LOGDEBUG("No se encontró la traducción al español de Qt (" + catalogue.toStdString() + ") en " +
             folder.toStdString());
  }
  return missing;
}

}  // namespace noravik::foundation
