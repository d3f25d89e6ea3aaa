/*
 * Builds a dialog for picking the working date, with a banner, a month calendar showing ISO week
 * numbers and two buttons. The calendar opens on the given date unless that date is empty. Both
 * buttons stay disabled until the selection changes; Aplicar then ends with result 1 and Cancelar
 * with 2. Date reads the selected day back as a core::Date.
 */
#include "shell/system_date.h"

#include <QVBoxLayout>

#include "foundation/boxes/style.h"

namespace noravik::shell {

zSystemDate::zSystemDate(const core::Date& working, QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("zSystemDate"));
  setWindowTitle(QStringLiteral("Sistema"));
  resize(276, 278);
  auto* layout = new QVBoxLayout(this);
  oBanner1 = new QLabel(QStringLiteral("Fecha del Sistema"), this);
  QFont bannerFont(QStringLiteral("Arial"), 18);
  bannerFont.setBold(true);
  oBanner1->setFont(bannerFont);
  oBanner1->setAlignment(Qt::AlignCenter);
  oBanner1->setStyleSheet(foundation::bannerStyle(foundation::msgColours(1)));
  layout->addWidget(oBanner1);
  oMonthCalendar = new QCalendarWidget(this);
  oMonthCalendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  // An empty date leaves the calendar on its default selection, today's date.
  if (!working.isEmpty())
    oMonthCalendar->setSelectedDate(QDate(working.year(), working.month(), working.day()));
  layout->addWidget(oMonthCalendar);
  auto* buttons = new QHBoxLayout;
  const QFont buttonFont(QStringLiteral("Arial Narrow"), 12);
  oBtnAplicar = foundation::makeOkButton(this, QStringLiteral("&Aplicar"), buttonFont);
  oBtnCancelar = foundation::makeCancelButton(this, QStringLiteral("&Cancelar"), buttonFont);
  oBtnAplicar->setEnabled(false);
  oBtnCancelar->setEnabled(false);
  buttons->addWidget(oBtnAplicar);
  buttons->addWidget(oBtnCancelar);
  layout->addLayout(buttons);
  // Any selection change enables both buttons and moves the displayed page to the selected date's
  // year and month.
  connect(oMonthCalendar, &QCalendarWidget::selectionChanged, this, [this] {
    oBtnAplicar->setEnabled(true);
    oBtnCancelar->setEnabled(true);
    oMonthCalendar->setCurrentPage(oMonthCalendar->selectedDate().year(),
                                   oMonthCalendar->selectedDate().month());
  });
  connect(oBtnAplicar, &QPushButton::clicked, this, [this] { done(1); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
}

// Before any change this returns the working date, or today when the working date was empty.
core::Date zSystemDate::Date() const {
  const QDate d = oMonthCalendar->selectedDate();
  return core::Date(d.year(), d.month(), d.day());
}

}  // namespace noravik::shell
