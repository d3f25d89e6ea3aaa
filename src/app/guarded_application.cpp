/*
 * Catches what escapes Qt's event delivery, reports it and lets the program go on. notify wraps
 * each dispatch. Anything thrown is handed to reportUncaught with the receiver's class name;
 * reportUncaught turns it into text, logs it and shows it in a stop box.
 */
#include "app/guarded_application.h"

#include <QEvent>
#include <QObject>

#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"

namespace noravik::app {

namespace {

// Rethrowing recovers the error's type: a core::Error gives its description, a standard exception
// its what(), and anything else a fixed text.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const core::Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Error desconocido";
  }
}

}  // namespace

std::string reportUncaught(const std::exception_ptr& error, const std::string& where) {
  // While a box is open, an error reported again, for example from events dispatched during that
  // box, is only logged.
  static bool reporting = false;
  const std::string text = describe(error);
  foundation::LOGDEBUG("Error no atendido (" + where + "): " + text);
  if (reporting) return text;
  reporting = true;
  try {
    foundation::ZMSGSTOP("Ocurrió un error que la ventana no atendió:\r\n" + text +
                             "\r\n\r\nEl programa sigue; si se repite, anote lo que hacía y avise a soporte.",
                         "Error");
  } catch (...) {
    // A box that fails is logged, so reporting itself never throws.
    foundation::LOGDEBUG("No se pudo mostrar el aviso del error.");
  }
  reporting = false;
  return text;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const std::string where = receiver ? receiver->metaObject()->className() : std::string("?");
    reportUncaught(std::current_exception(), where);
    // False tells Qt that the event was not handled.
    return false;
  }
}

}  // namespace noravik::app
