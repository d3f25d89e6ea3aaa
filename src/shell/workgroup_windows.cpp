/*
 * Runs the timed workgroup tools of a session and builds the workgroup windows. The three timed
 * tools share WorkgroupTimer: Enable opens the tool's table and starts its QTimer, and each
 * timeout calls TaskCheck. TaskCheck stops the timer while the subclass's check runs, then
 * restarts it only if it had been running and the table is still open. WorkgroupTools::start
 * creates each tool whose settings switch is on, pauseTimers disables and re-enables them, and the
 * destructor calls Free on each one created. The dialogs report through done: 1 to send or save, 2
 * to cancel or close, 3 to delete.
 */
#include "shell/workgroup_windows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "ui/button_row.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"

namespace noravik::shell {
namespace {

// Intervals are in milliseconds: 200 seconds for messages and agenda, 10 seconds for presence, 2
// seconds for the users grid.
constexpr int kMessengerInterval = 200000;
constexpr int kPresenceInterval = 10000;
constexpr int kAgendaInterval = 200000;
constexpr int kUsersRefresh = 2000;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Runs `work`, noting a failure in the debug log instead of letting it reach the event loop.
template <class F>
void quietly(const char* what, F&& work) {
  // Only std::exception and its subclasses are caught here; anything else still propagates.
  try {
    work();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string(what) + ": " + e.what());
  }
}

// A click on a label runs a function.
class ClickFilter : public QObject {
 public:
  // The filter object has no parent, so whoever holds the ClickFilter keeps it alive; destroying
  // it takes it off the watched object.
  ClickFilter(QObject* watched, std::function<void()> run) : run_(std::move(run)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Any mouse button's release runs the function, and the event is then passed on unchanged, so
    // the label still gets it.
    if (event->type() == QEvent::MouseButtonRelease) run_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> run_;
};

}  // namespace

// ---- timed tools ----

WorkgroupTimer::WorkgroupTimer(QObject* parent, int intervalMs)
    : QObject(parent), oTimerTask(new QTimer(this)) {
  oTimerTask->setInterval(intervalMs);
  // `this` as the connection's context drops the connection when the tool is destroyed.
  connect(oTimerTask, &QTimer::timeout, this, [this] { TaskCheck(); });
}

void WorkgroupTimer::Activate() {
  Enable();
}

void WorkgroupTimer::Enable() {
  // A table that cannot be opened leaves the tool idle; the next Enable tries again.
  quietly("Herramientas de grupo", [this] {
    // If open throws, start is skipped, so no timer ever runs against a table that failed to open.
    tool().open();
    oTimerTask->start();
  });
}

void WorkgroupTimer::Disable() {
  oTimerTask->stop();
  tool().close();
}

void WorkgroupTimer::TaskCheck() {
  // A tool whose table is closed (after Disable or Free, or a failed open) does nothing, even when
  // called directly.
  if (!tool().table()) return;
  // The timer waits while the check runs (a message window may stay open for long).
  const bool running = oTimerTask->isActive();
  oTimerTask->stop();
  quietly("Herramientas de grupo", [this] { check(); });
  // If something run during the check closed the table, the timer stays off; a call made while the
  // timer was stopped leaves it stopped.
  if (running && tool().table()) oTimerTask->start();
}

// Virtual so a tool can write a last record before the timer stops and the table closes.
void WorkgroupTimer::Free() {
  oTimerTask->stop();
  tool().close();
}

zMessenger::zMessenger(QObject* parent, WorkgroupStation station)
    : WorkgroupTimer(parent, kMessengerInterval), messenger(std::move(station)) {}

void zMessenger::check() {
  // Each waiting message goes to onMessage when one is set; otherwise it opens a zMessage
  // prefilled with a "De sender (date time):" header, a CRLF and the text.
  for (const UserMessage& m : messenger.receive()) {
    if (onMessage) {
      onMessage(m);
      continue;
    }
    zMessage window(messenger, "De " + m.from + " (" + m.date.toString() + " " + m.time + "):\r\n" + m.text);
    // The constructor has already shown "No se Encontraron Usuarios" when there is nobody to send
    // to, so the window is then skipped.
    if (window.hasUsers()) window.Activate();
  }
}

ZLicencedUsers::ZLicencedUsers(QObject* parent, WorkgroupStation station)
    : WorkgroupTimer(parent, kPresenceInterval), presence(std::move(station)) {}

void ZLicencedUsers::check() {
  presence.beat(true);
}

void ZLicencedUsers::Free() {
  // The leaving beat is written before the base class closes the table, and only while the table
  // is open; its failure is only logged.
  if (presence.table()) quietly("Presencia", [this] { presence.beat(false); });
  WorkgroupTimer::Free();
}

ZCalendarCheck::ZCalendarCheck(QMainWindow* main, WorkgroupStation station)
    : WorkgroupTimer(main, kAgendaInterval), agenda(std::move(station)) {
  // The band is parented to the main window, so it stays with the window even though start
  // reparents the tool itself.
  auto* band = new QToolBar(QStringLiteral("Agenda de Tareas"), main);
  band->setMovable(false);
  oLabelBand = new QLabel(QStringLiteral("Agenda de Tareas"), band);
  oLabelBand->setStyleSheet(
      QStringLiteral("color: white; background-color: grey; font: bold 12pt \"Times New Roman\";"));
  band->addWidget(oLabelBand);
  // The break puts the band on its own toolbar row.
  main->addToolBarBreak();
  main->addToolBar(band);
}

void ZCalendarCheck::check() {
  // The label shows whatever text the agenda's check returns for the current time.
  oLabelBand->setText(qs(agenda.check(core::Clock::current().now())));
}

// ---- message window ----

zMessage::zMessage(Messenger& messenger, const std::string& text, QWidget* parent)
    : ui::TForm(parent), messenger_(messenger) {
  setWindowTitle(QStringLiteral("Message"));
  resize(450, 353);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Enviar a:"), this));
  oUsers = new QListWidget(this);
  // Every recipient starts unticked, so nothing is sent until the user ticks someone.
  for (const std::string& name : messenger.recipients()) {
    auto* item = new QListWidgetItem(qs(name), oUsers);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(oUsers);
  layout->addWidget(new QLabel(QStringLiteral("Mensaje:"), this));
  oMemo = new QPlainTextEdit(qs(text), this);
  layout->addWidget(oMemo, 1);
  oBtnEnviar = new QPushButton(QStringLiteral("&Enviar"), this);
  oBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  layout->addLayout(ui::buttonsAtRight({oBtnEnviar, oBtnCancelar}));
  // "&Enviar" is enabled only while the text has something besides whitespace; it is set once here
  // and again on each edit.
  oBtnEnviar->setEnabled(!oMemo->toPlainText().trimmed().isEmpty());
  connect(oMemo, &QPlainTextEdit::textChanged, this,
          [this] { oBtnEnviar->setEnabled(!oMemo->toPlainText().trimmed().isEmpty()); });
  connect(oBtnEnviar, &QPushButton::clicked, this, [this] { Enviar(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
  if (!hasUsers()) foundation::ZMSGINFO("No se Encontraron Usuarios");
}

void zMessage::Enviar() {
  std::vector<std::string> to;
  for (int i = 0; i < oUsers->count(); ++i)
    if (oUsers->item(i)->checkState() == Qt::Checked) to.push_back(oUsers->item(i)->text().toStdString());
  // With nobody ticked, the window stays open with its text.
  if (to.empty()) {
    foundation::ZMSGSTOP("Elija a quién enviar el mensaje.", "Message");
    return;
  }
  // A failed send shows its description and keeps the window open; done(1) is reached only after a
  // successful send.
  try {
    messenger_.send(to, oMemo->toPlainText().toStdString());
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), "Message");
    return;
  }
  done(1);
}

// ---- notices ----

TNuevoAviso::TNuevoAviso(const std::string& author, QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Mensaje"));
  resize(300, 250);
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("Nuevo Mensaje"), this);
  banner->setStyleSheet(QStringLiteral("font: bold 14pt;"));
  layout->addWidget(banner);
  layout->addWidget(new QLabel(QStringLiteral("Texto del Mensaje"), this));
  oTexto = new QPlainTextEdit(this);
  // Truncating fires textChanged again, but that second time the text is at most 250 characters,
  // so it stops.
  connect(oTexto, &QPlainTextEdit::textChanged, this, [this] {
    // At most 250 characters, as the table keeps them.
    const QString t = oTexto->toPlainText();
    if (t.size() > 250) oTexto->setPlainText(t.left(250));
  });
  layout->addWidget(oTexto, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Autor:"), this));
  oAutor = new QLineEdit(qs(author), this);
  oAutor->setMaxLength(30);
  row->addWidget(oAutor, 1);
  row->addWidget(new QLabel(QStringLiteral("Días de Validéz:"), this));
  // Validity defaults to 10 days; an emptied field reaches post as 0 through toInt.
  oDias = new QLineEdit(QStringLiteral("10"), this);
  oDias->setMaxLength(2);
  oDias->setValidator(new QIntValidator(0, 99, oDias));
  row->addWidget(oDias);
  layout->addLayout(row);
  auto* save = new QPushButton(QStringLiteral("&Grabar"), this);
  save->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
  layout->addLayout(ui::buttonsAtRight({save, cancel}));
  // "&Grabar" closes with 1, the only result NEWMSG2ALL posts on.
  connect(save, &QPushButton::clicked, this, [this] { done(1); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

TAviso::TAviso(const Notice& notice, bool supervisor, QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Mensaje"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  resize(434, 276);
  setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 160);"));
  auto* layout = new QVBoxLayout(this);
  auto* from = new QLabel(qs("Mensaje de " + notice.author), this);
  from->setStyleSheet(QStringLiteral("font: 14pt \"Times New Roman\";"));
  layout->addWidget(from);
  layout->addWidget(new QLabel(qs("De Fecha: " + notice.date.toString() + "  " + notice.time), this));
  auto* text = new QLabel(qs(notice.text), this);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font: 12pt \"Times New Roman\";"));
  layout->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // Only a supervisor gets "&Eliminar", and only its result 3 makes MSG2ALLREAD dismiss the
  // notice.
  if (supervisor) {
    oBtnEliminar = new QPushButton(QStringLiteral("&Eliminar"), this);
    buttons->addWidget(oBtnEliminar);
    connect(oBtnEliminar, &QPushButton::clicked, this, [this] { done(3); });
  }
  oBtnCerrar = new QPushButton(QStringLiteral("X"), this);
  buttons->addWidget(oBtnCerrar);
  // Closing with 2 leaves the notice pending, so it shows again on a later read.
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { done(2); });
  layout->addLayout(buttons);
}

void NEWMSG2ALL(const WorkgroupStation& station, QWidget* parent) {
  // Non-supervisors get no window and no message.
  if (!station.supervisor) return;
  TNuevoAviso dialog(station.user, parent);
  if (dialog.Activate() != 1) return;
  try {
    Notices(station).post(dialog.oTexto->toPlainText().toStdString(), dialog.oAutor->text().toStdString(),
                          dialog.oDias->text().toInt());
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), "Mensaje");
  }
}

