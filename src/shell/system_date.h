#pragma once

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>

#include "platform/core/date.h"
#include "ui/tform.h"

namespace noravik::shell {

// The working-date dialog: a month calendar on the working date; "&Aplicar" (result 1) and "&Cancelar"
// (result 2) wait until another date is chosen.
class zSystemDate : public ui::TForm {
  Q_OBJECT
 public:
  explicit zSystemDate(const core::Date& working, QWidget* parent = nullptr);

  QLabel* oBanner1;
  QCalendarWidget* oMonthCalendar;
  QPushButton* oBtnAplicar;
  QPushButton* oBtnCancelar;

  // The date chosen.
  core::Date Date() const;
};

}  // namespace noravik::shell
