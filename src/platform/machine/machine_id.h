// The machine identifier text: the system's machine id (/etc/machine-id),
// or "NOT SUPPORTED" when it cannot be read or is empty.
#pragma once

#include <string>

std::string OsMachine_IdText();
