/*
 * Keeps the caption in one string; a pointer from the getter holds until the next set.
 */
#include "game/window_caption.h"

#include <string>

namespace {

std::string caption;

} // namespace

void Window_SetCaption(const char* text)
{
    caption = text != nullptr ? text : "";
}

const char* Window_GetCaption()
{
    return caption.c_str();
}
