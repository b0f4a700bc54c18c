// The game's global built-in variables: debug_mode, the run globals of the
// classic game model (score, lives, health, their display and captions, the
// room transition), the game's names and directories and the frame rates.
// Each registrar adds its block in order.
#pragma once

// debug_mode.
void RegisterDebugModeVariable();
// transition_kind, transition_steps, score, lives, health, game_id,
// game_project_name, game_save_id, working_directory, temp_directory,
// program_directory.
void RegisterGameAndDirectoryVariables();
// show_score, show_lives, show_health, caption_score, caption_lives,
// caption_health, fps, fps_real.
void RegisterScoreDisplayVariables();
