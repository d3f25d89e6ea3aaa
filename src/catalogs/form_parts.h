#pragma once

#include <QBoxLayout>
#include <QPushButton>
#include <string>
#include <utility>

#include "ui/edits.h"
#include "ui/lists.h"

// Pieces the customer windows build alike.
namespace noravik::catalogs {

// An edit of at most `maxLength` characters; with `capitals`, typed text turns to capitals.
ui::TEdit* newEdit(QWidget* parent, int maxLength, bool capitals);
// The "&Grabar" and "&Cancelar" buttons at the right of a row added to `layout`.
std::pair<QPushButton*, QPushButton*> addSaveCancel(QBoxLayout* layout, QWidget* parent);

// The fiscal regimes of an RFC of 12 characters (legal persons) or 13 (natural persons), after a blank
// entry, each item its key and description ("601 - General de Ley Personas Morales") bound to the
// key; the key chosen before stays chosen, else the blank entry. Any other RFC, or a catalog that
// cannot be read, leaves the list as it was: false.
bool loadRegimenes(ui::TComboBox& combo, const std::string& rfc);
// The CFDI uses allowed to that RFC and regime (under CFDI 4.0; the RFC's under older versions), each
// item its key and description bound to the key; the use chosen before stays chosen.
void loadUsosCFDI(ui::TComboBox& combo, const std::string& rfc, const std::string& regimen);

}  // namespace noravik::catalogs
