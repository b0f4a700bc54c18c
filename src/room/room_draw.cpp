#include "room/room_draw.h"

void DrawRoom() {}
