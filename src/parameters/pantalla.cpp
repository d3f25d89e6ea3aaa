/*
 * Builds the background-picture page of the parameters window and its preview. VistaFondo paints
 * the chosen picture once into an image the size of the primary screen, filled first with the
 * palette's dark colour, and paintEvent stretches that image over the panel. TSysPantalla finds
 * its "Imagen:" field and "Posición:" list by caption among the rows TSysPagina built, makes the
 * field read-only so a picture comes only through the "&examinar..." dialog, and redraws the
 * preview whenever the picture or the position changes.
 */
#include "parameters/pantalla.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/kvo_principal.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

void pintarFondo(QPainter& painter, const QRect& area, const QImage& image, const std::string& posicion) {
  shell::drawDesktopImage(painter, area, image, posicion);
}

VistaFondo::VistaFondo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KvoWin"));
  setMinimumSize(240, 180);
}

void VistaFondo::mostrar(const fs::path& imagen, const std::string& posicion) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the preview is drawn at 1024×768.
  const QSize size = screen ? screen->size() : QSize(1024, 768);
  vista_ = QImage(size, QImage::Format_RGB32);
  vista_.fill(palette().color(QPalette::Dark));
  QPainter painter(&vista_);
  // An empty path leaves only the dark fill.
  if (!imagen.empty())
    pintarFondo(painter, vista_.rect(), QImage(QString::fromStdString(imagen.string())), posicion);
  // The painter must end before update() so that paintEvent draws the finished image.
  painter.end();
  update();
}

void VistaFondo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Until the first mostrar call the image is null and nothing is drawn.
  if (vista_.isNull()) return;
  painter.drawImage(rect(), vista_);
}

TSysPantalla::TSysPantalla(const PaginaParametros& page, fs::path mainIni, fs::path satIni, QWidget* parent)
    : TSysPagina(page, std::move(mainIni), std::move(satIni), parent) {
  auto* imagen = qobject_cast<QLineEdit*>(control("Imagen:"));
  auto* posicion = qobject_cast<QComboBox*>(control("Posición:"));
  if (imagen) imagen->setReadOnly(true);
  oExaminar = new QPushButton(QStringLiteral("&examinar..."), this);
  connect(oExaminar, &QPushButton::clicked, this, [this, imagen] {
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Imagen"), imagen ? imagen->text() : QString(),
                                     QStringLiteral("Imágenes (*.bmp *.jpg *.jpeg *.png *.gif);;Todos (*)"));
    // A cancelled dialog returns an empty name and leaves the field and the page untouched.
    if (!chosen.isEmpty()) elegir(chosen.toStdString());
  });
  oVista = new VistaFondo(this);
  if (auto* main = qobject_cast<QVBoxLayout*>(layout())) {
    // Index 1 puts the preview right after the banner label that TSysPagina adds first, with
    // stretch 1 so it takes the spare height, and the button below it.
    main->insertWidget(1, oVista, 1);
    main->insertWidget(2, oExaminar, 0, Qt::AlignLeft);
  }
  if (posicion) connect(posicion, &QComboBox::currentIndexChanged, this, [this] { redibujar(); });
  redibujar();
}

void TSysPantalla::elegir(const fs::path& imagen) {
  if (auto* field = qobject_cast<QLineEdit*>(control("Imagen:")))
    field->setText(QString::fromStdString(imagen.string()));
  // The field is read-only and setText emits no textEdited, so this call is what marks the picture
  // as an unsaved change.
  changed();
  redibujar();
}

void TSysPantalla::redibujar() {
  auto* imagen = qobject_cast<QLineEdit*>(control("Imagen:"));
  auto* posicion = qobject_cast<QComboBox*>(control("Posición:"));
  // With no position list the preview draws as "Normal".
  oVista->mostrar(imagen ? imagen->text().toStdString() : std::string(),
                  posicion ? posicion->currentText().toStdString() : std::string("Normal"));
}

}  // namespace noravik::parameters
