/*
 * Provides the rollback code's millisecond clock, environment settings, random seeding, log and
 * fatal assertion. The first log call reads the settings and fixes the start time from which later
 * lines are stamped, so a replacement clock source belongs in place before it.
 */
#include "rollback/rollback_log.h"

#include "platform/clock/os_clock.h"
#include "platform/dialog/modal_dialog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace {

struct LogState {
    bool enabled = false;
    bool toFile = false;
    FILE* file = nullptr;
    uint32_t start = 0;
};

uint32_t (*g_clockSource)() = nullptr;

uint32_t SystemMilliseconds() {
    return static_cast<uint32_t>(OsClock_Nanoseconds() / 1000000);
}

LogState& Log() {
    static LogState state;
    static std::once_flag once;
    // Runs once per process, so changing the environment variables after the first log call has no
    // effect.
    std::call_once(once, [] {
        state.enabled = GetEnvBool("ggpo_log");
        state.toFile = state.enabled && GetEnvBool("ggpo_log_file");
        state.start = RollbackTime();
    });
    return state;
}

// The variable's value, cut to 1,023 characters; false when absent.
bool ReadEnv(const char* name, char (&buffer)[1024]) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return false;
    }
    std::snprintf(buffer, sizeof buffer, "%s", value);
    return true;
}

}  // namespace

uint32_t RollbackTime() {
    const uint32_t now = g_clockSource != nullptr ? g_clockSource() : SystemMilliseconds();
    // Zero is turned into 1, so a returned time is never 0.
    return now == 0 ? 1 : now;
}

void RollbackTime_SetSource(uint32_t (*source)()) {
    g_clockSource = source;
}

int RollbackProcessId() {
    return static_cast<int>(getpid());
}

int GetEnvInt(const char* name) {
    char buffer[1024];
    if (!ReadEnv(name, buffer)) {
        return 0;
    }
    return static_cast<int>(std::strtol(buffer, nullptr, 10));
}

bool GetEnvBool(const char* name) {
    char buffer[1024];
    if (!ReadEnv(name, buffer)) {
        return false;
    }
    // A leading non-zero number or "true" in any letter case counts as true; "0", "yes" and an
    // empty value give false.
    return std::strtol(buffer, nullptr, 10) != 0 || strcasecmp(buffer, "true") == 0;
}

int SeedRandom() {
    // Adding the process id gives two processes started in the same millisecond different seeds.
    std::srand(RollbackTime() + static_cast<uint32_t>(RollbackProcessId()));
    return 1;
}

void RollbackLog(const char* format, ...) {
    LogState& log = Log();
    if (!log.enabled) {
        return;
    }
    // The file is opened at the first enabled line. If that fails, the line goes to stdout and the
    // next call tries again.
    if (log.toFile && log.file == nullptr) {
        char name[128];
        std::snprintf(name, sizeof name, "log-%d.log", RollbackProcessId());
        log.file = std::fopen(name, "w");
    }
    FILE* out = log.file != nullptr ? log.file : stdout;
    // Unsigned subtraction stays right when the 32-bit clock wraps. An elapsed 12345 prints as
    // 12.345.
    const uint32_t elapsed = RollbackTime() - log.start;
    std::fprintf(out, "%u.%03u : ", elapsed / 1000, elapsed % 1000);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void RollbackAssert(const char* condition, const char* unit, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", condition, unit, line,
                  RollbackProcessId());
    RollbackLog("%s\n\n\n\n", text);
    std::fprintf(stderr, "%s\n", text);
    DialogBackend_System().message("GGPO Assertion Failed", text);
    // _Exit is not required to flush open streams, so buffered output is written out first.
    std::fflush(nullptr);
    // A broken invariant ends the process as a failure, so scripts and
    // supervisors that watch the exit status see it.
    std::_Exit(1);
}
