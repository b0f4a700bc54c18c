// The base of the sequence family of script objects (sequences, tracks,
// keyframe stores, keyframes and keyframe data): each object carries a change
// stamp taken from the counter it shares with animation curves, so caches can
// ask whether anything below an object changed after the stamp they were
// built from. Containers override Refresh to pull the newest stamp of the
// objects they hold; IsNewerThan runs it at most once per counter value.
// Main thread only.
#pragma once

#include <cstdint>

#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_SEQUENCE = 8;
constexpr int32_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJECT_KIND_SEQUENCE_TRACK = 10;
constexpr int32_t OBJECT_KIND_SEQUENCE_KEYFRAME_STORE = 14;
constexpr int32_t OBJECT_KIND_SEQUENCE_KEYFRAME = 15;
constexpr int32_t OBJECT_KIND_SEQUENCE_KEYFRAME_DATA = 16;

// The next stamp of the shared change counter, and the last one handed out.
int64_t SequenceSerial_Next();
int64_t SequenceSerial_Current();

class SequenceObject : public ScriptObject {
public:
    // Registers the object with the collector and stamps it.
    explicit SequenceObject(int32_t kind);
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    // Raises `serial` to the newest stamp of the objects below this one.
    virtual void Refresh() {}
    // Whether the object (or anything below it) changed after `stamp`.
    bool IsNewerThan(int64_t stamp);
    void MarkChanged() { serial = SequenceSerial_Next(); }

    int64_t serial = 0;
    int64_t refreshStamp = 0;

protected:
    // Raises `serial` to the child's when the child is newer than this object.
    void Pull(SequenceObject* child);
};
