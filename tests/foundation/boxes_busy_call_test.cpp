#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <thread>

#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/wait_box.h"
#include "gui_app.h"

namespace nf = noravik::foundation;
using noravik::core::Value;

namespace {

// Work that runs until it is told to stop, as a stalled call does.
Value untilCancelled(const std::atomic<bool>& cancel) {
  while (!cancel) std::this_thread::yield();
  return Value(std::string("cancelada"));
}

TEST(BusyCall, TheCancelButtonStopsTheWork) {
  noravik::testing::guiApp();
  bool busyWhileRunning = false;
  // The button is put on the busy window once it is up: press it as soon as it is there.
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    QWidget* box = nf::busyWindow();
    auto* button = box ? box->findChild<QPushButton*>(QStringLiteral("cancelar")) : nullptr;
    if (!button) return;
    press.stop();
    busyWhileRunning = nf::applicationBusy();
    QTest::mouseClick(button, Qt::LeftButton);
  });
  press.start(0);
  Value result = nf::runBehindBusyBox("PAC", "Esperando Timbrado...", untilCancelled);
  EXPECT_TRUE(busyWhileRunning);
  EXPECT_EQ(result.asText(), "cancelada");
  EXPECT_FALSE(nf::applicationBusy());
  EXPECT_EQ(nf::busyWindow(), nullptr);
}

TEST(BusyCall, TheCallersFlagCancelsAndAFinishedWorkGivesItsResult) {
  noravik::testing::guiApp();
  int asked = 0;
  Value cancelled = nf::runBehindBusyBox("PAC", "", untilCancelled, [&] { return ++asked == 2; });
  EXPECT_EQ(cancelled.asText(), "cancelada");
  EXPECT_EQ(asked, 2);

  Value done = nf::runBehindBusyBox("PAC", "", [](const std::atomic<bool>&) { return Value(42); });
  EXPECT_EQ(done.asNumber().toInt(), 42);
  // A work that throws answers nil and still closes the box.
  Value failed = nf::runBehindBusyBox(
      "PAC", "", [](const std::atomic<bool>&) -> Value { throw std::runtime_error("sin red"); });
  EXPECT_TRUE(failed.isNil());
  EXPECT_FALSE(nf::applicationBusy());
}

// Work behind the busy window that asks for the busy window itself, as a print format compiled while
// a PDF is written does, after a window that had the focus was closed and is gone: the busy window
// stays the GUI thread's, shows the work's text, keeps its button, and the window under it comes
// back.
TEST(BusyCall, WorkThatAsksForTheBusyWindowFromItsThreadOnlyChangesItsText) {
  noravik::testing::guiApp();
  auto* main = new QWidget;
  auto* field = new QLineEdit(main);
  main->show();
  QApplication::setActiveWindow(main);
  {
    // A second window took the focus, then was closed by its close box and destroyed.
    auto* statement = new QWidget;
    statement->setAttribute(Qt::WA_DeleteOnClose);
    auto* edit = new QLineEdit(statement);
    statement->show();
    QApplication::setActiveWindow(statement);
    edit->setFocus();
    statement->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QApplication::setActiveWindow(main);
  field->setFocus();

  QPointer<QWidget> box;
  bool boxOnGuiThread = false;
  bool buttonKept = false;
  QString shown;
  Value result = nf::runBehindBusyBox("Facturas", "Generando PDF.", [&](const std::atomic<bool>&) {
    nf::WAITON("Formato", "Compilando Formato...");
    nf::WAITSAY(std::string("Compilando Formato... 50%"));
    nf::WAITOFF();
    // The GUI thread shows the text while the work goes on.
    for (int i = 0; i < 200 && shown.isEmpty(); ++i) {
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            box = nf::busyWindow();
            if (!box) return;
            boxOnGuiThread = box->thread() == qApp->thread();
            buttonKept = box->findChild<QPushButton*>(QStringLiteral("cancelar")) != nullptr;
            auto* text = box->findChild<QLabel*>(QStringLiteral("text"));
            if (text && text->text().contains(QStringLiteral("50%"))) shown = text->text();
          },
          Qt::BlockingQueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Value(true);
  });
  EXPECT_TRUE(result.isLogical() && result.asLogical());
  EXPECT_TRUE(boxOnGuiThread);
  EXPECT_TRUE(buttonKept);
  EXPECT_EQ(shown, QStringLiteral("Compilando Formato... 50%"));
  EXPECT_EQ(nf::busyWindow(), nullptr);
  EXPECT_FALSE(nf::applicationBusy());
  EXPECT_TRUE(main->isEnabled());
  delete main;
}

}  // namespace
