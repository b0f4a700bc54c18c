/*
 * Composes an error report from the contexts chained from g_CurrentContext through `outer` and
 * from the call frames in each. The walk gives the stack lines and the action number, and Header
 * joins the number with what the event source and the services report. Present then shows the text
 * through ShowRuntimeError or throws it as an HVQESException, as variablesLoaded decides.
 * ShowRuntimeError can also be called on its own, and RuntimeErrorQuit turns it off once an error
 * was fatal. Callbacks are tested for null before use, so an error can be reported before they are
 * wired.
 */
#include "vm/runtime_error_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "platform/dialog/error_dialog.h"
#include "platform/process/process.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/debug_lines.h"
#include "vm/vm_context.h"
#include "vm/vm_exception.h"

bool RuntimeErrorQuit = false;
ErrorVariableState g_ErrorVariables;
bool g_BreakOnError = false;
int32_t RuntimeErrorExitCode = 0;

namespace {

RuntimeErrorServices g_Services;
RuntimeErrorEventSource g_EventSource;

constexpr size_t kHeaderLimit = 32767;
constexpr size_t kStackLineLimit = 16383;
// The call stack lines kept, innermost first: a recursion that overflowed
// the stack has hundreds of thousands of frames, and every caught error
// would otherwise carry a line for each.
constexpr size_t kStackLineCount = 1000;

std::string Cut(std::string text, size_t limit)
{
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Runs snprintf twice: the first pass only measures, the second writes into a buffer with one
// extra byte for the terminator, which the resize then drops. "%s (line %d)" with "foo" and 12
// measures 13, so 14 bytes are allocated and 13 kept. A formatting failure gives an empty string.
template <typename... Args>
std::string Format(size_t limit, const char* format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return "";
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(size_t(n));
    return Cut(out, limit);
}

bool StartsWithObjectPrefix(const char* name)
{
    return name != nullptr && std::string_view(name).starts_with("qes_Object");
}

// The number formed by the decimal digits at the end of a name (0 when none).
int32_t TrailingNumber(const char* name)
{
    // Scans back over the digits, then reads them forwards: a name ending in "_12" gives 1, then
    // 12. The name must not be null.
    const size_t n = std::strlen(name);
    size_t start = n;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    int64_t value = 0;
    // Stopping once the value reaches 0x7FFFFFFF keeps the 64-bit product from overflowing however
    // many digits follow; the clamp below then yields 2147483647.
    for (size_t i = start; i < n && value < 0x7FFFFFFF; ++i) value = value * 10 + (name[i] - '0');
    return int32_t(std::min<int64_t>(value, 0x7FFFFFFF));
}

// Function name of a position from its line table, else the code's name.
std::string PositionName(const VMBuffer* table, const char* source, int32_t pc, const char* codeName, int32_t* line,
                         LineEntry* entry, bool* haveEntry)
{
    *haveEntry = FindLineEntry(table, pc, entry);
    *line = *haveEntry ? LookupSourceLine(entry, source, nullptr) : 0;
    if (*line < 0) *line = 0;
    return codeName != nullptr ? codeName : "";
}

const char* NameOr(const char* (*lookup)(int32_t), int32_t index)
{
    // A missing lookup, a negative index and a null name all end as "<undefined>", so callers can
    // pass the result straight to %s.
    const char* name = (lookup != nullptr && index >= 0) ? lookup(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

std::string Header(const char* message, int32_t actionNumber)
{
    // These defaults hold when no event source is installed: type 0 falls through to the last
    // format, where both the event and the object read "<undefined>".
    int32_t type = 0;
    int32_t number = 0;
    int32_t object = -1;
    if (g_EventSource.current != nullptr) g_EventSource.current(&type, &number, &object);
    // A shader's compile error is headed as the shader's own event (type -1)
    // whichever event selected the shader.
    bool vertex = false;
    const char* shader = g_Services.shaderName != nullptr ? g_Services.shaderName(&vertex) : nullptr;
    // With type -1 but no shader name, the name is left blank and the fragment wording is used,
    // because `vertex` is still false.
    if (type == -1 || shader != nullptr) {
        const char* prefix = vertex ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                    : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ";
        return Format(kHeaderLimit, "%s%s\n\n\n%s\n", prefix, shader != nullptr ? shader : "", message);
    }
    if (type == -2) {
        const int32_t room = g_Services.currentRoom != nullptr ? g_Services.currentRoom() : -1;
        return Format(kHeaderLimit, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      NameOr(g_Services.roomName, room), message);
    }
    // For a time line moment, `number` is the time step and `object` indexes the time lines, so
    // the name must come from timelineName and not from objectName.
    if (type == 100000) {
        return Format(kHeaderLimit, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "",
                      actionNumber, number, NameOr(g_Services.timelineName, object), message);
    }
    const char* eventName = g_EventSource.eventName != nullptr ? g_EventSource.eventName() : nullptr;
    return Format(kHeaderLimit, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "", actionNumber,
                  eventName != nullptr ? eventName : "<undefined>", NameOr(g_EventSource.objectName, object), message);
}

// A call frame's line: its caller's return position.
std::string CallerLine(const CCode* caller, const VMCallFrame& f)
{
    const char* callerName = caller->m_pName != nullptr ? caller->m_pName : "";
    // Without debug information no line can be found, so the entry is the bare name.
    if (caller->m_pVMDebugInfo == nullptr) return Cut(callerName, kStackLineLimit);
    int32_t callerLine = 0;
    bool callerHasEntry = false;
    LineEntry callerEntry;
    PositionName(caller->m_pVMDebugInfo, caller->m_pSource, Frame_ReturnPc(f), callerName, &callerLine, &callerEntry,
                 &callerHasEntry);
    return Format(kStackLineLimit, "%s (line %d) - %s", callerName, callerLine,
                  GetSourceLineText(callerHasEntry ? &callerEntry : nullptr, caller->m_pSource));
}

char* HeapText(const std::string& text)
{
    // The copy outlives the `stack` vector, which is destroyed when the throw leaves Present. The
    // extra byte carries the terminator.
    auto* out = static_cast<char*>(MemoryManager::Alloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void Present(const char* message)
{
    // With no script running this is null: the stack stays empty, the line stays 0 and the
    // exception names its script "unknown".
    VMExecContext* top = g_CurrentContext;
    int32_t line = 0;
    std::string topName;
    LineEntry topEntry{};
    bool topHasEntry = false;
    if (top != nullptr) topName = PositionName(top->lineTable, top->sourceText, top->curPc, top->name, &line, &topEntry, &topHasEntry);

    // The event action is always 0 (as event_action reads), so action 1
    // unless the running object event code names its own.
    int32_t actionNumber = 1;
    // This is only the first candidate. The frame walk below overwrites it at each matching
    // caller, so the outermost match wins: a script called from code whose name starts with the
    // prefix and ends in "_3" reports action 3.
    if (StartsWithObjectPrefix(topName.c_str())) actionNumber = TrailingNumber(topName.c_str());

    std::vector<std::string> stack;
    for (VMExecContext* ctx = top; ctx != nullptr; ctx = ctx->outer) {
        int32_t ctxLine = 0;
        LineEntry entry;
        bool hasEntry = false;
        const std::string name = PositionName(ctx->lineTable, ctx->sourceText, ctx->curPc, ctx->name, &ctxLine, &entry, &hasEntry);
        if (stack.size() < kStackLineCount) stack.push_back(Format(kStackLineLimit, "%s (line %d)", name.c_str(), ctxLine));
        // Each context has its own frame chain, bounded by its callDepth. A frame with the wrong
        // magic or no saved code ends the walk of that context only, and the outer contexts are
        // still visited.
        const uint8_t* fp = ctx->fp;
        for (int32_t depth = ctx->callDepth; depth > 0 && fp != nullptr; --depth) {
            VMCallFrame f;
            // Copying the bytes out reads the frame without relying on its alignment in the VM
            // stack.
            std::memcpy(&f, fp, sizeof f);
            if (f.magic != kFrameMagic || f.savedCode == nullptr) break;
            const CCode* caller = f.savedCode;
            const char* callerName = caller->m_pName != nullptr ? caller->m_pName : "";
            // Past the lines kept, the frames are walked for the action number only.
            if (stack.size() < kStackLineCount) stack.push_back(CallerLine(caller, f));
            if (StartsWithObjectPrefix(callerName)) actionNumber = TrailingNumber(callerName);
            fp = Frame_Caller(fp, f);
        }
    }

    const std::string header = Header(message, actionNumber);
    std::string full = header + "\n";
    // Adds the innermost position below the header. Without a line table only the code's name can
    // be given.
    if (top != nullptr) {
        if (top->lineTable != nullptr)
            full += Format(SIZE_MAX, " at %s (line %d) - %s\n", topName.c_str(), line,
                           GetSourceLineText(topHasEntry ? &topEntry : nullptr, top->sourceText));
        else
            full += Format(SIZE_MAX, "at %s\n", top->name != nullptr ? top->name : "");
    }

    // In this case Present returns to its caller after showing the error as fatal; on the other
    // path it leaves by throwing.
    if (g_Services.variablesLoaded != nullptr && !g_Services.variablesLoaded()) {
        ShowRuntimeError(full.c_str(), true);
        return;
    }
    std::vector<char*> lines;
    lines.reserve(stack.size());
    for (const std::string& s : stack) lines.push_back(HeapText(s));
    const char* scriptName = !topName.empty() ? topName.c_str() : "unknown";
    RValue exception;
    // Script receives both the bare message and the long report. The long one is `full` when a
    // context exists, else just the header.
    MakeExceptionObject(&exception, message, top != nullptr ? full.c_str() : header.c_str(), scriptName, line,
                        lines.data(), int32_t(lines.size()));
    HVQESException thrown(message, &exception);
    // Has to come after `thrown` is built from the value and before the throw, since nothing below
    // the throw runs.
    FreeRValue(&exception);
    throw thrown;
}

// The comma expression lets a namespace-scope initialiser make the call; the constant itself
// carries no information.
const bool g_PresenterInstalled = (SetRuntimeErrorPresenter(Present), true);

} // namespace

void RuntimeError_SetServices(const RuntimeErrorServices& services)
{
    // Replaces the whole set. To change one service, copy RuntimeError_Services(), edit the copy
    // and pass it back, or the others revert to their defaults.
    g_Services = services;
}

const RuntimeErrorServices& RuntimeError_Services()
{
    return g_Services;
}

void RuntimeError_SetEventSource(const RuntimeErrorEventSource& source)
{
    g_EventSource = source;
}

std::string FormatErrorDialogText(const char* text)
{
    std::string out = "\r\n" + std::string(43, '_') + "\r\n";
    std::string line;
    for (const char* p = text; *p != '\0'; ++p) {
        // Two adjacent break characters count as one break, whether "\r\n" or "\n\n". The three
        // newlines before a header's message therefore become two line breaks: the first pair
        // gives one, the third character another.
        if (*p == '\n' || *p == '\r') {
            out += line + "\r\n";
            line.clear();
            if (p[1] == '\n' || p[1] == '\r') ++p;
        } else if (*p == '\t') {
            line += "       ";
        } else {
            line += *p;
        }
    }
    // Text after the last break is still in `line` and is added without a closing break.
    return out + line;
}

void ShowRuntimeError(const char* text, bool fatal)
{
    if (RuntimeErrorQuit) return;
    if (text == nullptr) text = "";
    // Must precede the dialog, because `fatal` also decides whether the player is offered to
    // ignore the error.
    fatal = fatal || g_Services.allErrorsFatal;
    if (!g_Services.headless && g_Services.errorDialogs) {
        if (g_BreakOnError) Process_BreakIntoDebugger();
        const std::string shown = FormatErrorDialogText(text);
        bool abort = false;
        // When the debugger takes the text no dialog opens, so Abort cannot be chosen and a
        // non-fatal error stays non-fatal.
        if (g_Services.debuggerTakesError != nullptr && g_Services.debuggerTakesError(shown.c_str())) {
            abort = false;
        } else {
            auto* show = g_Services.showDialog != nullptr ? g_Services.showDialog : ErrorDialog_ShowHeadless;
            abort = show(shown.c_str(), !fatal);
        }
        if (!fatal && abort) fatal = true;
    }
    if (g_Services.clearInput != nullptr) g_Services.clearInput();
    RValue last;
    last.v64 = 0;
    // The new string is made before the old one is released, so `text` may point into the previous
    // last error. Its reference then passes to g_ErrorVariables, which is why `last` is not freed
    // here.
    CreateStringRValue(&last, text);
    if (g_ErrorVariables.last != nullptr) RefString::Release(g_ErrorVariables.last);
    g_ErrorVariables.last = last.pRefString;
    // Suppression silences only this console line; the error variables are set and a fatal error
    // still ends the game.
    if (!RuntimeErrorsSuppressed) OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorVariables.occurred = true;
    if (fatal) {
        // Set before endGame, so an error raised while the game is ending returns at the top of
        // this function.
        RuntimeErrorQuit = true;
        if (g_Services.endGame != nullptr) g_Services.endGame();
    }
}

void RuntimeError_EndProcess(int32_t code)
{
    // Stored first, so code that runs during the exit can already read it.
    RuntimeErrorExitCode = code;
    if (g_Services.endProcess != nullptr) g_Services.endProcess(code);
    else std::exit(code);
}
