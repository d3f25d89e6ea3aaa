/*
 * Sends bytes to a CUPS queue as one raw job. An empty queue name falls back to the server's
 * default. The job is created with the raw option, opened as its only document, written and
 * closed, and a failing step becomes a Spanish message naming the queue and ending with CUPS's
 * last error.
 */
#include "platform/print/raw_job.h"

#include <cups/cups.h>

namespace noravik::print {

bool sendRawJob(std::string_view printer, std::string_view title, std::string_view bytes,
                std::string* error) {
  std::string queue(printer);
  if (queue.empty()) {
    if (const char* fallback = cupsGetDefault()) queue = fallback;
  }
  auto fail = [&](const std::string& what) {
    if (error) *error = what + " (" + queue + "): " + cupsLastErrorString();
    return false;
  };
  if (queue.empty()) {
    if (error) *error = "No hay impresora predeterminada.";
    return false;
  }
  cups_option_t* options = nullptr;
  int count = cupsAddOption("raw", "true", 0, &options);
  const std::string jobTitle(title);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), jobTitle.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (job <= 0) return fail("No se pudo crear el trabajo de impresión");
  // The final 1 marks this document as the job's last one.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, jobTitle.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE)
    return fail("La impresora no aceptó el trabajo");
  if (!bytes.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    // The document is still closed before the write error is reported, and its own status is not
    // checked.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
    return fail("No se pudo enviar el trabajo");
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) != IPP_STATUS_OK)
    return fail("La impresora no terminó el trabajo");
  return true;
}

}  // namespace noravik::print