void MSG2ALLREAD(const WorkgroupStation& station, QWidget* parent) {
  Notices notices(station);
  // The pending list is read once; each notice waits for its window to close before the next one
  // opens.
  for (const Notice& n : notices.pending()) {
    TAviso window(n, station.supervisor, parent);
    // A failed dismiss is only logged, so that notice stays pending.
    if (window.Activate() == 3) quietly("Mensajes", [&] { notices.dismiss(n.id); });
  }
}

// ---- users on line ----

ZUsersOnLine::ZUsersOnLine(UserFiles users, QWidget* parent) : ui::TForm(parent), users_(std::move(users)) {
  setWindowTitle(QStringLiteral("Usuarios Conectados"));
  resize(904, 480);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  oSwitch = new QPushButton(QStringLiteral("Solo Conectados"), this);
  oSwitch->setCheckable(true);
  // Checked at start to match lOnlyConnected's initial true.
  oSwitch->setChecked(true);
  auto* close = new QPushButton(QStringLiteral("&Cerrar"), this);
  top->addWidget(oSwitch);
  top->addStretch();
  top->addWidget(close);
  layout->addLayout(top);
  // Nine columns; Refresh always leaves the last one empty.
  oGrid = new QTableWidget(0, 9, this);
  oGrid->setHorizontalHeaderLabels({"Log", "Usuario", "PC Remota", "Fecha Ingreso", "Hora Ingreso", "Almacén",
                                    "Vendedor", "Cajero", "Más datos..."});
  oGrid->setColumnHidden(5, true);  // one warehouse
  oGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(oGrid, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Usuarios:"), this));
  oOnLine = new QLabel(QStringLiteral("00000"), this);
  oOffLine = new QLabel(QStringLiteral("00000"), this);
  bottom->addWidget(new QLabel(QStringLiteral("En línea"), this));
  bottom->addWidget(oOnLine);
  bottom->addWidget(new QLabel(QStringLiteral("Fuera"), this));
  bottom->addWidget(oOffLine);
  bottom->addStretch();
  layout->addLayout(bottom);
  oTimer = new QTimer(this);
  oTimer->setInterval(kUsersRefresh);
  connect(oTimer, &QTimer::timeout, this, [this] { Refresh(); });
  // Toggling refreshes at once instead of waiting for the next tick.
  connect(oSwitch, &QPushButton::toggled, this, [this](bool only) {
    lOnlyConnected = only;
    oSwitch->setText(only ? QStringLiteral("Solo Conectados") : QStringLiteral("Mostrar Todos"));
    Refresh();
  });
  connect(close, &QPushButton::clicked, this, [this] { done(2); });
  // The grid is filled once before the timer starts, so it is never shown empty.
  Refresh();
  oTimer->start();
}

void ZUsersOnLine::Refresh() {
  // Same stop-and-restore pattern as TaskCheck: a refresh never overlaps the timer, and a stopped
  // timer stays stopped.
  const bool running = oTimer->isActive();
  oTimer->stop();
  const auto all = usersOnLine(users_, false);
  int online = 0;
  // Pointers into `all`, valid only while `all` lives in this call.
  std::vector<const UserOnLine*> shown;
  for (const UserOnLine& u : all) {
    // Both counts cover every user, whatever the filter hides.
    online += u.online ? 1 : 0;
    if (u.online || !lOnlyConnected) shown.push_back(&u);
  }
  oGrid->setRowCount(static_cast<int>(shown.size()));
  for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
    const UserOnLine& u = *shown[static_cast<size_t>(r)];
    const std::string cells[] = {u.online ? "login" : "logout",
                                 u.user,
                                 u.workstation,
                                 u.date,
                                 u.time,
                                 u.warehouse,
                                 u.seller,
                                 u.cashier,
                                 ""};
    // setItem replaces any item already in the cell, and QTableWidget deletes the replaced one.
    for (int c = 0; c < 9; ++c) oGrid->setItem(r, c, new QTableWidgetItem(qs(cells[c])));
  }
  // Zero-padded to five digits: 7 on line out of 12 users shows "00007" and "00005".
  oOnLine->setText(QStringLiteral("%1").arg(online, 5, 10, QLatin1Char('0')));
  oOffLine->setText(QStringLiteral("%1").arg(static_cast<int>(all.size()) - online, 5, 10, QLatin1Char('0')));
  if (running) oTimer->start();
}

