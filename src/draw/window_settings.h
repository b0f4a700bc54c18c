// Window settings that scripts set: the caption (owned UTF-8).
#pragma once

#include <string>

struct WindowSettings {
    std::string caption;
};
extern WindowSettings g_WindowSettings;
