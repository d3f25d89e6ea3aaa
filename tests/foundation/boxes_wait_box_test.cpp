/*
 * Tests the busy box that WAITON puts up, WAITSAY repaints and WAITOFF removes. While the box is
 * up, the window beneath it gets neither mouse nor key input and is disabled; after WAITOFF the
 * same input reaches it again. UnderWindow builds a shown, active window with a click-counting
 * button and an edit, so input can be aimed at it. The fixture creates the GUI application before
 * each test and calls WAITOFF after it. WAITSAY also runs posted work and grows the box for a
 * longer text. A WAITON with a maximum returns a progress bar with that maximum.
 */
#include "foundation/boxes/wait_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "gui_app.h"

namespace nf = noravik::foundation;

namespace {

// A window with a button and an edit, shown and active, as the window under the busy box.
struct UnderWindow {
  // Top-level owner of the button and edit, which are created as its children and so are destroyed
  // with it.
  QWidget window;
  QPushButton* button;
  QLineEdit* edit;
  // Counts clicked signals, the only evidence that a click really reached the button.
  int clicks = 0;

  UnderWindow() {
    auto* layout = new QVBoxLayout(&window);
    button = new QPushButton(QStringLiteral("Guardar"), &window);
    edit = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(edit);
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    window.resize(300, 200);
    window.show();
    // Waits until the window system reports the window active, so the later input is aimed at a
    // window that would otherwise accept it.
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

class WaitBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { noravik::testing::guiApp(); }
  // Runs even after a failed ASSERT, so no busy box is left over to block the next test's window.
  void TearDown() override { nf::WAITOFF(); }
};

TEST_F(WaitBoxTest, WindowUnderTheBusyBoxTakesNoInputUntilItCloses) {
  UnderWindow under;
  nf::WAITON("Procesando", "Paso 1");
  EXPECT_TRUE(nf::applicationBusy());
  ASSERT_NE(nf::busyWindow(), nullptr);

  // User input arriving while the work runs and repaints through WAITSAY: the mouse through the
  // window system, keys straight at the edit.
  const QPoint centre = under.button->mapTo(&under.window, under.button->rect().center());
  // mapTo gives the button's centre in window coordinates because this click goes to the window
  // handle, through the window system; the next line clicks the widget directly.
  QTest::mouseClick(under.window.windowHandle(), Qt::LeftButton, {}, centre);
  QTest::mouseClick(under.button, Qt::LeftButton);
  QTest::keyClicks(under.edit, "abc");
  // WAITSAY processes pending events, so any input that had been let through would land by now;
  // the checks below show it was dropped.
  nf::WAITSAY("Paso 2");
  EXPECT_EQ(under.clicks, 0);
  EXPECT_EQ(under.edit->text(), QString());

  nf::WAITOFF();
  EXPECT_FALSE(nf::applicationBusy());
  EXPECT_EQ(nf::busyWindow(), nullptr);
  // The same input as before is repeated; exactly one click counts, because the two earlier clicks
  // were swallowed.
  QTest::mouseClick(under.button, Qt::LeftButton);
  QTest::keyClicks(under.edit, "abc");
  EXPECT_EQ(under.clicks, 1);
  EXPECT_EQ(under.edit->text(), QStringLiteral("abc"));
}

TEST_F(WaitBoxTest, WaitSayRunsPostedWorkAndShowsTheNewText) {
  nf::WAITON("Procesando", "corto");
  QWidget* box = nf::busyWindow();
  // Width is saved before the longer text so the growth of the box can be measured.
  const int width = box->width();
  bool ran = false;
  // A zero-delay timer posted before WAITSAY; ran becomes true only if WAITSAY processes posted
  // events.
  QTimer::singleShot(0, [&ran] { ran = true; });
  nf::WAITSAY("un texto bastante más largo que el primero, para que la ventana crezca");
  EXPECT_TRUE(ran);
  EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("un texto bastante más largo que el primero, para que la ventana crezca"));
  EXPECT_GT(box->width(), width);
  nf::WAITSAY();  // no text: keeps the one shown
  EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("text"))->text().left(8), QStringLiteral("un texto"));
}

TEST_F(WaitBoxTest, SecondWaitOnReplacesTheFirstAndKeepsTheWindowUnderDisabled) {
  UnderWindow under;
  // Without a maximum no progress bar is returned.
  EXPECT_EQ(nf::WAITON(), nullptr);
  QProgressBar* bar = nf::WAITON("Importando", "", 250);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 250);
  bar->setValue(100);
  // With no text, WAITSAY repaints and keeps the text already shown.
  nf::WAITSAY();
  EXPECT_FALSE(under.window.isEnabled());
  EXPECT_EQ(nf::busyWindow()->findChild<QLabel*>(QStringLiteral("title"))->text(),
            QStringLiteral("Importando"));
  nf::WAITOFF();
  EXPECT_TRUE(under.window.isEnabled());
  // Deletes objects queued with deleteLater now, instead of leaving them for a later test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
