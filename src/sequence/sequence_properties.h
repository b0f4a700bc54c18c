// The script properties of sequences, tracks, keyframes and keyframe data:
// native accessor pairs on one cached prototype per class (the clip-mask,
// real and colour track prototypes repeat the track properties and add their
// own). Keyframe stores are plain objects with an own "keyframes" property.
// List properties read as a new array, or one entry with an index; every
// other property refuses an index. Refusals raise script errors; values
// outside an enumeration print a console line and change nothing.
#pragma once

class ScriptObject;
class SequenceKeyframeStore;

// Gives a freshly constructed sequence, track, keyframe, keyframe data or
// evaluation node its class's prototype and class name.
void SequenceObject_BindPrototype(ScriptObject* object);
void SequenceEvalNode_BindPrototype(ScriptObject* node);
// Makes a freshly constructed store a plain object with its "keyframes" property.
void SequenceKeyframeStore_InitObject(SequenceKeyframeStore* store);
