#include "ui/main/AppGlobals.h"

namespace ritmello::ui {

bool ConfirmExit = false;
bool InitTimerDone = false;

}  // namespace ritmello::ui
