// RegisterDeviceFunctions: the withdrawn in-app purchase built-ins, then the
// operating-system, device, cloud, analytics, hash and encoding built-ins
// (with their older Halvenor_ names) and the stubs of other targets' built-ins,
// in the engine's fixed order, followed by the reserved internal functions.
#pragma once

void RegisterDeviceFunctions();
