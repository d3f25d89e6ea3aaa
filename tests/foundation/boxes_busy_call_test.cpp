#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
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

}  // namespace
