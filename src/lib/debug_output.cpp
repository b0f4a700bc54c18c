/*
 * Turns script values into text and sends it to two places: the console, where long text is split
 * into pieces, and the debugger's event queue, which is handed the text whole. A single value goes
 * through ShowDebugMessage, while a format with values is first filled by WriteFormatted; both end
 * in WriteText. The overlay switch is separate and touches just one bit of the shared flags.
 */
#include "lib/debug_output.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "lib/builtin_support.h"
#include "lib/string_ops.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

int32_t OverlayFlags = 0;

namespace {

constexpr size_t kPiece = 1023;

void WriteLine(std::string_view text, IDebugConsole* console)
{
    if (text.size() <= kPiece + 1) {
        console->Output("%.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    // Taking 1 off before dividing keeps the last piece at 1 to 1023 bytes, never empty. 2046
    // bytes give one whole piece and a rest of 1023; 2047 give two and a rest of 1. The line end
    // goes out with the rest.
    const size_t whole = (text.size() - 1) / kPiece;
    for (size_t i = 0; i < whole; ++i)
        console->Output("%.*s", static_cast<int>(kPiece), text.data() + i * kPiece);
    const std::string_view rest = text.substr(whole * kPiece);
    console->Output("%.*s\n", static_cast<int>(rest.size()), rest.data());
}

// The line on the console; the whole text also goes to the debugger.
void WriteText(std::string_view text, IDebugConsole* console)
{
    WriteLine(text, console);
    Debug_AddMessage(kDebugEventDialog, "%.*s", static_cast<int>(text.size()), text.data());
}

void WriteFormatted(const char* format, const std::vector<std::string>& texts)
{
    // The views point into texts, which must outlive the formatting.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const std::string text = FormatPlaceholders(format, views);
    WriteText(text, OutputConsole);
}

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // A string followed by more arguments is a format. Otherwise just the first value is shown and
    // the rest are ignored.
    if (KindOf(args[0]) == VALUE_STRING && argc >= 2) {
        std::vector<std::string> texts;
        for (int i = 1; i < argc; ++i)
        {
            const char* text = HVGetString(args, i);
            // A null pointer must not reach std::string; an empty text keeps the later values in
            // their positions.
            texts.emplace_back(text ? text : "");
        }
        WriteFormatted(GetStringOrEmpty(&args[0]), texts);
        return;
    }
    ShowDebugMessage(&args[0], OutputConsole);
}

void F_ShowDebugMessageExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (KindOf(args[0]) != VALUE_STRING) {
        RaiseRuntimeError("string_build_ext :: argument 0 is not a string");
        return;
    }
    // An array value without storage is treated like a value that is no array.
    const RefArray* values = KindOf(args[1]) == VALUE_ARRAY ? args[1].pRefArray : nullptr;
    if (!values) {
        RaiseRuntimeError("string_build_ext :: argument 1 is not an array");
        return;
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < values->length; ++i) {
        // The array's items are laid out like an argument list, so the same fetcher reads them.
        const char* text = HVGetString(values->items, i);
        texts.emplace_back(text ? text : "");
    }
    WriteFormatted(GetStringOrEmpty(&args[0]), texts);
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Sets or clears just this bit, so the other overlay parts keep their state.
    if (HVGetBool(args, 0))
        OverlayFlags |= kOverlayFrameRate;
    else
        OverlayFlags &= ~kOverlayFrameRate;
}

} // namespace

void ShowDebugMessage(const RValue* value, IDebugConsole* console)
{
    if (KindOf(*value) == VALUE_STRING) {
        WriteText(GetStringOrEmpty(value), console);
        return;
    }
    // Owns the converted string until WriteText is done with the pointer into it, and releases it
    // also when a script error unwinds.
    ScopedValue text;
    ValueToStringRValue(&text.v, value);
    WriteText(GetStringOrEmpty(&text.v), console);
}

void RegisterDebugOutputFunctions()
{
    // This handler checks argc itself, hence the -1; the other two index args directly and rely on
    // their fixed counts.
    AddBuiltinFunction("show_debug_message", F_ShowDebugMessage, -1);
    AddBuiltinFunction("show_debug_message_ext", F_ShowDebugMessageExt, 2);
    AddBuiltinFunction("show_debug_overlay", F_ShowDebugOverlay, 1);
}
