/*
 * Returns a copy of the winning variable, so later changes to the environment do not affect it.
 */
#include "platform/locale/os_locale.h"

#include <cstdlib>

std::string OsLocale_UserLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}
