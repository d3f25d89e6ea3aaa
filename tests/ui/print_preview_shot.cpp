// Shows the preview of a three-page document and saves a picture of the screen (argument 1).
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "ui/print_preview.h"
#include "ui/tprinter.h"

// Exits with 2 when no output path is given, before any application is created.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  noravik::ui::TPrinter printer;
  printer.title = "Factura F-1";
  for (int n = 1; n <= 3; ++n) {
    noravik::print::Page page;
    noravik::print::Font title;
    title.points = 24;
    title.bold = true;
    page.ops.push_back(
        noravik::print::TextOp{200, 300, title, 0, "FACTURA F-1 — página " + std::to_string(n)});
    page.ops.push_back(noravik::print::BoxOp{100, 100, 1959, 2594, 3, 5, 0, {}});
    for (int row = 0; row < 40; ++row)
      page.ops.push_back(noravik::print::TextOp{200, 500.0 + row * 50, noravik::print::Font{}, 0,
                                                "Línea " + std::to_string(row + 1) + "  Producto de prueba"});
    printer.pages.pages.push_back(page);
  }
  noravik::ui::PrintPreviewWindow window(printer);
  // Index 7 of the zoom list shows the whole page.
  window.setZoomIndex(7);  // whole page
  window.showMaximized();
  int status = 1;
  // After 1500 ms the maximized window has been drawn. grabWindow(0) captures the whole screen,
  // and the exit status is 0 only if the picture was saved. quit ends exec so main can return it.
  QTimer::singleShot(1500, [&] {
    QImage shot = window.screen()->grabWindow(0).toImage();
    status = shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return status;
}
