#include "ui/control_settings.h"

namespace noravik::ui {

namespace {
ControlSettings& current() {
  static ControlSettings settings;
  return settings;
}
}  // namespace

const ControlSettings& controlSettings() {
  return current();
}
void setControlSettings(const ControlSettings& settings) {
  current() = settings;
}

}  // namespace noravik::ui
