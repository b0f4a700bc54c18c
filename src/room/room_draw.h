// Drawing of the current room in the frame's draw stage: its layers or
// legacy backgrounds and tiles, and the draw events of its instances, for
// each enabled view. This build has no renderer yet, so a room draws nothing
// and no draw event is raised.
#pragma once

void DrawRoom();
