// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/AppGlobals.h"

namespace ritmello::ui {

bool ConfirmExit = false;
bool InitTimerDone = false;

}  // namespace ritmello::ui
