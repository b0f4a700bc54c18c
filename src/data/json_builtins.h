// Registration of the JSON built-ins: json_encode, json_decode,
// json_stringify and json_parse, in that order.
#pragma once

void RegisterJsonFunctions();
