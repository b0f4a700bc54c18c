// Asynchronous buffer saves and loads. A call returns a request id at once;
// the file work happens in the next per-frame request poll on the main
// thread and its outcome arrives as a Save-Load asynchronous event (72)
// whose map holds "id", "status" (1 when every file was written or read)
// and "error" (0). Calls made between buffer_async_group_begin and
// buffer_async_group_end form one request whose files live in a folder of
// the group's name; a group holds only saves or only loads.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void buffer_save_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void buffer_load_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void buffer_async_group_begin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void buffer_async_group_end(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void buffer_async_group_option(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Drops the open group and the calls waiting for it (between games).
void BufferGroup_Reset();
