// The script-driven input recorder: records the mouse and keyboard part of
// every frame into a growing buffer together with the random generator's
// state, saves it compressed to a file, and later feeds a loaded recording
// back frame by frame so that a recorded run replays with the same random
// numbers. IO_Update steps it after the live input update. Every refusal is
// a line on the debug console; nothing here raises a script error.
//
// Recording (little-endian, before compression): i32 version 20817, u32
// seed, u32 index, 16 u32 generator words, i32 0, i32 frame count, i32
// flags, NUL-terminated source text, then one record per frame. Flags: 1 the
// mouse of device 0, 2 the mouse of all ten devices (wins over 1), 4 the
// keyboard. A device block is 21 i32 (x, y, last button, button, then down,
// released, pressed for buttons 1-5, wheel up, wheel down); the keyboard
// block 773 i32 (last key, key, down, released, pressed for keys 0-255, then
// any key pressed, released, held).
#pragma once

#include <cstdint>

// Starts recording into a new buffer with the given flags.
void IO_StartRecordingToBuffer(int32_t flags);
// Ends recording and writes the compressed recording into the save area.
void IO_SaveRecording(const char* fileName);
// Loads a recording (the game's files first, then the save area).
void IO_LoadPlayback(const char* fileName);
// Starts playing the loaded recording back.
void IO_StartPlayback();
// One frame of recording or playback.
void IO_RecordFrame();
void IO_PlaybackFrame();
void IO_StopPlayback();
void IO_StopRecording();
bool IO_IsRecording();
bool IO_IsPlayingBack();
// Forgets the recorder's state and buffers (between games).
void InputRecorder_Reset();
