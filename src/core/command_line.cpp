/*
 * Splits a command line into tokens and turns the known ones into runner options. ParseCommandLine
 * draws tokens from CommandLine_NextToken, looks each up in a table and lets the matching row
 * write to g_RunnerOptions, drawing one or two more tokens for rows that take values. The
 * tokenizer itself records tokens in a list shared by the whole file, so a call from elsewhere
 * adds to that list too. After a pass, BuildRestartCommandLine can replace g_CommandLine with a
 * line for the next game.
 */
#include "core/command_line.h"

#include <cstdlib>

RunnerOptions g_RunnerOptions;
std::string g_CommandLine;

static std::vector<std::string> s_Arguments;

std::string CommandLine_FromArgv(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        bool quote = arg.empty();
        // Read as unsigned so that UTF-8 bytes from 0x80 up do not count as below '!'. The
        // arguments run, my game and an empty one become run "my game" "".
        for (unsigned char c : arg)
            if (c < '!') quote = true;
        if (i > 0) line += ' ';
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
    }
    return line;
}

// Quotes are dropped and only switch blanks between separator and text, even inside a token: a"b
// c"d gives ab cd. An unclosed quote runs to the end of the text.
size_t CommandLine_NextToken(size_t pos, const std::string& text, std::string& token)
{
    token.clear();
    const size_t n = text.size();
    while (pos < n && static_cast<unsigned char>(text[pos]) < '!') ++pos;
    // Nothing but blanks was left, so no argument is recorded; a quoted empty token does get past
    // this point and is recorded.
    if (pos >= n) return pos;
    bool inQuotes = false;
    while (pos < n) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c < '!' && !inQuotes) {
            break;
        } else {
            token += static_cast<char>(c);
        }
        ++pos;
    }
    s_Arguments.push_back(token);
    return pos;
}

const std::vector<std::string>& CommandLine_Arguments()
{
    return s_Arguments;
}

namespace {

enum class OptionKind { Flag, Text, ProfileDump };

struct OptionRow {
    const char* name;
    OptionKind kind;
    void (*apply)(RunnerOptions& o, const std::string& value, const std::string& second);
};

// Takes the leading number and ignores the rest: "12ms" gives 12, and text without digits gives 0.
int32_t ReadDecimal(const std::string& s)
{
    return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

#define ZK_FLAG(name, body) {name, OptionKind::Flag, [](RunnerOptions& o, const std::string&, const std::string&) { body; }}
#define ZK_TEXT(name, body) {name, OptionKind::Text, [](RunnerOptions& o, const std::string& v, const std::string&) { body; }}

// Rows take effect in command-line order, which matters where they share fields. "-debug" counts
// only while no game file is set, and it assigns the output mask, whereas "-audiodebug" adds a
// bit: "-debug -audiodebug" gives 0x12, the reverse order gives 2.
const OptionRow kOptions[] = {
    ZK_TEXT("-game", o.gameFile = v),
    ZK_FLAG("-debug", if (o.gameFile.empty()) { o.debug = true; o.debugOutputMask = 2; }),
    ZK_FLAG("-trace", o.trace = true),
    ZK_FLAG("-vmtrace", o.vmTrace = true),
    ZK_FLAG("-nofastpaths", o.noFastPaths = true),
    ZK_FLAG("-ext", o.extBypass = true),
    ZK_FLAG("-noerrors", o.errorDialog = false),
    ZK_FLAG("-oldexec", o.newExecutor = false),
    ZK_FLAG("-noaudio", o.noAudio = true),
    ZK_FLAG("-inawindow", o.inAWindow = true),
    ZK_FLAG("-minidump", { o.miniDump = true; o.fullMiniDump = false; }),
    ZK_FLAG("-fullminidump", o.fullMiniDump = true),
    ZK_TEXT("-minidumpdir", o.miniDumpDir = v),
    ZK_FLAG("-outputdebugstring", o.outputDebugString = true),
    ZK_TEXT("-exit", o.exitGame = v),
    ZK_TEXT("-dir", o.dir = v),
    ZK_TEXT("-hvdebugpath", o.hvDebugPath = v),
    ZK_TEXT("-record", { o.recording = true; o.recordFile = v; }),
    ZK_TEXT("-playback", { o.playback = true; o.playbackFile = v; }),
    ZK_TEXT("-output", o.outputFile = v),
    ZK_TEXT("-debugoutput", o.debugOutputFile = v),
    ZK_FLAG("-headless", { o.headless = true; o.fullMiniDump = false; }),
    {"-profiledump", OptionKind::ProfileDump,
     [](RunnerOptions& o, const std::string& v, const std::string& count) {
         o.profileDumpFile = v;
         o.profileDumpFrames = ReadDecimal(count);
     }},
    ZK_TEXT("-sleepmargin", { o.sleepMarginSet = true; o.sleepMargin = ReadDecimal(v); }),
    ZK_FLAG("-multivb", o.ignoreVertexBufferMethod = true),
    ZK_FLAG("-novb", o.ignoreVertexBufferMethod = true),
    ZK_FLAG("-manualvsync", o.alternateSync = true),
    ZK_FLAG("-nodirectinput", o.noDirectInput = true),
    ZK_FLAG("-wallpaper", o.wallpaper = true),
    ZK_FLAG("-steam", o.steam = true),
    ZK_FLAG("-audiodebug", o.debugOutputMask |= 0x10),
    ZK_FLAG("-networkdebug", o.networkDebug = true),
    ZK_FLAG("-software", (void)o),
    ZK_FLAG("-intel", (void)o),
    ZK_FLAG("-vanillaGFX", (void)o),
    ZK_FLAG("-compresstextures", (void)o),
    ZK_FLAG("-runTest", (void)o),
    ZK_FLAG("-nosteamrestart", (void)o),
};

#undef ZK_FLAG
#undef ZK_TEXT

} // namespace

void ParseCommandLine(const char* text)
{
    RunnerOptions& o = g_RunnerOptions;
    // Only these fields start afresh on each parse, even for null text; the others keep what an
    // earlier parse gave them.
    o.newExecutor = true;
    o.debug = false;
    o.extBypass = false;
    o.recording = false;
    o.playback = false;
    o.noAudio = false;
    o.inAWindow = false;
    o.debugOutputMask = 0;
    if (text == nullptr) return;
    s_Arguments.clear();

    const std::string line(text);
    std::string token, value, second;
    size_t pos = 0;
    while (pos < line.size()) {
        pos = CommandLine_NextToken(pos, line, token);
        // Trailing blanks or a quoted empty argument give an empty token, which names no option.
        if (token.empty()) continue;
        for (const OptionRow& row : kOptions) {
            if (token != row.name) continue;
            value.clear();
            second.clear();
            // The next token is the value whatever it looks like: "-game -debug" sets the game
            // file to "-debug" and leaves debug off. At the end of the line the value is empty.
            if (row.kind != OptionKind::Flag) pos = CommandLine_NextToken(pos, line, value);
            if (row.kind == OptionKind::ProfileDump) pos = CommandLine_NextToken(pos, line, second);
            row.apply(o, value, second);
            break;
        }
    }
}

bool BuildRestartCommandLine()
{
    RunnerOptions& o = g_RunnerOptions;
    if (o.exitGame.empty()) return false;
    // The quotes keep a path with spaces together as one token in the next parse.
    g_CommandLine = "-game \"" + o.exitGame + "\"";
    // Cleared so that the next call returns false, unless the new pass names another "-exit" game.
    o.exitGame.clear();
    return true;
}
