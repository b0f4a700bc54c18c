// RegisterPhysicsFunctions appends the 98 physics built-ins to the built-in
// table in their registration order (world, fixtures and bodies; joints;
// particles) and installs the phy_* variables' host.
#pragma once

void RegisterPhysicsFunctions();
