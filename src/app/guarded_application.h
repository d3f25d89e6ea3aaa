#pragma once

#include <QApplication>
#include <exception>
#include <string>

// The program's application object: an error that no window caught on its way up (an event handler,
// a timer, a window closing while the program ends) is reported and the program goes on, instead of
// ending it with the error unexplained.
namespace noravik::app {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// What reaches the top: written to the debug log and shown in a stop box naming where it happened
// (a box shown while another report's box is open is only logged). Answers the text reported.
std::string reportUncaught(const std::exception_ptr& error, const std::string& where);

}  // namespace noravik::app
