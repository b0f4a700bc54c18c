/*
 * Installs the probe namer and then starts the profiler, turning an empty report file name into
 * the null that stands for no report.
 */
#include "net/profiler_start.h"

#include "core/game_header_info.h"
#include "core/profiler.h"
#include "value/builtin_function_table.h"
#include "vm/code.h"

namespace {

std::string ProbeName(uint32_t kind, uint32_t id)
{
    // A null name must not reach the std::string return value, whose construction from null is
    // undefined.
    if (kind == kProfileCode && id < g_CodeChunk.count && g_CodeChunk.entries[id].name != nullptr)
        return g_CodeChunk.entries[id].name;
    if (kind == kProfileBuiltin && int64_t(id) < BuiltinFunctionCount)
        return BuiltinFunctions[id].name;
    return "";
}

} // namespace

void Profiler_Start(const std::string& reportFile, int32_t seconds)
{
    Profiler::SetNamer(ProbeName);
    Profiler::Init(reportFile.empty() ? nullptr : reportFile.c_str(), seconds, g_GameHeader.majorVersion == 1);
}
