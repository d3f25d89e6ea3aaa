// Built as C++17: the PDF library's headers do not build as C++20 with clang and this standard library.
#include "platform/print/pdf_finish.h"

// libqpdf 11 asks its users to say they use its smart pointers the new way.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace noravik::print::detail {

void finishPdf(const std::string& drawn, const std::string& finished, const PdfFinishing& finishing) {
  QPDF pdf;
  pdf.processFile(drawn.c_str());
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(finishing.producer));
  info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(finishing.title));
  QPDFWriter writer(pdf, finished.c_str());
  writer.setStreamDataMode(qpdf_s_compress);
  // The streams the drawing compressed already are copied as they are, not inflated and deflated
  // again; only those left uncompressed are compressed.
  writer.setDecodeLevel(qpdf_dl_none);
  if (!finishing.ownerPassword.empty()) {
    writer.setR6EncryptionParameters("", finishing.ownerPassword.c_str(), true, finishing.allowCopy,
                                     finishing.allowEdit, finishing.allowEdit, finishing.allowEdit,
                                     finishing.allowEdit,
                                     finishing.allowPrint ? qpdf_r3p_full : qpdf_r3p_none, true);
  }
  writer.write();
}

}  // namespace noravik::print::detail
