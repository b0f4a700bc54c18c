// HTTP built-ins: http_get, http_post_string, http_get_file and http_request
// start requests (only for "http://" and "https://" URLs) and return the id
// the request's asynchronous HTTP event (62) will carry, or -1. The
// completion handlers build that event's map: the response as text, saved to
// a file in the save area, or written into a buffer. A response cut short
// gives "status" -1 with the text or buffer holding what arrived; it is not
// saved to its file.
#pragma once

#include <cstdint>
#include <string>

class DsMap;

// The request header text of a header map: one "key: value" CR LF line per
// entry in the map's order. A "Content-Length" entry (any letter case) lowers
// *bodyLength to its value when that is smaller (or *bodyLength is negative);
// the line of a key spelled exactly "Content-Length" carries *bodyLength.
// *cookie is set when the map has a "Cookie" entry. The caller holds the DsMutex.
std::string Http_HeaderText(const DsMap* map, int32_t* bodyLength, bool* cookie);

// Appends the six HTTP built-ins (http_post_string, http_get, http_get_file,
// http_request, http_get_request_crossorigin, http_set_request_crossorigin).
void RegisterHttpFunctions();
