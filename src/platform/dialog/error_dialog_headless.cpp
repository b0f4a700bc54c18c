/*
 * Prints the error text and picks Abort unless the error can be ignored.
 */
#include <cstdio>

#include "platform/dialog/error_dialog.h"

bool ErrorDialog_ShowHeadless(const char* text, bool canIgnore)
{
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    return !canIgnore;
}
