#pragma once

#include <QIcon>

namespace vycisti {

// Registers the resources the window carries (the styles, the icon).  The library is
// static, so nothing else would pull them in.
void initResources();

// The application icon, at every size it is drawn in.
QIcon applicationIcon();

} // namespace vycisti
