// The message box, and the end of the toolkit's session.
#pragma once

#include <cstdint>

std::uint32_t ShowMessageBox(std::uint32_t owner, const char* text, const char* caption,
                             std::uint32_t style);
void EndSession();
void SetBoxHook(void (*hook)(void* context), void* context);
