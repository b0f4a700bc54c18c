#include "input/window_input.h"

namespace {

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

bool Joystick_GetPosition(int32_t, JoystickPosition*)
{
    return false;
}

bool InputRecording_Open(const std::string& path, bool playback)
{
    IO_Finish();
    recordingPlayback = playback;
    recordingFile = std::fopen(path.c_str(), playback ? "rb" : "w+b");
    if (!recordingFile) return false;
    std::setvbuf(recordingFile, nullptr, _IONBF, 0);
    return true;
}

bool InputRecording_IsPlayback()
{
    return recordingPlayback;
}

std::FILE* InputRecording_File()
{
    return recordingFile;
}

void IO_Finish()
{
    if (recordingFile) std::fclose(recordingFile);
    recordingFile = nullptr;
    recordingPlayback = false;
}
