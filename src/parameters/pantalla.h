#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <string>

#include "parameters/parametros.h"

class QPainter;

namespace noravik::parameters {

// Draws a background picture over `area` as the main window does for each position: "Normal" as it is
// from the top left, "Centrado" centred, "Mosaico" tiled, "Expandir" stretched over the area. Any
// other position draws as "Normal".
void pintarFondo(QPainter& painter, const QRect& area, const QImage& image, const std::string& posicion);

// The preview of the main window's background: the picture drawn at the screen's size, shown scaled
// into the panel.
class VistaFondo : public QWidget {
  Q_OBJECT
 public:
  explicit VistaFondo(QWidget* parent = nullptr);
  void mostrar(const std::filesystem::path& imagen, const std::string& posicion);
  // What the panel shows, at the screen's size.
  const QImage& vista() const { return vista_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage vista_;
};

// "Pantalla": the picture and its position, with the preview; the picture is chosen with
// "&examinar...".
class TSysPantalla : public TSysPagina {
  Q_OBJECT
 public:
  TSysPantalla(const PaginaParametros& page, std::filesystem::path mainIni, std::filesystem::path satIni,
               QWidget* parent = nullptr);

  VistaFondo* oVista;
  QPushButton* oExaminar;

  // A picture chosen: shown in the field and the preview, and the page marked changed.
  void elegir(const std::filesystem::path& imagen);

 private:
  void redibujar();
};

}  // namespace noravik::parameters
