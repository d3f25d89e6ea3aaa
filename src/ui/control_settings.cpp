/*
 * Reads two control settings from the settings store: whether texts are upper case, and the
 * picture decimals.
 */
#include "ui/control_settings.h"

#include <string>

#include "foundation/settings/appdata.h"

namespace noravik::ui {

bool upperCaseTexts() {
  return foundation::appdataGet<std::string>("DEFAULT_Texto", "") == "Mayusculas";
}

int pictureDecimals() {
  return foundation::appdataNumber("CONFIG_Decimales", core::Decimal(2)).toInt();
}

}  // namespace noravik::ui
