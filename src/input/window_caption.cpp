/*
 * Holds the caption in one string; the pointer the getter hands out is good only until the next
 * set.
 */
#include "input/window_caption.h"

#include <string>

#include "platform/window/gl_window.h"

namespace {

std::string caption;

} // namespace

void Window_SetCaption(const char* text)
{
    caption = text != nullptr ? text : "";
    Window_UpdateCaption();
}

void Window_UpdateCaption()
{
    GLWindow_SetTitle(caption.c_str());
}

const char* Window_GetCaption()
{
    return caption.c_str();
}
