#include "ui/pickers.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace noravik::ui {
namespace {

// The picker's keys: 1 for Enter or F12, 2 for Esc; -1 for every other key (it goes to the picker).
int pickerKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return -1;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F12:
      return 1;
    case Qt::Key_Escape:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

// A title, no system menu and no size boxes.
TPickerPopUp::TPickerPopUp(QWidget* parent, const QString& caption, QSize client) : TForm(parent) {
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(client);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void TPickerPopUp::watch(QWidget* picker) {
  layout()->addWidget(picker);
  picker->installEventFilter(this);
  for (QWidget* child : picker->findChildren<QWidget*>()) child->installEventFilter(this);
  setFocusProxy(picker);
}

bool TPickerPopUp::eventFilter(QObject* watched, QEvent* event) {
  const int result = pickerKey(event);
  if (result < 0) return TForm::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) done(result);
  event->accept();
  return true;
}

TGetTime::TGetTime(QWidget* parent) : TPickerPopUp(parent, QStringLiteral("Hora"), QSize(120, 28)) {
  oGTime = new QTimeEdit(this);
  oGTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  watch(oGTime);
}

TGetDate::TGetDate(QWidget* parent) : TPickerPopUp(parent, QStringLiteral("Fecha"), QSize(247, 162)) {
  oGDate = new QCalendarWidget(this);
  oGDate->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // A double-click on a day (or Enter on the day grid) activates it.
  connect(oGDate, &QCalendarWidget::activated, this, [this] { done(1); });
  watch(oGDate);
}

}  // namespace noravik::ui
