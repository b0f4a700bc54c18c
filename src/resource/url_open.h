// Opening a URL or a file in the user's default browser, as url_open does:
// backslashes become '/', and doubled slashes collapse to one except for the
// two after a scheme's ':' (three there become two). 0 when the browser was
// started, 1 on any failure, logged on the debug console.
#pragma once

#include <string>

std::string OpenURL_Normalise(const std::string& url);
double OpenURL(const std::string& url);
