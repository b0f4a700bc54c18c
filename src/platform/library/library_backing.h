// Backing of libraries' data while another thread loads them. The loader
// writes a library's relocated data page by page, each first write costing a
// fault (tens of microseconds on a virtual machine); one request for the
// whole of it costs a small part of that per page. While a watch runs, a
// thread of its own lists the loaded libraries every few hundred
// microseconds and has the system back, in one request each, the writable
// data (1 MB or more) of every library mapped since the watch began: after
// mapping a library the loader maps its dependencies before relocating it,
// so the request mostly runs ahead of the relocation. What it backs holds
// the file's bytes, as the loader's own first write would have seen them.
#pragma once

// Starts the watch; nothing when one runs.
void LibraryBacking_Start();
// Ends the watch and waits for its thread; nothing when none runs.
void LibraryBacking_Stop();
