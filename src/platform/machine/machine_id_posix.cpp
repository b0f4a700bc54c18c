/*
 * Reads the id file afresh on each call, strips white space from its end and answers with the
 * fixed text whenever no usable id is left.
 */
#include "platform/machine/machine_id.h"

#include <cstdio>

namespace {

constexpr const char* kMachineIdPath = "/etc/machine-id";
constexpr const char* kNotSupported = "NOT SUPPORTED";
// A machine id is 32 hexadecimal digits; anything longer is not one.
constexpr size_t kMaxIdLength = 256;

bool IsTrailingSpace(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

}  // namespace

std::string OsMachine_IdText()
{
    std::FILE* file = std::fopen(kMachineIdPath, "rb");
    if (file == nullptr) return kNotSupported;
    char text[kMaxIdLength + 1];
    // The buffer has one byte more than the limit, so an oversized file shows itself: it gives 257
    // bytes, which is over 256.
    const size_t n = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    if (n > kMaxIdLength) return kNotSupported;
    std::string id(text, n);
    while (!id.empty() && IsTrailingSpace(id.back())) id.pop_back();
    if (id.empty() || id.find('\0') != std::string::npos) return kNotSupported;
    return id;
}
