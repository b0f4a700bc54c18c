/*
 * Answers both built-ins from the recorded token list; an index that is negative or past the end
 * gives an empty string.
 */
#include "game/parameter_builtins.h"

#include "core/command_line.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"

ZK_BUILTIN(parameter_count) { SetResultReal(result, double(CommandLine_Arguments().size())); }

ZK_BUILTIN(parameter_string)
{
    const int32_t n = HVGetInt32(args, 0);
    const std::vector<std::string>& tokens = CommandLine_Arguments();
    SetResultString(result, n >= 0 && size_t(n) < tokens.size() ? tokens[size_t(n)] : std::string());
}
