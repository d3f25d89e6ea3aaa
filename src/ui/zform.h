#pragma once

#include <QPointer>
#include <QWidget>

namespace noravik::ui {

// A configuration page: a widget a host window places in its page area, one at a time. `oParent2` is
// the host, set before FormInitialize runs.
class ZForm : public QWidget {
  Q_OBJECT
 public:
  explicit ZForm(QWidget* parent = nullptr);

  QPointer<QWidget> oParent2;

  // Once, after the host has placed the page: reads what the page shows.
  virtual void FormInitialize() {}
  // Each time the page becomes visible.
  virtual void FormShow() {}

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace noravik::ui
