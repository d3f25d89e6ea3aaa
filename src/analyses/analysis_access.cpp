/*
 * Lets a supervisor or a holder of the right in; otherwise asks the Autoriza callback, when given.
 */
#include "analyses/analysis_access.h"

#include "ui/user_rights.h"

namespace noravik::analyses {

bool accesoVentana(int right, const Autoriza& autoriza) {
  if (ui::currentUserIsSupervisor() || ui::rightGranted(right)) return true;
  return autoriza && autoriza(kAuthorisationToEnter, "Autorización para Ingresar");
}

}  // namespace noravik::analyses
