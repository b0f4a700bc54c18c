/*
 * Parses text into a tree of Json nodes by recursive descent and finds members in it. ParseValue
 * chooses a reader by the first character, and arrays and objects call it again for their
 * elements, one depth level down. Each reader returns the position after what it consumed, or null
 * on failure; the null travels up to Json_create, which frees the partial tree. The failure
 * position is a single shared pointer into the caller's text, so parses on several threads would
 * overwrite it, and it is meaningful only while that text exists.
 */
#include "skeleton/json.h"

#include <climits>
#include <cmath>

#include "skeleton/extension.h"

namespace {

const char* errorPosition = nullptr;

Json* NewNode()
{
    // The zeroed node matters: unset links and strings stay null, so a half-parsed node can be
    // disposed of, and false needs no stored value.
    return SP_NEW(Json);
}

// Counts space and all control characters as blank. The unsigned cast stops bytes from 0x80 up,
// negative where char is signed, from passing as blanks.
const char* Skip(const char* in)
{
    while (*in && static_cast<unsigned char>(*in) <= 32) ++in;
    return in;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four characters of a code point escape; false when the text
// ends before all four are there.
bool ReadCodePoint(const char* at, unsigned* value)
{
    for (int i = 0; i < 4; ++i)
        if (!at[i]) return false;
    unsigned result = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = HexValue(at[i]);
        if (digit < 0) break;
        result = result * 16 + static_cast<unsigned>(digit);
    }
    *value = result;
    return true;
}

// Writes one to four bytes without a terminator and returns the new end: 0xE9 becomes C3 A9.
char* WriteUtf8(char* out, unsigned code)
{
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

const char* ParseString(Json* item, const char* str)
{
    if (*str != '"') {
        errorPosition = str;
        return nullptr;
    }
    const char* ptr = str + 1;
    size_t length = 0;
    while (*ptr && *ptr != '"') {
        // An escape pair counts as one character, which also keeps an escaped quote from ending
        // the string.
        if (*ptr == '\\') {
            ++ptr;
            if (!*ptr) break;
        }
        ++ptr;
        ++length;
    }
    char* out = SP_MALLOC(char, length + 1);
    if (!out) return nullptr;
    // Stored on the node before decoding, so Json_dispose owns the buffer if a later step fails.
    item->valueString = out;
    ptr = str + 1;
    while (*ptr && *ptr != '"') {
        if (*ptr != '\\') {
            *out++ = *ptr++;
            continue;
        }
        ++ptr;
        if (!*ptr) break;
        switch (*ptr) {
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            unsigned code = 0;
            if (!ReadCodePoint(ptr + 1, &code)) {
                while (*ptr) ++ptr;
                continue;
            }
            // Steps over the u and its four digits. The continue statements in this case go on
            // with the outer loop and bypass the ++ptr below the switch, which serves the
            // one-letter escapes.
            ptr += 5;
            // A zero would cut the text short for every reader of the C string, and a low
            // surrogate without its high half is no character; both are dropped.
            if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) continue;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (ptr[0] != '\\' || ptr[1] != 'u') continue;
                unsigned low = 0;
                if (!ReadCodePoint(ptr + 2, &low)) {
                    while (*ptr) ++ptr;
                    continue;
                }
                ptr += 6;
                if (low < 0xDC00 || low > 0xDFFF) continue;
                // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF600 = 0x1F600.
                code = 0x10000 + (((code & 0x3FF) << 10) | (low & 0x3FF));
            }
            out = WriteUtf8(out, code);
            continue;
        }
        // Quotes, backslashes, slashes and unknown escapes stand for themselves.
        default: *out++ = *ptr; break;
        }
        ++ptr;
    }
    *out = 0;
    if (*ptr == '"') ++ptr;
    item->type = Json_String;
    return ptr;
}

