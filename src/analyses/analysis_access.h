#pragma once

#include <functional>
#include <string>

namespace noravik::analyses {

// Asks a supervisor for an on-the-spot authorisation: true when one was given for `right`.
using Autoriza = std::function<bool(int right, const std::string& title)>;

inline constexpr int kRightSalesAnalyses = 119;        // sales analyses, general and profit cuts
inline constexpr int kRightReceivablesAnalyses = 121;  // receivable analyses and the global cut
inline constexpr int kAuthorisationToEnter = 221;      // a supervisor lets a user in on the spot

// A window of the cuts and analyses opens for a supervisor, a user holding `right`, or with a
// supervisor's authorisation asked for now ("Autorización para Ingresar"); otherwise it does not open.
bool accesoVentana(int right, const Autoriza& autoriza);

}  // namespace noravik::analyses
