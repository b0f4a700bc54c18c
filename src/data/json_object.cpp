/*
 * Holds JSON values as reference-counted nodes and writes them out as text. Objects keep their
 * members in an open-addressing hash table whose entries are also linked in insertion order, and
 * the writer and the teardown follow those links rather than the slots. Adding a value to an
 * object or array hands over the caller's reference, so releasing the last reference to a root
 * releases its hold on the whole tree. A null pointer is accepted as JSON null wherever a value is
 * written, typed or released. Text is built in a print buffer kept by the node being serialised,
 * and the returned pointer lives no longer than that buffer.
 */
#include "data/json_object.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"

namespace {

constexpr int32_t kPrintbufInitialSize = 32;
constexpr int32_t kObjectInitialSlots = 16;
constexpr int32_t kArrayInitialSlots = 32;
constexpr double kMaxLoadFactor = 0.66;

// These two are markers and not strings. They have to be ruled out by address before a key is
// compared or freed, since reading through them would fault.
const char* const LH_EMPTY = reinterpret_cast<const char*>(~uintptr_t{0});
const char* const LH_FREED = reinterpret_cast<const char*>(~uintptr_t{0} - 1);

bool IsLiveKey(const char* key) { return key != LH_EMPTY && key != LH_FREED; }

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, false));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// ---------------------------------------------------------------------------
// Member tables

