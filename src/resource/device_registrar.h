// RegisterDeviceFunctions: the operating-system, device, hash and encoding
// built-ins with their older Halvenor_ names, in the engine's fixed order,
// followed by the reserved internal functions.
#pragma once

void RegisterDeviceFunctions();
