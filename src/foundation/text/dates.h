#pragma once

#include <string>
#include <string_view>

#include "platform/core/date.h"

// Dates as text: the pattern formatter, Spanish month and weekday names, and date arithmetic.
namespace noravik::foundation {

inline constexpr std::string_view kDefaultDatePattern = "dd de mmmmmmmmmm de yyyy";

// The date written by a pattern. Tokens, looked for in this order (case-sensitive): "dd" the day
// zero-filled to its run, "DDD" the weekday name cut to its run, "mm" the month name cut to its run,
// "MM" the month number in two digits, "yy" the year (two digits for a run of at most two letters,
// else four). Each token's first occurrence is widened to the whole run of its letter and every
// occurrence of that run is replaced. `pad` fills a value shorter than its run with blanks.
// The empty date gives eight blanks. 13/12/2026 with "dd-mmm-yyyy" gives "13-Dic-2026".
std::string ZDTOSTR(const core::Date& date, std::string_view pattern = kDefaultDatePattern, bool pad = false,
                    bool numericMonth = false);
// The same for a date written as eight digits yyyymmdd (tokens "dd", "mm", "yy");
// `numericMonth` writes the month's digits instead of its name.
std::string ZDTOSTR(std::string_view yyyymmdd, std::string_view pattern = kDefaultDatePattern,
                    bool pad = false, bool numericMonth = false);

// "Enero" ... "Diciembre"; ten blanks for month 0 or a number that is no month.
std::string ZSTRMONTH(int month);
std::string ZSTRMONTH(const core::Date& date);
std::string ZSTRMONTH(const core::Timestamp& stamp);
std::string ZSTRMONTH(std::string_view monthNumber);
// "Domingo" ... "Sabado"; an empty text for the empty date.
std::string ZSTRDOW(const core::Date& date);

// The month as two characters (" 5", or "05" with `zero`); one blank for the empty date.
std::string ZCMONTH(const core::Date& date, bool zero = false);
// The month as two digits; two blanks for the empty date.
std::string ZNMONTH(const core::Date& date);
int ZNYEAR(const core::Date& date, bool twoDigits = false);
// "2026", or "26" with `twoDigits`.
std::string ZCYEAR(const core::Date& date, bool twoDigits = false);
// Year and month as six digits (default today).
std::string ZSTRYMONTH(const core::Date& date = core::Date::today());
// The day number as text ("5").
std::string ZNTOCDAY(const core::Date& date);
// "yyyy-mm-dd" (empty text for the empty date).
std::string ZDTOCH(const core::Date& date);
std::string YMD(const core::Date& date);
// The date of a text that begins "yyyy-mm-dd"; the empty date when it does not.
core::Date ZDT2D(std::string_view text);
core::Date LASTDAY(const core::Date& date = core::Date::today());
int ZDAYSOFMONTH(const core::Date& date = core::Date::today());

// Whole years from d1 to d2: the days divided by 365.25, truncated.
int ZNELAPYEARS(const core::Date& d1, const core::Date& d2);
std::string ZCELAPYEARS(const core::Date& d1, const core::Date& d2);
// Calendar weeks (Monday to Sunday) touched from d1 to d2: Saturday to Monday touches two.
int ZNELAPWEEKS(const core::Date& d1, const core::Date& d2);
std::string ZCELAPWEEKS(const core::Date& d1, const core::Date& d2);

}  // namespace noravik::foundation
