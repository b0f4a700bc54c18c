// The audio built-ins: listener, emitters, the four play forms, voice and
// sound control, queries, audio groups, buffer sounds, queues and streams,
// recording, sync groups, buses and effects, and the deprecated music
// functions. Every built-in except audio_system_is_available,
// audio_sound_is_playable, audio_stop_recording and MCI_command returns at
// once under "-noaudio".
#pragma once

void RegisterSoundFunctions();
