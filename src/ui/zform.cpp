/*
 * Calls FormShow after QWidget's own show handling, each time the page appears.
 */
#include "ui/zform.h"

namespace noravik::ui {

ZForm::ZForm(QWidget* parent) : QWidget(parent) {}

void ZForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

}  // namespace noravik::ui
