// The animation-curve built-ins: animcurve_get, animcurve_get_channel,
// animcurve_get_channel_index, animcurve_channel_evaluate, animcurve_create,
// animcurve_destroy, animcurve_exists, animcurve_channel_new and
// animcurve_point_new. A curve argument is a curve struct or a table index.
#pragma once

#include "value/builtin_function_table.h"

void F_animcurve_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_get_channel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_get_channel_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_channel_evaluate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_destroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_channel_new(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_animcurve_point_new(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
