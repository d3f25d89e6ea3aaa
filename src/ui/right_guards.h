#pragma once

#include <map>
#include <vector>

namespace noravik::ui {

// The rights that govern each right: the menus and nodes above every place the users window shows it.
// Taking one of them away takes the right away wherever it is asked (rightGranted answers no).
// Replaces the earlier table; an empty table governs nothing.
void setRightGuards(std::map<int, std::vector<int>> guards);
// The first right `right` needs that the user lacks: itself, or one of its governing rights; 0 when
// every one is held. With no rights installed, `right` itself.
int missingRight(int right);

}  // namespace noravik::ui
