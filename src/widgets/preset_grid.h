#pragma once
// The preset submenus' item grid: 60 items in three columns of 20.

#include <array>

class QAction;
class QWidget;

namespace qsr {

// Items per preset submenu.
constexpr int kPresetCount = 60;

// Shows a preset submenu's items as three columns of 20, drawn like ordinary
// menu items (tick, lock image, caption). Clicking an item triggers its action
// and closes the menus.
QWidget* MakePresetGrid(const std::array<QAction*, kPresetCount>& items, QWidget* parent);

}  // namespace qsr
