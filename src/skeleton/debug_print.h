// The runtime's debug printers: skeleton data, animations, timelines, bones
// and float lists written to standard output with printf. They belong to
// the runtime's support code; the runner itself prints none of them.
#pragma once

struct spAnimation;
struct spBone;
struct spBoneData;
struct spCurveTimeline;
struct spSkeleton;
struct spSkeletonData;
struct spTimeline;

void spDebug_printFloats(const float* values, int count);
void spDebug_printBoneData(const spBoneData* bone);
void spDebug_printBoneDatas(spBoneData** bones, int count);
void spDebug_printBone(const spBone* bone);
void spDebug_printBones(spBone** bones, int count);
void spDebug_printSkeleton(const spSkeleton* skeleton);
void spDebug_printTimelineBase(const spTimeline* timeline);
void spDebug_printCurveTimeline(const spCurveTimeline* timeline);
// Timelines of an unknown type print nothing.
void spDebug_printTimeline(const spTimeline* timeline);
void spDebug_printAnimation(const spAnimation* animation);
void spDebug_printSkeletonData(const spSkeletonData* data);