const char* ParseNumber(Json* item, const char* num)
{
    const char* ptr = num;
    double value = 0;
    bool negative = false;
    if (*ptr == '-') {
        negative = true;
        ++ptr;
    }
    while (IsDigit(*ptr)) value = value * 10 + (*ptr++ - '0');
    if (*ptr == '.') {
        ++ptr;
        double fraction = 0;
        int digits = 0;
        while (IsDigit(*ptr)) {
            fraction = fraction * 10 + (*ptr++ - '0');
            ++digits;
        }
        // The fraction digits are gathered as a whole number and scaled once: 2.25 is 2 + 25 /
        // 100.
        value += fraction / static_cast<float>(pow(10.0, digits));
    }
    if (negative) value = -value;
    if (*ptr == 'e' || *ptr == 'E') {
        ++ptr;
        bool negativeExponent = false;
        if (*ptr == '-') {
            negativeExponent = true;
            ++ptr;
        } else if (*ptr == '+') {
            ++ptr;
        }
        double exponent = 0;
        while (IsDigit(*ptr)) exponent = exponent * 10 + (*ptr++ - '0');
        double scale = static_cast<float>(pow(10.0, exponent));
        // A negative exponent divides by the positive power: 25e-1 is 25 / 10 = 2.5.
        value = negativeExponent ? value / scale : value * scale;
    }
    if (ptr == num) {
        errorPosition = num;
        return nullptr;
    }
    item->valueFloat = static_cast<float>(value);
    // NaN and out-of-range values are handled before the cast, which is undefined for them. 0e999
    // multiplies zero by infinity and stores 0, while 1e999 stores INT_MAX; in-range values lose
    // their fraction.
    if (std::isnan(value)) item->valueInt = 0;
    else if (value >= static_cast<double>(INT_MAX)) item->valueInt = INT_MAX;
    else if (value <= static_cast<double>(INT_MIN)) item->valueInt = INT_MIN;
    else item->valueInt = static_cast<int>(value);
    item->type = Json_Number;
    return ptr;
}

const char* ParseValue(Json* item, const char* value, int depth);

// A new node added after `previous` at the end of the item's children.
Json* AppendChild(Json* item, Json*& previous)
{
    Json* child = NewNode();
    if (!child) return nullptr;
    // The child is linked before it is parsed, so a failure inside it still leaves it reachable
    // from the root for disposal. Keeping the last child avoids walking the list on each append.
    if (previous) previous->next = child;
    else item->child = child;
    previous = child;
    item->size++;
    return child;
}

const char* ParseArray(Json* item, const char* value, int depth)
{
    item->type = Json_Array;
    value = Skip(value + 1);
    // The empty array must be caught here, because the loop demands a value each time round. That
    // is also why a bracket straight after a comma fails in ParseValue.
    if (*value == ']') return value + 1;
    Json* previous = nullptr;
    while (true) {
        Json* child = AppendChild(item, previous);
        if (!child) return nullptr;
        value = ParseValue(child, Skip(value), depth + 1);
        if (!value) return nullptr;
        value = Skip(value);
        if (*value == ',') {
            ++value;
            continue;
        }
        if (*value == ']') return value + 1;
        errorPosition = value;
        return nullptr;
    }
}

const char* ParseObject(Json* item, const char* value, int depth)
{
    item->type = Json_Object;
    value = Skip(value + 1);
    if (*value == '}') return value + 1;
    Json* previous = nullptr;
    while (true) {
        Json* child = AppendChild(item, previous);
        if (!child) return nullptr;
        value = ParseString(child, Skip(value));
        if (!value) return nullptr;
        value = Skip(value);
        // ParseString leaves the key in valueString. It moves to name and the field is cleared, so
        // a string value can take its place and the key is not freed twice; the value's reader
        // also replaces the type.
        child->name = child->valueString;
        child->valueString = nullptr;
        if (*value != ':') {
            errorPosition = value;
            return nullptr;
        }
        value = ParseValue(child, Skip(value + 1), depth + 1);
        if (!value) return nullptr;
        value = Skip(value);
        if (*value == ',') {
            ++value;
            continue;
        }
        if (*value == '}') return value + 1;
        errorPosition = value;
        return nullptr;
    }
}