uint32_t lh_text_hash(const char* key)
{
    uint32_t h = 0;
    // Arithmetic wraps at 32 bits. The cast to signed char makes bytes from 0x80 up hash alike
    // whether plain char is signed or not. The key "a" gives 0x61 + 0x9E370001 = 0x9E370062, which
    // is slot 2 in a table of 16.
    for (const char* p = key; *p != '\0'; ++p)
        h = h * 129u + 0x9E370001u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

bool lh_text_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

lh_entry* lh_table_lookup_entry(lh_table* t, const char* key)
{
    ++t->lookups;
    uint32_t slot = lh_text_hash(key) % static_cast<uint32_t>(t->size);
    // An empty slot proves the key absent, but a freed one does not, so the probe goes on past it.
    // The bound on probes ends the search in a table that has no empty slot left.
    for (int32_t probes = 0; probes < t->size; ++probes) {
        lh_entry* e = &t->table[slot];
        if (e->key == LH_EMPTY) return nullptr;
        if (e->key != LH_FREED && lh_text_equal(e->key, key)) return e;
        if (++slot == static_cast<uint32_t>(t->size)) slot = 0;
    }
    return nullptr;
}

lh_entry* NewEntries(int32_t size)
{
    auto* entries = static_cast<lh_entry*>(MemoryManager::Alloc(sizeof(lh_entry) * static_cast<uint64_t>(size), true));
    // Running out of memory here ends the process, so callers do not test for null.
    if (entries == nullptr) {
        std::fputs("lh_table_new: hv_calloc failed\n", stdout);
        std::exit(1);
    }
    // A zeroed key is not the empty marker, so each slot has to be marked before the first lookup.
    for (int32_t i = 0; i < size; ++i) entries[i].key = LH_EMPTY;
    return entries;
}

lh_table* lh_table_new(int32_t size)
{
    auto* table = static_cast<lh_table*>(MemoryManager::Alloc(sizeof(lh_table), true));
    if (table == nullptr) {
        std::fputs("lh_table_new: hv_calloc failed\n", stdout);
        std::exit(1);
    }
    table->size = size;
    table->table = NewEntries(size);
    return table;
}

// Stores key and value in the first empty or freed slot of key's probe path
// and links the entry at the tail of the insertion order.
void PlaceEntry(lh_table* t, const char* key, json_object* value)
{
    uint32_t slot = lh_text_hash(key) % static_cast<uint32_t>(t->size);
    // Does not look for an equal key, so the caller must have removed one before. The loop ends
    // only because the load limit leaves slots that are not live. The key pointer is kept as it
    // is, and the table then owns it.
    while (IsLiveKey(t->table[slot].key)) {
        ++t->collisions;
        if (++slot == static_cast<uint32_t>(t->size)) slot = 0;
    }
    lh_entry* e = &t->table[slot];
    e->key = key;
    e->value = value;
    ++t->count;
    e->next = nullptr;
    e->prev = t->tail;
    if (t->tail != nullptr) t->tail->next = e;
    else t->head = e;
    t->tail = e;
}

// Doubles the table, re-inserting every entry in insertion order (keys and
// values move over; nothing is freed but the old slot array).
void lh_table_resize(lh_table* t, int32_t newSize)
{
    lh_table grown{};
    grown.size = newSize;
    grown.table = NewEntries(newSize);
    // Only linked entries move, so freed markers disappear and probe paths get shorter. The count
    // in t is still right, as the same entries remain. Entries change address, so no lh_entry
    // pointer may be kept across an insertion.
    for (lh_entry* e = t->head; e != nullptr; e = e->next) PlaceEntry(&grown, e->key, e->value);
    // The old slots are freed only now, because the loop above reads its links from them.
    MemoryManager::Free(t->table);
    t->table = grown.table;
    t->size = newSize;
    t->head = grown.head;
    t->tail = grown.tail;
    ++t->resizes;
}

void lh_table_insert(lh_table* t, const char* key, json_object* value)
{
    ++t->inserts;
    // Checked before the new entry is placed. With 16 slots the limit is 10.56, so the twelfth
    // member finds 11 entries and the table grows to 32.
    if (static_cast<double>(t->count) > static_cast<double>(t->size) * kMaxLoadFactor) lh_table_resize(t, t->size * 2);
    PlaceEntry(t, key, value);
}

void FreeEntry(lh_entry* e)
{
    MemoryManager::Free(const_cast<char*>(e->key));
    json_object_release(e->value);
}

int lh_table_delete(lh_table* t, const char* key)
{
    lh_entry* e = lh_table_lookup_entry(t, key);
    if (e == nullptr) return -1;
    ++t->deletes;
    --t->count;
    FreeEntry(e);
    e->value = nullptr;
    // Marked as freed and not as empty, so that probe paths running through this slot stay whole.
    // If A and B both hash to slot 2, B sits in slot 3; an empty slot 2 would make B impossible to
    // find once A is deleted.
    e->key = LH_FREED;
    if (e->prev != nullptr) e->prev->next = e->next;
    else t->head = e->next;
    if (e->next != nullptr) e->next->prev = e->prev;
    else t->tail = e->prev;
    e->next = nullptr;
    e->prev = nullptr;
    return 0;
}

void lh_table_free(lh_table* t)
{
    // Deleted entries are no longer linked, so the walk does not try to free a marker key.
    for (lh_entry* e = t->head; e != nullptr; e = e->next) FreeEntry(e);
    MemoryManager::Free(t->table);
    MemoryManager::Free(t);
}

// ---------------------------------------------------------------------------
// Array lists

array_list* array_list_new()
{
    auto* list = static_cast<array_list*>(MemoryManager::Alloc(sizeof(array_list), true));
    list->size = kArrayInitialSlots;
    list->array = static_cast<json_object**>(
        MemoryManager::Alloc(sizeof(json_object*) * static_cast<uint64_t>(kArrayInitialSlots), true));
    return list;
}

// Takes over the caller's reference whatever happens: if the array cannot grow, the value is
// released and the array stays as it was.
void array_list_put_idx(array_list* list, int32_t index, json_object* value)
{
    if (index >= list->size) {
        // Computed in 64 bits so that doubling cannot overflow before the limit is tested. Storing
        // at index 32 in a full list of 32 gives max(64, 33) = 64 slots.
        const int64_t grown = std::max<int64_t>(int64_t{2} * list->size, int64_t{index} + 1);
        if (grown > INT32_MAX) {
            json_object_release(value);
            return;
        }
        auto* array = static_cast<json_object**>(
            MemoryManager::Realloc(list->array, sizeof(json_object*) * static_cast<uint64_t>(grown)));
        if (array == nullptr) {
            json_object_release(value);
            return;
        }
        list->array = array;
        list->size = static_cast<int32_t>(grown);
    }
    json_object_release(list->array[index]);
    list->array[index] = value;
    if (index >= list->length) list->length = index + 1;
}

void array_list_free(array_list* list)
{
    for (int32_t i = 0; i < list->length; ++i) json_object_release(list->array[i]);
    MemoryManager::Free(list->array);
    MemoryManager::Free(list);
}

// ---------------------------------------------------------------------------
// Values

json_object* NewValue(json_type type)
{
    auto* value = static_cast<json_object*>(MemoryManager::Alloc(sizeof(json_object), true));
    value->o_type = type;
    // This first reference belongs to whoever asked for the node.
    value->refcount = 1;
    return value;
}

// Reached only when the last reference goes. Containers release their children in turn, so the
// depth of the recursion follows the nesting of the tree.
void DeleteValue(json_object* value)
{
    switch (value->o_type) {
    case json_type_object: lh_table_free(value->o.c_object); break;
    case json_type_array: array_list_free(value->o.c_array); break;
    case json_type_string: MemoryManager::Free(value->o.c_string); break;
    default: break;
    }
    if (value->pb != nullptr) printbuf_free(value->pb);
    MemoryManager::Free(value);
}

// ---------------------------------------------------------------------------
// Writer

void WriteValue(json_object* value, printbuf* pb);

void WriteDouble(double d, printbuf* pb)
{
    // JSON has no number for infinities or NaN, so they are written as quoted strings and would be
    // read back as strings.
    if (std::isinf(d)) {
        printbuf_format(pb, "%s", d < 0 ? "\"-infinity\"" : "\"infinity\"");
        return;
    }
    if (std::isnan(d)) {
        printbuf_format(pb, "%s", "\"nan\"");
        return;
    }
    const int32_t start = pb->length;
    printbuf_format(pb, "%.32g", d);
    // The search starts where this number starts, as an earlier number in the buffer may contain a
    // point. A double 3 becomes 3.0, which keeps it distinct from the int 3, while 0.5 is left
    // alone.
    if (std::memchr(pb->buf + start, '.', static_cast<size_t>(pb->length - start)) == nullptr)
        printbuf_append(pb, ".0", 2);
}

// Members a and b with the ints 1 and 2 give { "a": 1, "b": 2 }, and an object without members
// gives { }.
void WriteObject(json_object* object, printbuf* pb)
{
    printbuf_append(pb, "{", 1);
    bool first = true;
    for (lh_entry* e = object->o.c_object->head; e != nullptr; e = e->next) {
        if (!first) printbuf_append(pb, ",", 1);
        first = false;
        printbuf_append(pb, " \"", 2);
        json_escape_text(pb, e->key);
        printbuf_append(pb, "\": ", 3);
        WriteValue(e->value, pb);
    }
    printbuf_append(pb, " }", 2);
}

void WriteArray(json_object* array, printbuf* pb)
{
    printbuf_append(pb, "[", 1);
    const array_list* list = array->o.c_array;
    for (int32_t i = 0; i < list->length; ++i) {
        // The first element follows a single space and later ones a comma and a space: [ 1, 2 ],
        // or [ ] when empty.
        printbuf_append(pb, i == 0 ? " " : ", ", i == 0 ? 1 : 2);
        WriteValue(list->array[i], pb);
    }
    printbuf_append(pb, " ]", 2);
}

void WriteValue(json_object* value, printbuf* pb)
{
    if (value == nullptr) {
        printbuf_append(pb, "null", 4);
        return;
    }
    switch (value->o_type) {
    case json_type_null: printbuf_append(pb, "null", 4); break;
    case json_type_boolean: value->o.c_boolean ? printbuf_append(pb, "true", 4) : printbuf_append(pb, "false", 5); break;
    case json_type_int: printbuf_format(pb, "%d", value->o.c_int); break;
    case json_type_double: WriteDouble(value->o.c_double, pb); break;
    case json_type_string:
        printbuf_append(pb, "\"", 1);
        json_escape_text(pb, value->o.c_string);
        printbuf_append(pb, "\"", 1);
        break;
    case json_type_object: WriteObject(value, pb); break;
    case json_type_array: WriteArray(value, pb); break;
    }
}

// Serialises value into its own print buffer (created on first use).
const char* Serialise(json_object* value)
{
    // The buffer is reused, so serialising the same node again overwrites the text returned
    // before. Nested values are written into this buffer too and leave their own untouched.
    if (value->pb == nullptr) {
        value->pb = printbuf_new();
        if (value->pb == nullptr) return nullptr;
    } else {
        printbuf_reset(value->pb);
    }
    WriteValue(value, value->pb);
    return value->pb->buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Print buffers

printbuf* printbuf_new()
{
    auto* pb = static_cast<printbuf*>(MemoryManager::Alloc(sizeof(printbuf), true));
    if (pb == nullptr) return nullptr;
    pb->buf = static_cast<char*>(MemoryManager::Alloc(kPrintbufInitialSize, true));
    if (pb->buf == nullptr) {
        MemoryManager::Free(pb);
        return nullptr;
    }
    pb->size = kPrintbufInitialSize;
    return pb;
}

int32_t printbuf_append(printbuf* pb, const char* bytes, int32_t n)
{
    if (n < 0) return -1;
    // Using <= keeps one byte for the terminator: an empty buffer of 32 takes 31 characters as it
    // is, while 32 make it grow to max(64, 40) = 64. When growing fails, -1 is returned and the
    // existing text is unchanged. The bytes must not come from pb itself, since the reallocation
    // may move them.
    if (pb->size - pb->length <= n) {
        const int64_t grown = std::max<int64_t>(int64_t{2} * pb->size, int64_t{pb->length} + n + 8);
        if (grown > INT32_MAX) return -1;
        auto* buf = static_cast<char*>(MemoryManager::Realloc(pb->buf, static_cast<uint64_t>(grown)));
        if (buf == nullptr) return -1;
        pb->buf = buf;
        pb->size = static_cast<int32_t>(grown);
    }
    std::memcpy(pb->buf + pb->length, bytes, static_cast<size_t>(n));
    pb->length += n;
    pb->buf[pb->length] = '\0';
    return n;
}

int32_t printbuf_format(printbuf* pb, const char* format, ...)
{
    char local[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) return -1;
    // vsnprintf returns the full length without the terminator, so up to 127 characters fit in
    // local and longer text was cut off there.
    if (n < static_cast<int>(sizeof local)) return printbuf_append(pb, local, n);
    auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(n) + 1, false));
    if (text == nullptr) return -1;
    // The arguments were used up by the measuring pass, so they have to be started again for the
    // second one.
    va_start(args, format);
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    const int32_t result = printbuf_append(pb, text, n);
    MemoryManager::Free(text);
    return result;
}

