// The hooks the Qt window-system module exports for tests only. A test finds them with
// dlsym in the module it opened (or in the process, when the module is preloaded);
// programs never use them.
#pragma once

#include "../../platform/gui.h"

// "tovix_gui_qt_on_box": `hook(context)` is called each time a box is about to wait for
// the user, after the application object exists, so a test can post the answer (a null
// hook removes it).
using GuiQtOnBox = void (*)(void (*hook)(void* context), void* context);
inline constexpr char kGuiQtOnBoxName[] = "tovix_gui_qt_on_box";

// "tovix_gui_qt_on_dialog": `hook(context, dialog)` is called each time a dialog is about
// to wait for the user (after its initialisation), so a test can act on it from the event
// loop (a null hook removes it).
using GuiQtOnDialog = void (*)(void (*hook)(void* context, GuiHandle dialog), void* context);
inline constexpr char kGuiQtOnDialogName[] = "tovix_gui_qt_on_dialog";

// "tovix_gui_qt_widget": the QWidget behind a window handle (a dialog or a control), or
// null.
using GuiQtWidget = void* (*)(GuiHandle window);
inline constexpr char kGuiQtWidgetName[] = "tovix_gui_qt_widget";
