/*
 * Shows one picture in a scroll area at a zoom factor that doubles or halves between 1/64 and 64.
 * Reading a file sets the zoom back to 1, and each zoom change rescales the kept original pixmap,
 * so repeated zooming does not wear the picture down.
 */
#include "ui/visor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace noravik::ui {

namespace {
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 64;
}  // namespace

TVisor::TVisor(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Visor de imágenes"));
  resize(438, 346);
  setAcceptDrops(true);
  image_ = new QLabel(this);
  image_->setAlignment(Qt::AlignCenter);
  area_ = new QScrollArea(this);
  area_->setWidget(image_);
  // The label is not stretched to the viewport: show_ sizes it to the scaled pixmap, and the area
  // scrolls when that is larger.
  area_->setWidgetResizable(false);
  area_->setAlignment(Qt::AlignCenter);
  auto* plus = new QPushButton(QStringLiteral("+"), this);
  auto* minus = new QPushButton(QStringLiteral("-"), this);
  auto* close = new QPushButton(QStringLiteral("&Cerrar"), this);
  connect(plus, &QPushButton::clicked, this, &TVisor::ZoomIn);
  connect(minus, &QPushButton::clicked, this, &TVisor::ZoomOut);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(plus);
  buttons->addWidget(minus);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(area_);
  layout->addLayout(buttons);
}

bool TVisor::SetFile(const QString& file) {
  QImageReader reader(file);
  // A picture is read whole; a file claiming enormous dimensions is not a product photo.
  reader.setAllocationLimit(256);
  const QImage image = reader.read();
  if (image.isNull()) return false;
  // File, picture and zoom change only after a successful read, so a file that fails leaves the
  // current picture shown.
  file_ = file;
  picture_ = QPixmap::fromImage(image);
  zoom_ = 1.0;
  show_();
  return true;
}

void TVisor::ZoomIn() {
  // From 1, six presses reach 64 and further presses stay there.
  zoom_ = std::min(zoom_ * 2, kMaxZoom);
  show_();
}

void TVisor::ZoomOut() {
  zoom_ = std::max(zoom_ / 2, kMinZoom);
  show_();
}

void TVisor::show_() {
  if (picture_.isNull()) return;
  const QSize size = picture_.size() * zoom_;
  image_->setPixmap(
      picture_.scaled(size.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  image_->resize(image_->pixmap().size());
}

void TVisor::keyPressEvent(QKeyEvent* event) {
  if (event->text() == QLatin1String("+")) return ZoomIn();
  if (event->text() == QLatin1String("-")) return ZoomOut();
  QDialog::keyPressEvent(event);
}

void TVisor::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TVisor::dropEvent(QDropEvent* event) {
  // The first local file that reads as a picture is shown; when none does, the drop stays
  // unaccepted.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile() && SetFile(url.toLocalFile())) {
      event->acceptProposedAction();
      return;
    }
}

}  // namespace noravik::ui
