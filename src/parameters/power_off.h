#pragma once

#include <memory>
#include <string>

namespace noravik::parameters {

// Turning the computer off after a backup: the user first sees a countdown that can be cancelled,
// then the session manager is asked to power off (other programs may still object; nothing is
// forced).
class PowerOff {
 public:
  virtual ~PowerOff() = default;
  // The countdown; false when the user cancelled it.
  virtual bool countdown(int seconds) = 0;
  // Asks for the power-off; the text of the refusal, or empty when it was accepted.
  virtual std::string powerOff() = 0;
};

// The desktop's: a countdown box and logind's PowerOff over the system bus.
std::shared_ptr<PowerOff> desktopPowerOff();

}  // namespace noravik::parameters
