#pragma once

#include <QCalendarWidget>
#include <QTimeEdit>

#include "ui/tform.h"

namespace noravik::ui {

// The small frameless pop-ups that pick a time or a date for an edit or a grid cell. The caller sets
// the picker's value, runs Activate() and reads the value back when it answered 1. In the picker,
// Enter or F12 answers 1 and Esc answers 2; a double-click on a day of the calendar answers 1.
class TPickerPopUp : public TForm {
  Q_OBJECT
 public:
  TPickerPopUp(QWidget* parent, const QString& caption, QSize client);

 protected:
  // Watches the picker (and its inner widgets) for the closing keys.
  void watch(QWidget* picker);
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TGetTime : public TPickerPopUp {
  Q_OBJECT
 public:
  explicit TGetTime(QWidget* parent = nullptr);
  QTimeEdit* oGTime;
};

class TGetDate : public TPickerPopUp {
  Q_OBJECT
 public:
  explicit TGetDate(QWidget* parent = nullptr);
  QCalendarWidget* oGDate;
};

}  // namespace noravik::ui
