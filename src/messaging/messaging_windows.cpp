/*
 * Registers the mail server settings window under "zBlatConfig" as a modal window that needs
 * ui::kRightMailServer, and installs mailFromPreview as the print preview's mail handler. The
 * handler renders the preview to a temporary PDF and opens a ZeCorreo window owned by the preview,
 * loaded with the printer's recipients and attachments plus that PDF; any std::exception is shown
 * in a stop box.
 */
#include "messaging/messaging_windows.h"

#include "foundation/boxes/message_box.h"
#include "messaging/blat_config.h"
#include "messaging/correo_window.h"
#include "platform/core/temporary_file.h"
#include "ui/print_preview.h"
#include "ui/rights.h"
#include "ui/window_registry.h"

namespace noravik::messaging {

namespace {

// The preview's pages go out as a PDF of the user's private temporary folder, removed afterwards.
void mailFromPreview(ui::PrintPreviewWindow& preview) {
  try {
    const core::TemporaryFile pdf("documento_", ".pdf");
    // Returns quietly when the PDF can't be written or the mail window can't initialize; no window
    // opens in either case.
    if (!preview.GenPDF(QString::fromStdString(pdf.path().string()))) return;
    ZeCorreo window(&preview);
    if (!window.Initialize()) return;
    window.setRecipients(preview.printer().aSendTo);
    for (const auto& f : preview.printer().aAttached) window.addAttachment(f);
    // The generated PDF is added after the printer's own attachments, so it comes last in the
    // list.
    window.addAttachment(pdf.path());
    window.Activate();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what());
  }
}

}  // namespace

void registerMessagingWindows(ui::WindowRegistry& registry) {
  registry.Register({"zBlatConfig",
                     [](QWidget* parent) -> QWidget* { return new zBlatConfig(parent); },
                     ui::WindowKind::Modal,
                     ui::kRightMailServer,
                     {}});
  // Only this one function pointer is handed over; the preview calls it for its mail action.
  ui::PrintPreviewWindow::setMailHandler(&mailFromPreview);
}

}  // namespace noravik::messaging
