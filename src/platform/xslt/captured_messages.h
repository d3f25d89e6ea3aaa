#pragma once

#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <string>

// Shared by the sources of this folder only.
namespace noravik::xslt {

inline void collect(void* ctx, const char* msg, ...) {
  if (!ctx) return;
  char buf[1024];
  va_list args;
  va_start(args, msg);
  vsnprintf(buf, sizeof buf, msg, args);
  va_end(args);
  static_cast<std::string*>(ctx)->append(buf);
}

// Routes the processor's messages to a text for the lifetime of the object, then puts back
// whatever handlers were there before.
class CapturedMessages {
 public:
  explicit CapturedMessages(std::string& sink)
      : xsltFunc_(xsltGenericError),
        xsltCtx_(xsltGenericErrorContext),
        xmlFunc_(xmlGenericError),
        xmlCtx_(xmlGenericErrorContext) {
    xsltSetGenericErrorFunc(&sink, collect);
    xmlSetGenericErrorFunc(&sink, collect);
  }
  ~CapturedMessages() {
    xsltSetGenericErrorFunc(xsltCtx_, xsltFunc_);
    xmlSetGenericErrorFunc(xmlCtx_, xmlFunc_);
  }

 private:
  xmlGenericErrorFunc xsltFunc_;
  void* xsltCtx_;
  xmlGenericErrorFunc xmlFunc_;
  void* xmlCtx_;
};

}  // namespace noravik::xslt
