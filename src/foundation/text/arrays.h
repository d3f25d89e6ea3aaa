#pragma once

#include "platform/core/value.h"

// Array helpers over the program's dynamic arrays.
namespace noravik::foundation {

// The loose equality of list look-ups: a text equals an element that begins with it ("AB" finds
// "ABC"); other values compare by value.
bool looseEquals(const core::Value& element, const core::Value& x);

// Appends x unless it is empty or already there (loose equality); returns its 1-based position, or 0
// for an empty x.
int ZAAPPEND(core::Array& a, const core::Value& x);
// Removes element n (1-based, default the first); nothing when there is no element n.
void ZADEL(core::Array& a, int n = 1);
// Removes the first element exactly equal to x.
void ZADELETE(core::Array& a, const core::Value& x);
// Inserts x before position n (default 1); x alone when a is empty; nothing when n is past the end.
void ZAINSERT(core::Array& a, const core::Value& x, int n = 1);
// The largest element (numbers, dates or texts); 0 for an empty array. Throws core::Error when the
// elements cannot be compared.
core::Value ZAMAX(const core::Array& a);
// True when `a` is an array with an element exactly equal to x; `pos` receives its 1-based position
// (0 when absent).
bool ZIN(const core::Value& x, const core::Value& a, int* pos = nullptr);
bool ZIN(const core::Value& x, const core::Array& a, int* pos = nullptr);

}  // namespace noravik::foundation