// ---- start-up ----

WorkgroupTools::WorkgroupTools(QMainWindow& main, WorkgroupStation station)
    : main_(main), station_(std::move(station)) {}

WorkgroupTools::~WorkgroupTools() {
  // Freeing writes the presence tool's leaving beat before the unique_ptrs destroy the tools.
  for (WorkgroupTimer* t : running()) t->Free();
}

bool WorkgroupTools::anySwitchOn() {
  for (const char* name : {"lCalendarEnabled", "lUserControlAccess", "lMessenger", "lMessages"})
    if (foundation::appdataGet<bool>(name, false)) return true;
  return false;
}

void WorkgroupTools::start(QLabel* userPanel) {
  using foundation::appdataGet;
  if (appdataGet<bool>("lCalendarEnabled", false)) {
    // The constructor needs the main window for its band, and that also makes main_ the tool's
    // parent.
    agenda_ = std::make_unique<ZCalendarCheck>(&main_, station_);
    agenda_->setParent(nullptr);  // owned here, freed before the window
    agenda_->Activate();
  }
  if (appdataGet<bool>("lUserControlAccess", false)) {
    presence_ = std::make_unique<ZLicencedUsers>(nullptr, station_);
    presence_->Activate();
    // The immediate check writes the first presence row at start instead of 10 seconds later.
    presence_->TaskCheck();
  }
  if (appdataGet<bool>("lMessenger", false)) {
    messenger_ = std::make_unique<zMessenger>(nullptr, station_);
    messenger_->Activate();
  }
  if (appdataGet<bool>("lMessages", false)) {
    if (userPanel)
      panelClick_ = std::make_unique<ClickFilter>(userPanel, [this] { NEWMSG2ALL(station_, &main_); });
    // Notices still pending are shown at start, one after another.
    MSG2ALLREAD(station_, &main_);
  }
}

