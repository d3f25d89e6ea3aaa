#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/value.h"

namespace noravik::foundation {

inline constexpr const char* kMsgTitle = "¡ATENCIÓN!";

// Colour schemes of the option box: 1 information and questions, 2 warning, 3 stop.
struct MsgColours {
  QColor text;
  QColor top;     // banner gradient, top
  QColor bottom;  // banner gradient, bottom
};
MsgColours msgColours(int scheme);

// Fonts of the boxes.
QFont msgTextFont();         // Arial 12
QFont msgButtonFont();       // Arial 18, weight 500
QFont msgInputFont();        // Arial Narrow 12
QFont msgInputButtonFont();  // Arial Narrow 18

// Geometry of an option box, worked out from its texts and fonts.
struct MsgOptionsGeometry {
  int width = 0;        // F
  int height = 0;       // H
  int textHeight = 0;   // T
  int buttonWidth = 0;  // B
  int buttonsLeft = 0;  // first button's left
  int buttonsTop = 0;
  int textWidth = 0;
  std::vector<std::string> lines;  // the text wrapped at 79 characters
};
MsgOptionsGeometry msgOptionsGeometry(const std::vector<std::string>& options, const std::string& text,
                                      const std::string& title, bool withImage, QSize screen);

// The option box: one button per option, an optional countdown that picks the default option. Answers
// the chosen option (1-based), 0 when the box was closed without one.
int MSGOPTIONS(const std::vector<std::string>& options,
               const std::string& text = "Seleccione una opción......", const std::string& title = kMsgTitle,
               const std::string& image = {}, int nDefault = 1, int nSeconds = 0, int nScheme = 1);
// The same box with one drop-down list of the options; answers the list's index, 0 when cancelled.
int MSGOPTIONSLIST(const std::vector<std::string>& options,
                   const std::string& text = "Seleccione una opción......",
                   const std::string& title = kMsgTitle, const std::string& image = {}, int nDefault = 1,
                   int nSeconds = 0, int nScheme = 1);

void ZMSGINFO(const std::string& text, const std::string& title = kMsgTitle, int nSeconds = 0);
void ZMSGSTOP(const std::string& text, const std::string& title = kMsgTitle, int nSeconds = 0);
void ZMSGWARNING(const std::string& text, const std::string& title = kMsgTitle);
// True when "&Sí" was chosen; nDefault 2 preselects "&No".
bool ZMSGYESNO(const std::string& text, const std::string& title = kMsgTitle, int nDefault = 1);

// The value input box. The editor follows the value's type (text, number, date, logical) or, with
// items, is a list; any other type only shows "No se puede editar un valor de tipo X".
struct MsgEditOptions {
  std::string title = kMsgTitle;
  std::string prompt = "Introduzca un valor";
  std::string image;
  bool password = false;  // masks a text; with items, the answer is the item's index
  bool onlyOk = false;
  std::string picture = "@E 999,999.99";
  std::vector<std::string> items;
  std::function<bool(const core::Value&)> valid;  // run when a number is left
};
// True when confirmed; `value` then holds the new value.
bool MSGEDIT(core::Value& value, const MsgEditOptions& options = {});
// True when both limits are nil or x lies within them; otherwise tells which limit was passed.
bool MSGEDITVALID(const core::Value& x, const core::Value& min = {}, const core::Value& max = {});

struct MsgDateOptions {
  std::string banner = "Límites de fechas";
  std::string title = "Introduzca fechas";
  std::string fromLabel = "DESDE:";
  std::string toLabel = "HASTA:";
  std::string image;
  bool panel = false;  // only "Aceptar"
};
// The date-range box; true when accepted (the dates then hold the entries).
bool MSGDATE(core::Date& from, core::Date& to, const MsgDateOptions& options = {});

struct MsgArrayOptions {
  std::vector<std::string> headers;
  std::string banner;
  std::string title = "Listado del contenido de la tabla";
  bool cancel = false;
  bool filter = false;
  bool noIndex = false;
};
// The list box over rows in memory; answers the chosen row's position in `data` (1-based), 0 when none.
int MSGARRAY(const core::Value& data, const MsgArrayOptions& options = {});

// Routes the messages, warnings and questions of the window-less layers (showSystemMessage,
// showSystemWarning, askSystemQuestion) to the stop, warning and yes/no boxes. Called once the
// application object exists; what comes from another thread is shown on the GUI thread.
void installMessageBoxHook();

}  // namespace noravik::foundation
