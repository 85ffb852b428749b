// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Style.h"

#include <QApplication>

#include "ui/windows/WindowStyle.h"

namespace ritmello::ui {

// Sets StyleBook's sheet on the whole application, so every window created afterwards inherits it.
void ApplyStyleSheet(QApplication& app) { app.setStyleSheet(StyleBook()); }

}  // namespace ritmello::ui
