/*
 * Checks the time and date pickers' keys. F12 and Return close with result 1, Escape closes with
 * result 2, and the shown value stays as set. Other keys reach the picker's own control and change
 * the value. keyTarget sends each key to the calendar's visible focusable child, where a typed key
 * would land.
 */
#include "ui/pickers.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui_app.h"

namespace noravik::ui {
namespace {

// The widget of a picker that has the keyboard when the pop-up shows.
QWidget* keyTarget(QWidget* picker) {
  // Takes the first visible child that accepts focus, in findChildren order, and falls back to the
  // picker itself.
  for (QWidget* child : picker->findChildren<QWidget*>())
    if (child->focusPolicy() != Qt::NoFocus && child->isVisible()) return child;
  return picker;
}

TEST(Pickers, KeysCloseWithTheirResult) {
  noravik::testing::guiApp();
  struct Case {
    Qt::Key key;
    int result;
  };
  // Fresh pickers for each key, so one case's closing does not affect the next.
  for (const Case c : {Case{Qt::Key_F12, 1}, Case{Qt::Key_Return, 1}, Case{Qt::Key_Escape, 2}}) {
    TGetTime time;
    time.oGTime->setTime(QTime(9, 30, 0));
    time.open();
    QTest::keyClick(time.oGTime, c.key);
    EXPECT_FALSE(time.isVisible()) << c.key;
    EXPECT_EQ(time.result(), c.result) << c.key;
    EXPECT_EQ(time.oGTime->time(), QTime(9, 30, 0));

    TGetDate date;
    date.oGDate->setSelectedDate(QDate(2026, 3, 15));
    date.open();
    QTest::keyClick(keyTarget(date.oGDate), c.key);
    EXPECT_FALSE(date.isVisible()) << c.key;
    EXPECT_EQ(date.result(), c.result) << c.key;
  }
}

TEST(Pickers, OtherKeysGoToThePicker) {
  noravik::testing::guiApp();
  TGetDate date;
  date.oGDate->setSelectedDate(QDate(2026, 3, 15));
  date.open();
  QTest::keyClick(keyTarget(date.oGDate), Qt::Key_Right);
  EXPECT_TRUE(date.isVisible());
  EXPECT_EQ(date.oGDate->selectedDate(), QDate(2026, 3, 16));
  // A double-click on a day (the calendar's activation) picks it.
  emit date.oGDate->activated(date.oGDate->selectedDate());
  EXPECT_EQ(date.result(), 1);
  EXPECT_EQ(date.oGDate->selectedDate(), QDate(2026, 3, 16));

  TGetTime time;
  time.oGTime->setTime(QTime(9, 30, 0));
  time.open();
  QTest::keyClick(time.oGTime, Qt::Key_Up);
  EXPECT_TRUE(time.isVisible());
  // Up on a 9:30 time raises the hour, giving 10:30, and leaves the picker open.
  EXPECT_EQ(time.oGTime->time(), QTime(10, 30, 0));
}

}  // namespace
}  // namespace noravik::ui