void printbuf_reset(printbuf* pb)
{
    // The allocation is kept at its grown size for the next text.
    pb->length = 0;
    pb->buf[0] = '\0';
}

void printbuf_free(printbuf* pb)
{
    if (pb == nullptr) return;
    MemoryManager::Free(pb->buf);
    MemoryManager::Free(pb);
}

// ---------------------------------------------------------------------------
// Values

json_object* json_object_new_object()
{
    json_object* value = NewValue(json_type_object);
    value->o.c_object = lh_table_new(kObjectInitialSlots);
    return value;
}

json_object* json_object_new_array()
{
    json_object* value = NewValue(json_type_array);
    value->o.c_array = array_list_new();
    return value;
}

json_object* json_object_new_boolean(int32_t b)
{
    json_object* value = NewValue(json_type_boolean);
    // Only the low byte is kept, so a true value should be passed as 1; 256 would be stored as
    // false.
    value->o.c_boolean = static_cast<uint8_t>(b);
    return value;
}

json_object* json_object_new_int(int32_t i)
{
    json_object* value = NewValue(json_type_int);
    value->o.c_int = i;
    return value;
}

json_object* json_object_new_double(double d)
{
    json_object* value = NewValue(json_type_double);
    value->o.c_double = d;
    return value;
}

json_object* json_object_new_string(const char* text)
{
    json_object* value = NewValue(json_type_string);
    // The node owns a copy of the text, and a null argument is stored as an empty string.
    value->o.c_string = CopyText(text != nullptr ? text : "");
    return value;
}

