#pragma once

#include <QPixmap>

#include "platform/core/value.h"

namespace noravik::ui {

// The images of the data grids' icon columns (14 x 14), by their 1-based index:
//  1 active document, 2 cancelled document, 3 cancellation pending at the SAT,
//  4 ticked box, 5 empty box,
//  6 mail not sent, 7 mail sent, 8 no mail state,
//  9 blocked document, 10 clean document.
// Any other index gives a null pixmap.
enum GridImage : int {
  kImgStatusA = 1,
  kImgStatusC,
  kImgStatusS,
  kImgBoxChecked,
  kImgBoxUnchecked,
  kImgMailNotSent,
  kImgMailSent,
  kImgMailNone,
  kImgDocBlocked,
  kImgDocClean,
};
QPixmap gridImage(int index);

// The status image of a document register: the position of the status letter in "ACS" (1 active,
// 2 cancelled, 3 pending at the SAT), 1 for any other value.
int DOCPOSSTATUS(const core::Value& status);
// The mail-state image: 7 when mailed, 6 when not, 8 when the value is no logical.
int DOCPOSMAIL(const core::Value& mailed);

}  // namespace noravik::ui
