#pragma once

#include <QLabel>

#include "ui/window_registry.h"

namespace noravik::cfdi_services {

// Registers the CFDI windows the main window and the parameters dialog open by name: "TRepMensualFE"
// (the monthly report), "TFactsCanceladas" (the cancelled invoices), "zPACConfig" (the CFDI and
// provider settings) and "TSysCertificado" (the certificate settings), both of the SAT folder DIR_SAT;
// and the main menu's web portals "SATPORTALES1" to "SATPORTALES10" and "SPEIPORTALES1".
void registerCfdiWindows(ui::WindowRegistry& registry);

// The bold title line at the top of the CFDI windows.
QLabel* bannerLabel(const QString& text, QWidget* parent);

}  // namespace noravik::cfdi_services