json_object* json_object_new_null() { return NewValue(json_type_null); }

// A null pointer reports the null type, so callers can switch on the result without a separate
// null test.
json_type json_object_get_type(const json_object* value) { return value != nullptr ? value->o_type : json_type_null; }

void json_object_add_member(json_object* object, const char* key, json_object* value)
{
    lh_table* t = object->o.c_object;
    // Deleting first keeps keys unique, as the insertion does not check. A replaced member
    // therefore moves to the end of the order: setting a, b and then a again writes b before a.
    // The key passed in must not be the table's own copy, which is freed here before it is read
    // below.
    lh_table_delete(t, key);
    lh_table_insert(t, CopyText(key), value);
}

json_object* json_object_get_member(json_object* object, const char* key)
{
    if (json_object_get_type(object) != json_type_object) return nullptr;
    const lh_entry* e = lh_table_lookup_entry(object->o.c_object, key);
    // The object keeps its reference, so the caller must not release the result. A missing key and
    // a member that is a null pointer both give null.
    return e != nullptr ? e->value : nullptr;
}

void json_object_array_append(json_object* array, json_object* value)
{
    array_list_put_idx(array->o.c_array, array->o.c_array->length, value);
}

int32_t json_object_array_length(const json_object* array)
{
    return json_object_get_type(array) == json_type_array ? array->o.c_array->length : 0;
}

