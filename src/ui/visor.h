#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QString>

namespace noravik::ui {

// The image viewer "Visor de imágenes": a picture that zooms by two ("+" and "-", buttons or keys),
// and takes a picture file dropped on it.
class TVisor : public QDialog {
  Q_OBJECT
 public:
  explicit TVisor(QWidget* parent = nullptr);

  // Shows a picture file; false when it cannot be read as a picture.
  bool SetFile(const QString& file);
  QString cFile() const { return file_; }
  double Zoom() const { return zoom_; }
  void ZoomIn();
  void ZoomOut();
  const QLabel* imageLabel() const { return image_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void show_();
  QString file_;
  QPixmap picture_;
  double zoom_ = 1.0;
  QLabel* image_ = nullptr;
  QScrollArea* area_ = nullptr;
};

}  // namespace noravik::ui
