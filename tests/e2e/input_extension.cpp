/*
 * Declares a native input library's functions in a game description and adds the library itself to
 * the game's side files, so that game code can call them by name.
 */
#include "input_extension.h"

#include <string>

namespace {

ExtensionFunctionDesc Function(const char* name, int32_t id, std::vector<int32_t> args)
{
    ExtensionFunctionDesc f;
    f.name = name;
    f.externalName = name;
    f.id = id;
    const std::string text = name;
    // Type 1 is a string and 2 a number, for results as for arguments: input_pad_guid gives text
    // and gets 1, input_key gets 2.
    f.resultType = text == "input_pad_guid" || text == "input_window_limits" ? 1 : 2;
    f.argumentTypes = std::move(args);
    return f;
}

} // namespace

void AddInputExtension(GameBuilder& builder, std::vector<SideFile>& files)
{
    ExtensionFileDesc lib;
    lib.fileName = "sdl_input.dll";
    lib.functions = {Function("input_key", 1, {2, 2, 2}),          Function("input_text", 2, {1}),
                     Function("input_mouse_move", 3, {2, 2}),      Function("input_mouse_button", 4, {2, 2, 2, 2}),
                     Function("input_wheel", 5, {2}),              Function("input_pad_attach", 6, {2}),
                     Function("input_pad_axis", 7, {2, 2, 2}),     Function("input_pad_button", 8, {2, 2, 2}),
                     Function("input_numlock", 9, {2}),              Function("input_pad_guid", 10, {2}),
                     Function("input_key_when_file", 11, {1, 2}),
                     Function("input_focus", 12, {2, 2}),          Function("input_window_limits", 13, {}),
                     Function("input_window_image", 14, {1})};
    ExtensionDesc e;
    e.key = "com.zandrik.input";
    e.name = "Input";
    e.files = {lib};
    // This replaces the builder's whole extension list, while the caller's side files are kept and
    // only appended to.
    builder.extensions = {e};
    // The description names a .dll, but the file supplied is the .so with the same base name.
    files.push_back({"sdl_input.so", FileBytes(ZK_E2E_INPUT_LIB)});
}
