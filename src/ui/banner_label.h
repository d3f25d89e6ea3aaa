#pragma once

#include <QLabel>
#include <QString>

namespace noravik::ui {

// The title line a tool window shows inside itself: bold, four points larger than the window's text.
inline QLabel* bannerLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSize(font.pointSize() + 4);
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace noravik::ui
