// The registrars of the global built-in variables the interpreter keeps
// until their state has other owners, in the blocks the registration order
// puts them.
#pragma once

// The globals from the argument block to infinity, in order: the first
// registrar of the global built-ins.
void RegisterGlobalVariables();
// The globals from transition_kind to program_directory, in order.
void RegisterGameAndDirectoryVariables();
// The globals after the input variables, from cursor_sprite to
// font_texture_page_size, in order.
void RegisterGameVariables();
