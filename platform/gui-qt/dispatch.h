// The bridge between toolkit events and window messages: a message goes through the window's
// current procedure, with the toolkit event it stands for (if any) at hand for the
// control's own handling.
#pragma once

#include "../guibackend.h"

#include <QEvent>

#include <cstdint>

// Packs two 16-bit halves into one message parameter, `low` in the low half.
std::uintptr_t Pack(std::int32_t low, std::int32_t high);

// Sends a message through the window's current procedure while the toolkit event `event`
// (or none) is the one it stands for. A paint left open by the procedure is ended here,
// since Qt allows painting a widget only within its paint event.
std::uintptr_t Dispatch(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                        std::uintptr_t mp2, QEvent* event);

// Tells the dialog of `control` that the control has `code` to say (kGuiMsgControl).
void Notify(GuiHandle control, std::uint16_t code);

// The message entry of the backend table: a message sent with no toolkit event behind it.
GuiBackendFunction<&GuiBackend::sendMessage> QtSendMessage;
