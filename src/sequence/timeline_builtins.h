// The timeline built-ins: the timeline table (timeline_exists,
// timeline_get_name, timeline_add, timeline_delete) and moment editing
// (timeline_clear, timeline_moment_clear, timeline_moment_add_script,
// timeline_size, timeline_max_moment, and the retired timeline_moment_add).
#pragma once

void RegisterTimelineFunctions();