json_object* json_object_array_get(const json_object* array, int32_t index)
{
    if (json_object_get_type(array) != json_type_array) return nullptr;
    const array_list* list = array->o.c_array;
    // Borrowed from the array. Null can mean an index out of range or a null element, so the
    // length has to be used to tell them apart.
    return index >= 0 && index < list->length ? list->array[index] : nullptr;
}

uint8_t json_object_get_boolean(const json_object* value)
{
    switch (json_object_get_type(value)) {
    case json_type_boolean: return value->o.c_boolean;
    case json_type_double: return value->o.c_double != 0.0 ? 1 : 0;
    case json_type_int: return value->o.c_int != 0 ? 1 : 0;
    case json_type_string: return value->o.c_string[0] != '\0' ? 1 : 0;
    default: return 0;
    }
}

int32_t json_object_get_int(const json_object* value)
{
    switch (json_object_get_type(value)) {
    case json_type_boolean: return value->o.c_boolean;
    case json_type_double: {
        const double d = value->o.c_double;
        // NaN is tested by itself because it fails both comparisons. The lower bound lies one
        // below INT32_MIN because the cast drops the fraction: -2147483648.5 still fits, while
        // 3000000000 gives INT32_MIN.
        if (std::isnan(d) || d <= -2147483649.0 || d >= 2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(d);
    }
    case json_type_int: return value->o.c_int;
    case json_type_string: {
        int32_t i = 0;
        // Leading digits are enough, so "12abc" gives 12, and "abc" gives 0.
        return std::sscanf(value->o.c_string, "%d", &i) == 1 ? i : 0;
    }
    default: return 0;
    }
}

double json_object_get_double(const json_object* value)
{
    switch (json_object_get_type(value)) {
    case json_type_boolean: return value->o.c_boolean;
    case json_type_double: return value->o.c_double;
    case json_type_int: return value->o.c_int;
    case json_type_string: {
        double d = 0;
        return std::sscanf(value->o.c_string, "%lg", &d) == 1 ? d : 0;
    }
    default: return 0;
    }
}

const char* json_object_get_string(json_object* value)
{
    if (value == nullptr) return nullptr;
    // A string is returned as its raw characters, without quotes or escapes, unlike
    // json_object_to_json_string. Either way the pointer belongs to the value.
    if (value->o_type == json_type_string) return value->o.c_string;
    return Serialise(value);
}

const char* json_object_to_json_string(json_object* value)
{
    if (value == nullptr) return "null";
    return Serialise(value);
}

void json_object_release(json_object* value)
{
    if (value == nullptr) return;
    if (--value->refcount == 0) DeleteValue(value);
}

void json_escape_text(printbuf* pb, const char* text)
{
    static const char kHex[] = "0123456789abcdef";
    // run marks the start of the stretch not yet written. Plain characters only move p, so they
    // are appended in one piece when an escape or the end is reached: a"b is written as a, then
    // \", then b.
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        default:
            // The byte is unsigned, so UTF-8 bytes from 0x80 up count as plain and pass unchanged.
            // This continue belongs to the for loop and skips the flush below.
            if (c >= 32) continue;
            break;
        }
        if (p > run) printbuf_append(pb, run, static_cast<int32_t>(p - run));
        run = p + 1;
        if (escape != nullptr) printbuf_append(pb, escape, 2);
        else printbuf_format(pb, "\\u00%c%c", kHex[c >> 4], kHex[c & 0xF]);
    }
    // Writes the stretch after the last escape, or the whole text when nothing needed one.
    if (p > run) printbuf_append(pb, run, static_cast<int32_t>(p - run));
}
