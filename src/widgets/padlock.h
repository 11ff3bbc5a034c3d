#pragma once
// The padlock that marks locked presets, in the preset menus and on the
// Display page.

#include <QIcon>

namespace qsr {

QIcon PadlockIcon();

}  // namespace qsr
