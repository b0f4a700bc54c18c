// Window settings that scripts set and the window procedure reads: the
// caption (owned UTF-8) and the client-size limits kept while the user
// resizes (0 or less: no limit).
#pragma once

#include <cstdint>
#include <string>

struct WindowSettings {
    std::string caption;
    int32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
};
extern WindowSettings g_WindowSettings;
