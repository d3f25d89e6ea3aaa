// The backup window's two roads, taken as a clerk takes them: a backup made and a restore.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "parameters/respaldo_datos.h"
#include "parameters/restaura_respaldo.h"

namespace noravik::testing {

// Types `folder` into "Carpeta del Respaldo" and clicks "Proceder" (which the typed folder enables);
// the window's lastResult() says how it went.
inline void backupFromWindow(parameters::TRespaldoDatos& window, const std::filesystem::path& folder) {
  window.oGetDir->selectAll();
  QTest::keyClick(window.oGetDir, Qt::Key_Delete);
  QTest::keyClicks(window.oGetDir, QString::fromStdString(folder.string()));
  window.oBtnProceder->click();
}

// Clicks "Restaurar" in the backup window and, when the restore box comes up, lets `seen` look at it,
// types the set, the folder to restore into (empty: the box's own is kept) and the phrase, and
// accepts. True when the restore was made.
inline bool restoreFromWindow(parameters::TRespaldoDatos& window, const std::filesystem::path& set,
                              const std::filesystem::path& into, const char* phrase,
                              const std::function<void(parameters::TRestauraRespaldo&)>& seen = {}) {
  bool restored = false;
  QTimer fill;
  fill.setInterval(5);
  QObject::connect(&fill, &QTimer::timeout, [&] {
    auto* box = qobject_cast<parameters::TRestauraRespaldo*>(QApplication::activeModalWidget());
    if (!box) return;
    fill.stop();
    if (seen) seen(*box);
    box->oSet->setText(QString::fromStdString(set.string()));
    if (!into.empty()) box->oEmpresa->setText(QString::fromStdString(into.string()));
    box->oFrase->setText(QString::fromUtf8(phrase));
    restored = box->AceptarClick();
    box->accept();
  });
  fill.start();
  window.oBtnRestaurar->click();
  return restored;
}

}  // namespace noravik::testing
