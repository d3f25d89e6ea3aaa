#pragma once

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::messaging {

// Registers "zBlatConfig" (the mail settings, right 120) and gives the print preview its mail
// button: the shown pages as a PDF, with the document's files and recipients, in "Envío de Correo".
void registerMessagingWindows(ui::WindowRegistry& registry);

}  // namespace noravik::messaging
