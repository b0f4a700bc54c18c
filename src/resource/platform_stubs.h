// Built-ins of other targets (consoles, phones, stores, browsers) that this
// runner registers so that games written for them load and run: each name
// is bound to a stub with a fixed result that never reads its arguments.
// The name lists are data, in their registration order.
#pragma once

#include <cstdint>
#include <span>

#include "value/builtin_function_table.h"

// Result real 0.
void extension_stubfunc_real(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result an empty string.
void extension_stubfunc_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result real -1.
void PlatformStub(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct StubName {
    const char* name;
    int32_t argc;
};
// Appends every name bound to one function.
void AddStubFunctions(std::span<const StubName> names, TRoutine function);

extern const std::span<const StubName> kPushAndAchievementStubs;
extern const std::span<const StubName> kClickableStubs;
extern const std::span<const StubName> kAchievementLoginStubs;
extern const std::span<const StubName> kWinPhoneStubs;
extern const std::span<const StubName> kConsoleStubs;
extern const std::span<const StubName> kAdStubs;
extern const std::span<const StubName> kConsoleStubsLater;
extern const std::span<const StubName> kSwitchStubs;

// The withdrawn in-app purchase built-ins (each logs that it is deprecated).
void RegisterIAPFunctions();
// The Windows 8 and UWP built-ins (each logs that it is not supported).
void RegisterWin8Functions();

// qes_release_mode(on): 0.5 and above binds the unchecked grid accessors,
// below it the validating ones.
void F_qes_release_mode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
