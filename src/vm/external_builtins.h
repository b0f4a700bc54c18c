// Built-ins of external library functions (external_define, external_call,
// external_free) and of extension package options (extension_exists,
// extension_get_options, extension_get_option_count,
// extension_get_option_names, extension_get_option_value).
#pragma once

void RegisterExternalFunctions();
void RegisterExtensionOptionFunctions();
