// Registration of the data-structure built-ins, in the engine's fixed order.
#pragma once

void RegisterDataStructureFunctions();
