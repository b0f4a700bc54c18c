// The answers of the operating-system queries that need more than a fixed
// value: the user's language and region from the host's locale name, and
// the language table that turns a Windows primary language identifier into
// the code games compare against.
//
// A locale name ("da_DK.UTF-8@euro") is read as language "da", region "DK".
// The language is mapped to the primary identifier that Windows gives the
// same language (Linux names a few of them differently: "nb" and "nn" share
// Norwegian's, "hsb" Lower Sorbian's, "km" Khmer's), and the identifier back
// to the table's code, so the codes are those of the Windows runner ("no",
// "dsb", "kh"). "C", "POSIX" and an empty name have no language.
#pragma once

#include <cstdint>
#include <string>

// The table's code for a primary language identifier, or "--".
const char* Device_LanguageCode(uint32_t primaryId);
// The primary identifier of a locale name's language; 0 when none matches.
uint32_t Device_LanguageIdOfLocale(const std::string& locale);
// The country part of a locale name (at most 9 characters); empty when absent.
std::string Device_RegionOfLocale(const std::string& locale);

// os_get_language and os_get_region for the user's locale.
const char* Device_UserLanguage();
std::string Device_UserRegion();
