#pragma once

#include <QBoxLayout>
#include <QPushButton>
#include <utility>

#include "ui/edits.h"

// Pieces the customer windows build alike.
namespace noravik::catalogs {

// An edit of at most `maxLength` characters; with `capitals`, typed text turns to capitals.
ui::TEdit* newEdit(QWidget* parent, int maxLength, bool capitals);
// The "&Grabar" and "&Cancelar" buttons at the right of a row added to `layout`.
std::pair<QPushButton*, QPushButton*> addSaveCancel(QBoxLayout* layout, QWidget* parent);

}  // namespace noravik::catalogs
