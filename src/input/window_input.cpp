#include "input/window_input.h"

#include "value/typed_items.h"

namespace {

constexpr int32_t kInputBlockTag = 852;

std::FILE* recordingFile = nullptr;
bool recordingPlayback = false;
int32_t windowWidth = 0;
int32_t windowHeight = 0;

} // namespace

bool CreateMainWindow(int32_t width, int32_t height)
{
    windowWidth = width;
    windowHeight = height;
    return true;
}

void Window_GetClientSize(int32_t* width, int32_t* height)
{
    *width = windowWidth;
    *height = windowHeight;
}

bool Window_IsActive()
{
    return true;
}

InputState g_InputState;

void IO_Clear()
{
    g_InputState = InputState();
}

bool Joystick_GetPosition(int32_t, JoystickPosition*)
{
    return false;
}

void IO_Update() {}

void IO_DrawVirtualKeys() {}

void IO_ClearVirtualKeys() {}

bool InputRecording_Open(const std::string& path, bool playback)
{
    IO_Finish();
    recordingFile = std::fopen(path.c_str(), playback ? "rb" : "w+b");
    if (!recordingFile) return false;
    std::setvbuf(recordingFile, nullptr, _IONBF, 0);
    recordingPlayback = playback;
    return true;
}

bool InputRecording_IsPlayback()
{
    return recordingFile && recordingPlayback;
}

std::FILE* InputRecording_File()
{
    return recordingFile;
}

void SaveState_WriteIOBlock(ITypedBuffer* buffer)
{
    TypedWriter{buffer}.I32(kInputBlockTag);
}

bool SaveState_ReadIOBlock(ITypedBuffer* buffer)
{
    TypedReader r{buffer};
    return r.I32() == kInputBlockTag && !r.failed;
}

void IO_Finish()
{
    if (recordingFile) std::fclose(recordingFile);
    recordingFile = nullptr;
    recordingPlayback = false;
}
