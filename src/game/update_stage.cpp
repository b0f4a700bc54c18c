#include "game/update_stage.h"

void DoUpdate()
{
}

int32_t Update_RoomSpeed()
{
    return 60;
}
