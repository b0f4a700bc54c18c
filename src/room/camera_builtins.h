// RegisterCameraFunctions: the 47 camera and view built-ins (cameras by id in
// the camera manager, views of the current room), run once during the
// runner's early start-up.
#pragma once

void RegisterCameraFunctions();
