// The program as main() assembles it, on a company installed in a temporary folder: every window it
// registers must open whole on the smallest screen it supports, 1366 × 768.
#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/program.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "shell/companies.h"
#include "shell/kvo_principal.h"
#include "shell/startup.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "ui/maintenance.h"
#include "ui/tform.h"
#include "ui/window_registry.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;

// The smallest screen less a window manager's frame: its borders and title bar.
constexpr int kScreenWidth = 1366, kScreenHeight = 768;
constexpr int kFrameWidth = 10, kFrameHeight = 40;

// A company installed, its tables open and its first supervisor logged in, as main() leaves them.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    foundation::installFontAliases();
    foundation::resetAppData();
    structure_ = noravik::testing::readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
    hooks_.confirm = [](const std::string&, const std::string&) { return true; };
    hooks_.stop = [](const std::string& text, const std::string&) { ADD_FAILURE() << text; };
    installProgramHooks();
    start_ = std::make_unique<shell::StartupSequence>(dir_ / "noravik", hooks_);
    ASSERT_EQ(start_->prepare(structure_), shell::StartupSequence::Prepared::Installed);
    start_->openTables();
    start_->readIdentity();
    session_ = std::make_unique<shell::UserSession>(shell::UserFiles::fromSettings());
    shell::UserSession::install(session_.get());
    ASSERT_EQ(session_->createFirstSupervisor("SUPERVISOR", "Secreta.2024", "Secreta.2024"), "");
    ASSERT_TRUE(session_->logIn("SUPERVISOR", "Secreta.2024").ok);
    shell::CompanyContext context;
    context.installation = dir_ / "noravik";
    context.structure = structure_;
    context.session = session_.get();
    context.hooks = hooks_;
    companies_ = std::make_unique<shell::Companies>(std::move(context));
    companies_->setCurrent(dir_ / "noravik");
    registerProgramWindows(registry_, {*companies_, *session_, nullptr, structure_});
  }
  void TearDown() override {
    if (session_) session_->logOut();
    shell::UserSession::install(nullptr);
    foundation::ZCLOSEDATABASES();
    foundation::resetAppData();
  }

  noravik::testing::TempDir dir_;
  std::string structure_;
  shell::StartupHooks hooks_;
  std::unique_ptr<shell::StartupSequence> start_;
  std::unique_ptr<shell::UserSession> session_;
  std::unique_ptr<shell::Companies> companies_;
  ui::WindowRegistry registry_;
};

// The size a window of its own opens at: the one it gave itself, else the one its controls ask for.
QSize openingSize(const QWidget& window) {
  const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
  return (window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint()).expandedTo(least);
}

// Every MDI child opens inside the main window's area with its side bar whole, in the main window
// maximised on the smallest screen and in a smaller one the user may leave it at; every window of its
// own fits the smallest screen.
TEST_F(Program, EveryWindowOpensWholeOnTheSmallestScreen) {
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
  ui::ScopedFormDriver forms([](ui::TForm&) { return 2; });
  for (const QSize frame : {QSize(kScreenWidth, kScreenHeight - kFrameHeight), QSize(1024, 700)}) {
    SCOPED_TRACE(std::to_string(frame.width()) + "x" + std::to_string(frame.height()));
    shell::KvoPrincipal window(registry_, *session_);
    window.setWindowState(Qt::WindowNoState);
    window.setGeometry(QRect(QPoint(0, 0), frame));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = window.oMdi->viewport()->rect();

    // The customers' window first: the windows of a customer open over it.
    QWidget* customers = window.Launch("TClientes");
    ASSERT_NE(customers, nullptr);
    int checked = 0;
    for (const std::string& name : registry_.Names()) {
      const ui::WindowClass* c = registry_.Find(name);
      SCOPED_TRACE(name);
      if (c->kind == ui::WindowKind::MdiChild) {
        QWidget* child = registry_.Launch(name, window.oMdi, customers);
        ASSERT_NE(child, nullptr);
        auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
        ASSERT_NE(sub, nullptr);
        const QRect at = sub->geometry();
        EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                                       << " en " << area.width() << "x" << area.height();
        // The side bar of a list window shows whole.
        if (auto* list = qobject_cast<ui::ZMaintenance*>(child)) {
          const QRect bar(list->oShiftPanel1->mapTo(window.oMdi->viewport(), QPoint(0, 0)),
                          list->oShiftPanel1->size());
          EXPECT_TRUE(area.contains(bar));
        }
      } else {
        std::unique_ptr<QWidget> own(c->factory(customers));
        if (!own) continue;  // a class that opens nothing here (a portal, an option that is off)
        const QSize size = openingSize(*own);
        EXPECT_LE(size.width(), kScreenWidth - kFrameWidth);
        EXPECT_LE(size.height(), kScreenHeight - kFrameHeight);
      }
      ++checked;
    }
    EXPECT_GE(checked, 20);
    window.oMdi->closeAllSubWindows();
  }
}

}  // namespace
}  // namespace noravik::app
