// The sequence built-ins: sequence_length, sequence_fps, sequence_loopmode,
// sequence_name and their sequence_get_ forms, sequence_get_tracks, the
// sequence_track_get_ queries (name, type, animcurves, numkeyframes,
// keyframe, tracks), sequence_create, sequence_destroy, sequence_get,
// sequence_exists, the track, keyframe and keyframe-data constructors by
// type code, sequence_get_objects and sequence_instance_override_object.
// A sequence argument is a sequence struct, a name or a table index; a track
// argument is a track struct or a track id.
#pragma once

#include "value/builtin_function_table.h"

#define SEQUENCE_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

SEQUENCE_BUILTIN(sequence_length);
SEQUENCE_BUILTIN(sequence_fps);
SEQUENCE_BUILTIN(sequence_loopmode);
SEQUENCE_BUILTIN(sequence_name);
SEQUENCE_BUILTIN(sequence_get_length);
SEQUENCE_BUILTIN(sequence_get_fps);
SEQUENCE_BUILTIN(sequence_get_loopmode);
SEQUENCE_BUILTIN(sequence_get_name);
SEQUENCE_BUILTIN(sequence_get_tracks);
SEQUENCE_BUILTIN(sequence_track_get_name);
SEQUENCE_BUILTIN(sequence_track_get_type);
SEQUENCE_BUILTIN(sequence_track_get_animcurves);
SEQUENCE_BUILTIN(sequence_track_get_numkeyframes);
SEQUENCE_BUILTIN(sequence_track_get_keyframe);
SEQUENCE_BUILTIN(sequence_track_get_tracks);
SEQUENCE_BUILTIN(sequence_create);
SEQUENCE_BUILTIN(sequence_destroy);
SEQUENCE_BUILTIN(sequence_get);
SEQUENCE_BUILTIN(sequence_exists);
SEQUENCE_BUILTIN(sequence_keyframe_new);
SEQUENCE_BUILTIN(sequence_keyframedata_new);
SEQUENCE_BUILTIN(sequence_track_new);
SEQUENCE_BUILTIN(sequence_get_objects);
SEQUENCE_BUILTIN(sequence_instance_override_object);

#undef SEQUENCE_BUILTIN

class Sequence;
// A sequence struct, a sequence name or an index of the sequence table
// given as args[index]; null when it names none.
Sequence* Sequence_FromValue(RValue* args, int index);
