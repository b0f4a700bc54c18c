// Installs the objects subsystem as the interpreter's source of instances.
#pragma once

void InstanceAccess_Install();
