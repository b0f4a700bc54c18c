/* The state the C test library keeps about the runner's calls into it, read
 * by the extension tests through the library's test_state() export. Both sides
 * include this one definition so they agree on its layout. */
#pragma once

#include <stddef.h>

struct TestState {
    size_t servicesSize;
    int tableCopied;
    int initCalls;
    int finalCalls;
    int registerCalls;
    int afterRaise;
    void* callbacks[4];
    char preGraphics[256];
};
