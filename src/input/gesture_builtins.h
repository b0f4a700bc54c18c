// The gesture built-ins: setters and getters of the gesture settings. The
// interaction registrar calls RegisterGestureFunctions last, and only for
// games that use layers and cameras.
#pragma once

void RegisterGestureFunctions();
