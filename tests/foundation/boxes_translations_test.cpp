#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

#include "foundation/boxes/translations.h"
#include "gui_app.h"

namespace noravik::foundation {
namespace {

// Qt's own buttons and dialogs speak Spanish once the program's start has loaded Qt's catalogues.
TEST(Translations, QtsOwnButtonsSpeakSpanish) {
  noravik::testing::guiApp();
  EXPECT_TRUE(installSpanishTranslations().isEmpty()) << "falta el paquete qt6-translations-l10n";
  EXPECT_TRUE(installSpanishTranslations().isEmpty());  // a second call changes nothing
  EXPECT_EQ(QLocale().language(), QLocale::Spanish);
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("Cancelar"));
  EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().remove('&'), QStringLiteral("Abrir"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Ver en:"));
  // The file dialogs speak as the program does: "archivo", never "fichero".
  for (const char* source : {"File &name:", "Files of type:", "All Files (*)"}) {
    const QString text = QCoreApplication::translate("QFileDialog", source);
    SCOPED_TRACE(text.toStdString());
    EXPECT_NE(text, QString::fromLatin1(source));
    EXPECT_FALSE(text.contains(QStringLiteral("ichero")));
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:").remove('&'),
            QStringLiteral("Nombre de archivo:"));
  // Dates of Qt's widgets in Spanish.
  EXPECT_EQ(QLocale().monthName(1), QStringLiteral("enero"));
}

}  // namespace
}  // namespace noravik::foundation