std::vector<WorkgroupTimer*> WorkgroupTools::running() const {
  std::vector<WorkgroupTimer*> out;
  // Order agenda, presence, messenger; tools not created are skipped, and Free and pauseTimers
  // follow that order.
  for (WorkgroupTimer* t :
       {static_cast<WorkgroupTimer*>(agenda_.get()), static_cast<WorkgroupTimer*>(presence_.get()),
        static_cast<WorkgroupTimer*>(messenger_.get())})
    if (t) out.push_back(t);
  return out;
}

void WorkgroupTools::pauseTimers(bool pause) {
  for (WorkgroupTimer* t : running()) {
    // Disable closes each table; a tool whose table fails to reopen on Enable stays idle until the
    // next Enable.
    if (pause)
      t->Disable();
    else
      t->Enable();
  }
}

void registerWorkgroupWindows(ui::WindowRegistry& registry) {
  registry.Register({"ZUsersOnLine",
                     [](QWidget* parent) -> QWidget* {
                       // A non-supervisor gets the refusal box and no window, since the factory
                       // returns nullptr.
                       if (!ui::currentUserIsSupervisor()) {
                         foundation::ZMSGSTOP(ui::kWindowRefused);
                         return nullptr;
                       }
                       return new ZUsersOnLine(UserFiles::fromSettings(), parent);
                     },
                     ui::WindowKind::Modeless,
                     0,
                     {}});
}

}  // namespace noravik::shell
