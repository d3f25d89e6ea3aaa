#pragma once

// The sales pages wired to the other folders' windows: the customer pick-list on the key's button
// and F3, the quick new customer on F5, the customer's data view ("Datos"), the student pick of an
// education line, the pick-list of lines invoiced before, the user's rights and the supervisor's
// authorisation to delete a line. The document folders cannot link the catalog windows, so the
// program sets these on every page it makes.
namespace noravik::app {

// Sets the hook every sales page runs when it is made. `registerProgramWindows` calls it.
void installSalesPageHooks();

}  // namespace noravik::app
