// The JSON document model: reference-counted JSON values (null, boolean,
// double, int, object, array, string), the growable print buffer, the
// object member table (open addressing with linear probing, insertion order
// kept in a linked list, doubled past 0.66 load) and the array list; and the
// writer, which renders a value in one fixed layout ("{ \"a\": 1 }",
// "[ 1, 2.0 ]", doubles with 32 significant digits, never failing on NaN or
// infinity).
//
// A JSON null is either a null pointer (what the reader makes) or a record
// of type null (json_object_new_null); both are written "null".
// A container holds one reference to each member; json_object_release drops
// one and frees the value (and its members) at zero. Counts are not atomic:
// a tree belongs to one thread.
// Writing and releasing recurse once per nesting level: trees come from the
// reader (at most 128 levels) or from the script-value converter, which
// bounds its depth.
// Every block comes from the engine allocator.
#pragma once

#include <cstdint>

enum json_type : int32_t {
    json_type_null = 0,
    json_type_boolean = 1,
    json_type_double = 2,
    json_type_int = 3,
    json_type_object = 4,
    json_type_array = 5,
    json_type_string = 6,
};

// A growable text; a NUL always follows the bytes in use.
struct printbuf {
    char* buf;
    int32_t length;
    int32_t size;
};

printbuf* printbuf_new();
// Appends n bytes; returns n, or -1 (buffer unchanged) when it cannot grow.
int32_t printbuf_append(printbuf* pb, const char* bytes, int32_t n);
[[gnu::format(printf, 2, 3)]] int32_t printbuf_format(printbuf* pb, const char* format, ...);
void printbuf_reset(printbuf* pb);
void printbuf_free(printbuf* pb);

struct json_object;

// One slot of a member table. The key marks an empty slot (LH_EMPTY) or a
// freed one (LH_FREED) when it is not an owned key text.
struct lh_entry {
    const char* key;
    json_object* value;
    lh_entry* next;
    lh_entry* prev;
};

struct lh_table {
    int32_t size;
    int32_t count;
    int32_t collisions;
    int32_t resizes;
    int32_t lookups;
    int32_t inserts;
    int32_t deletes;
    lh_entry* head;
    lh_entry* tail;
    lh_entry* table;
};

struct array_list {
    json_object** array;
    int32_t length;
    int32_t size;
};

struct json_object {
    json_type o_type;
    int32_t refcount;
    printbuf* pb;
    union {
        uint8_t c_boolean;
        double c_double;
        int32_t c_int;
        lh_table* c_object;
        array_list* c_array;
        char* c_string;
    } o;
};

json_object* json_object_new_object();
json_object* json_object_new_array();
json_object* json_object_new_boolean(int32_t b);
json_object* json_object_new_int(int32_t i);
json_object* json_object_new_double(double d);
json_object* json_object_new_string(const char* text);
json_object* json_object_new_null();

json_type json_object_get_type(const json_object* value);  // json_type_null for a null pointer

// Replaces a member of that name (the new one goes last); takes over the
// caller's reference to value.
void json_object_add_member(json_object* object, const char* key, json_object* value);
json_object* json_object_get_member(json_object* object, const char* key);
// Appends value (may be null); takes over the caller's reference.
void json_object_array_append(json_object* array, json_object* value);
int32_t json_object_array_length(const json_object* array);
json_object* json_object_array_get(const json_object* array, int32_t index);

uint8_t json_object_get_boolean(const json_object* value);
int32_t json_object_get_int(const json_object* value);
double json_object_get_double(const json_object* value);
// A string's own text; any other value serialised into its own print buffer
// (null for a null pointer or when the writer fails). The text stays valid
// until the value is serialised again or released.
const char* json_object_get_string(json_object* value);
// Like json_object_get_string, but strings are quoted and escaped and a null
// pointer gives "null".
const char* json_object_to_json_string(json_object* value);

void json_object_release(json_object* value);

// Appends text to pb with JSON string escapes.
void json_escape_text(printbuf* pb, const char* text);

// Holds one reference to a JSON value and releases it when it goes out of
// scope (also when a script error unwinds through the holder).
class JsonRef {
public:
    explicit JsonRef(json_object* value = nullptr) : value_(value) {}
    ~JsonRef() { json_object_release(value_); }
    JsonRef(const JsonRef&) = delete;
    JsonRef& operator=(const JsonRef&) = delete;

    json_object* get() const { return value_; }
    // Hands the reference to the caller.
    json_object* release()
    {
        json_object* value = value_;
        value_ = nullptr;
        return value;
    }

private:
    json_object* value_;
};
