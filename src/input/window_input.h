// The main window and the input state as the runner drives them: window
// creation at start-up, the per-frame input update, the virtual keys drawn
// over the frame and the input recording file. This build opens no window
// and reads no devices yet: the input state stays empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class ITypedBuffer;

// Creates the main window with the given client size.
bool CreateMainWindow(int32_t width, int32_t height);
// Client size of the main window; 0 by 0 without one.
void Window_GetClientSize(int32_t* width, int32_t* height);
void IO_Clear();
void IO_Update();
void IO_DrawVirtualKeys();

// Input recording ("-record") or playback ("-playback"): a file left open is
// closed first; playback wins over recording. The file is unbuffered.
bool InputRecording_Open(const std::string& path, bool playback);
bool InputRecording_IsPlayback();
std::FILE* InputRecording_File();
// The input block of game saves: the tag 852, then the input unit's
// records (none are kept yet). Reading is false when the tag differs.
void SaveState_WriteIOBlock(ITypedBuffer* buffer);
bool SaveState_ReadIOBlock(ITypedBuffer* buffer);

// Closes the recording file and releases the input devices.
void IO_Finish();
