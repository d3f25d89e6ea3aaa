/*
 * Provides the desktop version of PowerOff. A modal progress box counts down once a second, and
 * only a countdown that reaches zero without Cancel lets the caller go on to ask logind, over the
 * system bus, to power off. Any D-Bus failure is returned as text rather than thrown.
 */
#include "parameters/power_off.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QProgressDialog>
#include <QTimer>

namespace noravik::parameters {

namespace {

class LogindPowerOff : public PowerOff {
 public:
  bool countdown(int seconds) override {
    QProgressDialog box(QStringLiteral("El equipo se apagará al terminar la cuenta."),
                        QStringLiteral("&Cancelar"), 0, seconds);
    box.setWindowTitle(QStringLiteral("Respaldo de Datos"));
    box.setMinimumDuration(0);
    box.setValue(0);
    QTimer timer;
    int left = seconds;
    // Each tick lowers the count and moves the bar, so for 30 seconds the bar reaches its maximum
    // on the thirtieth tick, which ends exec.
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
      --left;
      box.setValue(seconds - left);
      box.setLabelText(QStringLiteral("El equipo se apagará en %1 segundos.").arg(left));
    });
    timer.start(1000);
    box.exec();
    // Closing the box any other way before zero leaves `left` above 0, so it also counts as
    // cancelled.
    return !box.wasCanceled() && left <= 0;
  }

  std::string powerOff() override {
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!logind.isValid()) return "No se pudo solicitar el apagado del equipo.";
    // The true argument is logind's interactive flag, letting the request ask for authorization
    // when policy wants it.
    const QDBusMessage reply = logind.call(QStringLiteral("PowerOff"), true);
    if (reply.type() == QDBusMessage::ErrorMessage)
      return "No se pudo apagar el equipo: " + reply.errorMessage().toStdString();
    return {};
  }
};

}  // namespace

std::shared_ptr<PowerOff> desktopPowerOff() {
  return std::make_shared<LogindPowerOff>();
}

}  // namespace noravik::parameters
