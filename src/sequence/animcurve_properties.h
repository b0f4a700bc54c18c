// The script properties of curves, channels and points: native accessor
// pairs on one cached prototype per class. Curve: "name", "channels";
// channel: "name", "type", "iterations", "points"; point: "posx", "value".
// The list properties give a new array without an index or one entry with
// it, and are replaced whole (an array of channels or points); every other
// property refuses an index.
#pragma once

class ScriptObject;

// Gives a freshly constructed curve, channel or point its class's prototype.
void AnimCurve_BindPrototype(ScriptObject* object);
