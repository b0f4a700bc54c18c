// The input extension of the end-to-end games: a native library whose
// functions (input_key, input_text, input_mouse_move, input_mouse_button,
// input_wheel, the pad functions, input_numlock, input_key_when_file,
// input_focus) push synthetic SDL events inside the runner's process, so that
// they reach the game through the runner's own message pump;
// input_window_limits reads the size limits SDL keeps the window to, and
// input_window_image writes what the window shows to a file.
#pragma once

#include <vector>

#include "runner_process.h"

// Declares the extension in the game and adds its library to the files put
// beside the game.
void AddInputExtension(GameBuilder& builder, std::vector<SideFile>& files);
