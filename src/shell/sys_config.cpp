/*
 * Builds the "Parámetros" window. On the left is a fixed-width dark-blue column holding a title,
 * the page buttons and the hidden Grabar/Cerrar buttons. On the right is a resizable scroll area
 * that holds one page at a time. The constructor adds the "Empresa" button and launches the
 * company page at once, and buttons added later through NewGlassButton stack below it in buttons_.
 * Launch swaps pages in the scroll area, hands the new page a back pointer and initializes it
 * before showing it. The first show runs FormShow once, and closing writes a debug log line.
 */
#include "shell/sys_config.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QShowEvent>

#include "foundation/boxes/message_box.h"
#include "foundation/files/environment.h"
#include "foundation/logs/debug.h"
#include "platform/core/date.h"
#include "shell/company_page.h"
#include "shell/user_file.h"
#include "ui/user_rights.h"

namespace noravik::shell {

namespace {

// Logs the text with the rights' user name (empty when no rights object exists), the network user
// and the current time in ISO form.
void logLine(const std::string& what) {
  const ui::UserRights* rights = ui::currentUserRights().get();
  foundation::LOGDEBUG(what + " " + (rights ? rights->userName() : std::string()) + " " +
                       foundation::ZNETGETUSER() + " " + core::Clock::current().now().toIso());
}

}  // namespace

zSysConfig::zSysConfig(std::shared_ptr<CompanyCatalogs> catalogs, std::function<int()> usersOnLine,
                       QWidget* parent)
    : ui::TForm(parent), catalogs_(std::move(catalogs)), usersOnLine_(std::move(usersOnLine)) {
  // With no counter given, the count comes from the users folder named in the settings; the lambda
  // is evaluated each time FormShow calls it, not here.
  if (!usersOnLine_) usersOnLine_ = [] { return ZUSERLOGGED(UserFiles::fromSettings()); };
  setWindowTitle(QStringLiteral("Parámetros"));
  resize(932, 600);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  oShiftPanel1 = new QWidget(this);
  oShiftPanel1->setObjectName(QStringLiteral("oShiftPanel1"));
  oShiftPanel1->setFixedWidth(200);
  oShiftPanel1->setStyleSheet(QStringLiteral("#oShiftPanel1 { background: #00008b; }"));
  auto* column = new QVBoxLayout(oShiftPanel1);
  auto* title = new QLabel(QStringLiteral("Configuración"), oShiftPanel1);
  QFont titleFont(QStringLiteral("MS Sans Serif"), 12, QFont::Bold);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: white;"));
  column->addWidget(title);
  buttons_ = new QVBoxLayout;
  buttons_->setSpacing(0);
  column->addLayout(buttons_);
  column->addStretch(1);
  obtnGrabar = new ui::TGlassBtn(QStringLiteral("Grabar"), oShiftPanel1);
  oBtnCancel = new ui::TGlassBtn(QStringLiteral("Cerrar"), oShiftPanel1);
  // Both start hidden; when shown and clicked they end the form with results 1 and 2.
  obtnGrabar->setVisible(false);
  oBtnCancel->setVisible(false);
  connect(obtnGrabar, &QPushButton::clicked, this, [this] { done(1); });
  connect(oBtnCancel, &QPushButton::clicked, this, [this] { done(2); });
  column->addWidget(obtnGrabar);
  column->addWidget(oBtnCancel);
  layout->addWidget(oShiftPanel1);

  oBvlMain = new QScrollArea(this);
  oBvlMain->setWidgetResizable(true);
  layout->addWidget(oBvlMain, 1);

  // The button builds a fresh company page on each click; since Launch drops a page matching the
  // shown one's class and object name, clicking it while the company page is up keeps the current
  // page.
  NewGlassButton(QStringLiteral("Empresa"), [this] { Launch(new TSysRegister(catalogs_)); });
  Launch(new TSysRegister(catalogs_));
}

zSysConfig::~zSysConfig() = default;

ui::TGlassBtn* zSysConfig::NewGlassButton(const QString& caption, std::function<void()> action) {
  auto* button = new ui::TGlassBtn(caption, oShiftPanel1);
  button->setFixedSize(123, 26);
  button->setFont(QFont(QStringLiteral("Arial Narrow"), 12));
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  buttons_->addWidget(button, 0, Qt::AlignLeft);
  aGlassButtons.push_back(button);
  return button;
}

// Launch owns the page it receives: it is either deleted at once or kept until another page
// replaces it. A null page changes nothing.
void zSysConfig::Launch(ui::ZForm* page) {
  if (!page) return;
  // Pages of one class drawn from different tables tell themselves apart by their object name.
  if (page_ && std::string(page_->metaObject()->className()) == page->metaObject()->className() &&
      page_->objectName() == page->objectName()) {
    delete page;
    return;
  }
  if (page_) {
    // Detaching first means the scroll area no longer holds the old page when it is closed and
    // deleted here.
    oBvlMain->takeWidget();
    page_->close();
    delete page_;
  }
  page_ = page;
  // The back pointer and the scroll area are set before FormInitialize runs, so the page is
  // already in place during its initialization.
  page_->oParent2 = this;
  oBvlMain->setWidget(page_);
  page_->FormInitialize();
  page_->show();
}

void zSysConfig::FormShow() {
  // The counter includes this user, so any value above 1 means someone else is connected; the
  // message only informs.
  if (usersOnLine_() > 1)
    foundation::ZMSGINFO(
        "Existen conexiones de usuario al Sistema,\r\nlos cambios realizados pueden no efectuarse.\r\nCierre "
        "la "
        "ventana y vuelva a intentar.",
        "Parámetros");
}

void zSysConfig::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Qt sends a show event on every show, including re-shows after hiding; shown_ limits the
  // warning to the first.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void zSysConfig::closeEvent(QCloseEvent* event) {
  logLine("Parámetros cierre");
  ui::TForm::closeEvent(event);
}

}  // namespace noravik::shell
