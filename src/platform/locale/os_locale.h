// The user's locale as the host names it: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG (for example "da_DK.UTF-8"); empty when none is set.
#pragma once

#include <string>

std::string OsLocale_UserLocale();