const char* ParseValue(Json* item, const char* value, int depth)
{
    // The root is depth 0, so 513 nested arrays are accepted and the next one is refused.
    if (depth > Json_MAX_DEPTH) {
        errorPosition = value;
        return nullptr;
    }
    switch (*value) {
    case 'n':
        // The comparisons stop at the first mismatch, so text ending inside the word is not read
        // past its zero.
        if (value[1] == 'u' && value[2] == 'l' && value[3] == 'l') {
            item->type = Json_NULL;
            return value + 4;
        }
        break;
    case 'f':
        if (value[1] == 'a' && value[2] == 'l' && value[3] == 's' && value[4] == 'e') {
            item->type = Json_False;
            return value + 5;
        }
        break;
    case 't':
        if (value[1] == 'r' && value[2] == 'u' && value[3] == 'e') {
            item->type = Json_True;
            // Lets Json_getInt return 1 for true and 0 for false.
            item->valueInt = 1;
            return value + 4;
        }
        break;
    case '"':
        return ParseString(item, value);
    case '[':
        return ParseArray(item, value, depth);
    case '{':
        return ParseObject(item, value, depth);
    default:
        if (*value == '-' || IsDigit(*value)) return ParseNumber(item, value);
        break;
    }
    errorPosition = value;
    return nullptr;
}

bool NamesMatch(const char* a, const char* b)
{
    // Array elements have no name, so null has to be handled; it matches only another null.
    if (!a || !b) return a == b;
    while (*a && *b) {
        char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
        ++a;
        ++b;
    }
    // Equal only if both names ended together, so "bone" does not match "bones".
    return *a == *b;
}

}  // namespace

Json* Json_create(const char* text)
{
    // Clears the previous failure. If Json_create then returns null with no error position, the
    // text was null or an allocation failed.
    errorPosition = nullptr;
    if (!text) return nullptr;
    Json* root = NewNode();
    if (!root) return nullptr;
    if (!ParseValue(root, Skip(text), 0)) {
        Json_dispose(root);
        return nullptr;
    }
    return root;
}

void Json_dispose(Json* node)
{
    while (node) {
        // The sibling is read before its node is freed. Siblings are handled by the loop and only
        // children by recursion, so stack use follows nesting depth, not list length.
        Json* next = node->next;
        if (node->child) Json_dispose(node->child);
        SP_FREE(node->valueString);
        SP_FREE(node->name);
        SP_FREE(node);
        node = next;
    }
}

const char* Json_getError()
{
    return errorPosition;
}

Json* Json_getItem(Json* object, const char* name)
{
    // A linear walk on every lookup, so repeated access to a large object is better done by
    // following next.
    for (Json* child = object->child; child; child = child->next)
        if (NamesMatch(child->name, name)) return child;
    return nullptr;
}

Json* Json_getItemAt(Json* object, int index)
{
    if (index < 0) return nullptr;
    Json* child = object->child;
    while (child && index-- > 0) child = child->next;
    return child;
}

const char* Json_getString(Json* object, const char* name, const char* defaultValue)
{
    Json* item = Json_getItem(object, name);
    // A member that is not a string yields null even when a default is given, so callers must
    // expect null for a number or an object.
    return item ? item->valueString : defaultValue;
}

float Json_getFloat(Json* object, const char* name, float defaultValue)
{
    Json* item = Json_getItem(object, name);
    // A string member such as "5" gives 0 here, since its text is never converted.
    return item ? item->valueFloat : defaultValue;
}

int Json_getInt(Json* object, const char* name, int defaultValue)
{
    Json* item = Json_getItem(object, name);
    return item ? item->valueInt : defaultValue;
}
