// Backing of libraries' pages while another thread loads them. A page's
// first touch costs a fault (tens of microseconds on a virtual machine); one
// request for many pages costs a small part of that per page. While a watch
// runs, a thread of its own lists the loaded libraries between its requests
// and has the system back, a few hundred kilobytes a request, the pages of
// every library mapped since the watch began: the symbol and relocation
// tables the loader reads as it relocates and the data it writes then, of
// every library listed, before the code and read-only data their
// initialisers and callers use. The data pages it then also reads itself: a
// virtual machine can charge a page's first touch from user code even once
// the system has backed it. After mapping a library the loader maps its
// dependencies before relocating it, and relocates the last mapped first,
// so the requests, the last mapped first, mostly run ahead of the loader.
// What it backs holds the file's bytes, as the loader's own touch would
// have seen them.
#pragma once

// Starts the watch; nothing when one runs.
void LibraryBacking_Start();
// Ends the watch and waits for its thread; nothing when none runs.
void LibraryBacking_Stop();
