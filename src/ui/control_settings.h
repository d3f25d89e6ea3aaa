#pragma once

#include <QColor>

namespace noravik::ui {

// Settings the controls follow, read from the settings store when a control is built.
// Texts typed in edits are upper case (the default-text setting is "Mayusculas").
bool upperCaseTexts();
// Decimals of the quantity picture that "@9" amount fields add (2 when the setting is missing).
int pictureDecimals();

// A Windows colour value (red in the low byte, blue in the high byte) as a colour.
inline QColor winColor(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace noravik::ui
