// The instance activation built-ins (instance_deactivate_all to
// instance_activate_region); none of them sets a result.
#pragma once

// Appends the built-ins to the built-in table in their registration order.
void RegisterActivationFunctions();
