// Registers the resource built-ins (sprites, fonts, paths, scripts, timelines, objects,
// rooms, asset lookup) in their fixed order; the names that only version-2
// game data knows are left out for older data.
#pragma once

void RegisterResourceFunctions();
