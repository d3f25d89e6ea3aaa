#pragma once

#include <QColor>

namespace noravik::ui {

// What the controls read from the program's settings. The shell fills it from the settings store at
// start-up and after each log-in; until then the defaults hold.
struct ControlSettings {
  bool upperCaseText = false;  // the default-text setting is "Mayusculas"
  int decimals = 2;            // the company's decimals, for amount pictures marked "@9"
  bool calculator = false;     // the calculator switch of amount fields
};
const ControlSettings& controlSettings();
void setControlSettings(const ControlSettings& settings);

// A Windows colour value (red in the low byte, blue in the high byte) as a colour.
inline QColor winColor(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace noravik::ui
