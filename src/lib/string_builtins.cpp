/*
 * Connects script calls to the text operations of string_ops: a native typically fetches its
 * arguments, hands plain C text to a helper and stores the answer in result. Positions and counts
 * are in characters and positions start at 1, except in the byte functions, which count bytes.
 * Joining, repeating, inserting and replacing compare the size with kMaxStringBytes before
 * building and raise a runtime error instead of a longer text. Array arguments are read through
 * private element copies, and the split, join and placeholder variants share helpers that differ
 * only in where their pieces come from.
 */
#include "lib/string_builtins.h"

#include "lib/array_ops.h"
#include "lib/array_range.h"
#include "lib/builtin_support.h"
#include "lib/string_ops.h"
#include "lib/utf8.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counted copies of an array's elements, so converting them to text (which may run a
// struct's toString) cannot be disturbed by changes to the array.
struct ElementCopies {
    std::vector<RValue> values;
    explicit ElementCopies(const RefArray* array)
    {
        // A null array counts as empty, so callers pass an array argument's pointer without
        // testing it.
        const int32_t n = array ? array->length : 0;
        values.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) CopyRValueWhole(&values[static_cast<size_t>(i)], &array->items[i]);
    }
    ~ElementCopies()
    {
        for (RValue& v : values) FreeRValue(&v);
    }
    // Not copyable, because two holders of the same values would each release them.
    ElementCopies(const ElementCopies&) = delete;
    ElementCopies& operator=(const ElementCopies&) = delete;
    // Text of element i (the argument fetcher's conversion rules and errors).
    std::string Text(int32_t i) { return HVGetString(values.data(), i); }
};

// Joins pieces with a separator; false when the result would not fit a string.
bool JoinTexts(const std::vector<std::string>& pieces, std::string_view separator, std::string* out)
{
    // Counts one separator per piece, one more than the loop writes, so total is an upper bound
    // that also serves as the reservation: three one-byte pieces with a two-byte separator give 9
    // for a 7-byte text.
    int64_t total = 0;
    for (const std::string& p : pieces) total += static_cast<int64_t>(p.size()) + static_cast<int64_t>(separator.size());
    if (total > kMaxStringBytes) return false;
    out->clear();
    out->reserve(static_cast<size_t>(total));
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out->append(separator);
        out->append(pieces[i]);
    }
    return true;
}

void SetJoined(RValue& result, const char* name, const std::vector<std::string>& pieces, std::string_view separator)
{
    // On failure result is left as it was; name is the script function shown in the message.
    std::string joined;
    if (!JoinTexts(pieces, separator, &joined)) {
        RaiseRuntimeError("%s :: resulting string is too long", name);
        return;
    }
    SetResultString(result, joined);
}

// Texts of an array's elements over the range rule (offset and length at offsetIndex).
std::vector<std::string> RangeTexts(RefArray* array, int argc, RValue* args, int offsetIndex)
{
    // Copied before the offset and length are fetched, so the range and the texts both come from
    // the same snapshot.
    ElementCopies copies(array);
    const int32_t length = static_cast<int32_t>(copies.values.size());
    // A missing offset means 0 and a missing length means the full element count.
    const double offset = argc > offsetIndex ? HVGetReal(args, offsetIndex) : 0.0;
    const double len = argc > offsetIndex + 1 ? HVGetReal(args, offsetIndex + 1) : static_cast<double>(length);
    const ArrayRange r = NormaliseArrayRange(length, offset, len);
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(r.count));
    for (int32_t k = 0; k < r.count; ++k) texts.push_back(copies.Text(r.At(k)));
    return texts;
}

// Stores pieces into a new array from the last to the first (sized once).
void SetPieces(RValue& result, const std::vector<std::string_view>& pieces)
{
    RefArray* out = SetResultNewArray(result);
    if (pieces.empty()) return;
    if (!ArrayResize(out, static_cast<int32_t>(pieces.size()))) return;
    for (size_t i = pieces.size(); i-- > 0;) {
        RValue& slot = out->items[i];
        FreeRValue(&slot);
        InitUndefined(slot);
        // A piece is a view into a larger text without a terminator of its own, so it is copied to
        // a std::string before c_str() is taken.
        CreateStringRValue(&slot, std::string(pieces[i]).c_str());
    }
}

// string_split and string_split_ext once the text and delimiters are known. A maximum not
// above 0 (and, for the single-delimiter form, an empty delimiter) gives the first argument
// itself, unconverted, as the only element.
void Split(RValue& result, int argc, RValue* args, const std::vector<std::string_view>& delimiters, const char* text,
           bool singleDelimiter)
{
    const bool removeEmpty = argc > 2 && HVGetBool(args, 2);
    const double maximum = argc > 3 ? HVGetReal(args, 3) : 2147483647.0;
    // The negated comparison sends NaN down this path too. An empty delimiter matters here only in
    // the single form, since StrSplit skips empty entries of a list.
    if (!(maximum > 0) || (singleDelimiter && delimiters[0].empty())) {
        RefArray* out = SetResultNewArray(result);
        if (ArrayResize(out, 1)) AssignRValue(&out->items[0], &args[0]);
        return;
    }
    // StrSplit returns views into text, so the caller must keep text alive until SetPieces has
    // copied them.
    SetPieces(result, StrSplit(text, delimiters, removeEmpty, maximum));
}

// string() of a format text and the values for its placeholders.
[[gnu::noinline]] void FormatArguments(RValue& result, int argc, RValue* args)
{
    std::vector<std::string> texts;
    // Argument i fills placeholder {i - 1}: the format "{0}+{1}" with "a" and "b" gives a+b. The
    // views are made once texts has its final size, because growth would move the strings they
    // point to.
    for (int i = 1; i < argc; ++i) texts.emplace_back(HVGetString(args, i));
    std::vector<std::string_view> views(texts.begin(), texts.end());
    SetResultString(result, FormatPlaceholders(GetStringOrEmpty(&args[0]), views));
}

} // namespace

// Number formatting and conversion.

ZK_BUILTIN(string)
{
    if (argc < 1) {
        SetResultString(result, "");
        return;
    }
    // Formatting needs a string followed by further arguments. With a first argument of another
    // kind, the extra ones are ignored and only that value is converted.
    if (args[0].kind == VALUE_STRING && argc >= 2) {
        FormatArguments(result, argc, args);
        return;
    }
    RValue text;
    InitUndefined(text);
    // Converted into a local before result is released. The local is not freed, because its
    // content passes on to result.
    ValueToStringRValue(&text, &args[0]);
    FreeRValue(&result);
    result = text;
}

ZK_BUILTIN(string_format)
{
    // A string comes back unchanged and the digit arguments are not read. Other kinds are fetched
    // as a number: 3.14159 with 3 and 2 gives 3.14 after two spaces.
    if (args[0].kind == VALUE_STRING) {
        SetResultString(result, GetStringOrEmpty(&args[0]));
        return;
    }
    const double value = HVGetReal(args, 0);
    const int32_t integerDigits = HVGetInt32(args, 1);
    const int32_t decimals = HVGetInt32(args, 2);
    SetResultString(result, StrFormatNumber(value, integerDigits, decimals));
}

// Characters and bytes.

ZK_BUILTIN(chr) { SetResultString(result, StrFromCodePoint(static_cast<uint32_t>(HVGetInt32(args, 0)))); }

ZK_BUILTIN(ansi_char)
{
    // Keeps the low 8 bits, so 321 gives byte 65. The byte is stored raw, and one above 127 is not
    // valid UTF-8 by itself.
    const char byte = static_cast<char>(HVGetInt32(args, 0) & 0xFF);
    SetResultString(result, std::string_view(&byte, 1));
}

ZK_BUILTIN(ord) { SetResultReal(result, Utf8DecodeAt(HVGetString(args, 0))); }
ZK_BUILTIN(string_length) { SetResultReal(result, Utf8Length(HVGetString(args, 0))); }
// Bytes rather than characters: a precomposed "é" has string_length 1 but byte length 2.
ZK_BUILTIN(string_byte_length) { SetResultReal(result, static_cast<double>(std::strlen(HVGetString(args, 0)))); }

ZK_BUILTIN(string_byte_at)
{
    const char* text = HVGetString(args, 0);
    SetResultReal(result, StrByteAt(text, HVGetInt32(args, 1)));
}

ZK_BUILTIN(string_set_byte_at)
{
    std::string copy = HVGetString(args, 0);
    const int32_t pos = HVGetInt32(args, 1);
    const int32_t byte = HVGetInt32(args, 2);
    // Widened before subtracting so that the smallest 32-bit position cannot overflow.
    const int64_t index = static_cast<int64_t>(pos) - 1;
    if (index < 0 || index >= static_cast<int64_t>(copy.size())) {
        // Stores the unchanged text before raising, so result holds a string on this path too.
        SetResultString(result, copy);
        RaiseRuntimeError("string_set_byte_at : index beyond end of string");
        return;
    }
    copy[static_cast<size_t>(index)] = static_cast<char>(byte & 0xFF);
    SetResultString(result, copy);
}

// Positions.

ZK_BUILTIN(string_pos)
{
    // The needle comes first and the text second in these searches and in string_count, the
    // reverse of string_replace and string_starts_with.
    const char* needle = HVGetString(args, 0);
    SetResultReal(result, StrPos(needle, HVGetString(args, 1)));
}

ZK_BUILTIN(string_pos_ext)
{
    const char* needle = HVGetString(args, 0);
    const char* text = HVGetString(args, 1);
    SetResultReal(result, StrPosExt(needle, text, HVGetInt32(args, 2)));
}

ZK_BUILTIN(string_last_pos)
{
    const char* needle = HVGetString(args, 0);
    SetResultReal(result, StrLastPos(needle, HVGetString(args, 1)));
}

ZK_BUILTIN(string_last_pos_ext)
{
    const char* needle = HVGetString(args, 0);
    // The search runs backwards from the start position, and a match beginning exactly there
    // counts.
    const char* text = HVGetString(args, 1);
    SetResultReal(result, StrLastPosExt(needle, text, HVGetInt32(args, 2)));
}

ZK_BUILTIN(string_copy)
{
    const char* text = HVGetString(args, 0);
    const int32_t pos = HVGetInt32(args, 1);
    SetResultString(result, StrCopy(text, pos, HVGetInt32(args, 2)));
}

ZK_BUILTIN(string_char_at)
{
    const char* text = HVGetString(args, 0);
    SetResultString(result, StrCharAt(text, HVGetInt32(args, 1)));
}

ZK_BUILTIN(string_ord_at)
{
    const char* text = HVGetString(args, 0);
    SetResultReal(result, static_cast<double>(StrOrdAt(text, HVGetInt32(args, 1))));
}

ZK_BUILTIN(string_delete)
{
    const char* text = HVGetString(args, 0);
    // A position below 1 deletes nothing here, whereas string_copy takes it as the first
    // character.
    const int32_t pos = HVGetInt32(args, 1);
    SetResultString(result, StrDelete(text, pos, HVGetInt32(args, 2)));
}

ZK_BUILTIN(string_insert)
{
    const char* inserted = HVGetString(args, 0);
    const char* text = HVGetString(args, 1);
    const int32_t pos = HVGetInt32(args, 2);
    // Adds the byte lengths before building anything; on error result is not written.
    if (std::strlen(inserted) + std::strlen(text) > static_cast<size_t>(kMaxStringBytes)) {
        RaiseRuntimeError("string_insert :: resulting string is too long");
        return;
    }
    SetResultString(result, StrInsert(inserted, text, pos));
}

// Case, filters and editing.

ZK_BUILTIN(string_lower) { SetResultString(result, StrLower(HVGetString(args, 0))); }
ZK_BUILTIN(string_upper) { SetResultString(result, StrUpper(HVGetString(args, 0))); }
ZK_BUILTIN(string_letters) { SetResultString(result, StrLetters(HVGetString(args, 0))); }
ZK_BUILTIN(string_digits) { SetResultString(result, StrDigits(HVGetString(args, 0))); }
ZK_BUILTIN(string_lettersdigits) { SetResultString(result, StrLettersDigits(HVGetString(args, 0))); }
ZK_BUILTIN(string_hash_to_newline) { SetResultString(result, StrHashToNewline(HVGetString(args, 0))); }
ZK_BUILTIN(string_trim_start) { SetResultString(result, StrTrimStart(HVGetString(args, 0))); }
ZK_BUILTIN(string_trim_end) { SetResultString(result, StrTrimEnd(HVGetString(args, 0))); }
ZK_BUILTIN(string_trim) { SetResultString(result, StrTrim(HVGetString(args, 0))); }

ZK_BUILTIN(string_repeat)
{
    const char* text = HVGetString(args, 0);
    const int32_t count = HVGetInt32(args, 1);
    std::string out;
    // StrRepeat checks the size itself and reports false before it builds the text.
    if (!StrRepeat(text, count, out)) {
        RaiseRuntimeError("string_repeat :: resulting string is too long");
        return;
    }
    SetResultString(result, out);
}

namespace {
void Replace(RValue& result, RValue* args, bool all, const char* name)
{
    const char* text = HVGetString(args, 0);
    const char* needle = HVGetString(args, 1);
    const char* replacement = HVGetString(args, 2);
    // Bound the result before building it: each replacement grows the text by r - l bytes,
    // and there are at most as many replacements as (overlapping) occurrences.
    const int64_t L = static_cast<int64_t>(std::strlen(text));
    const int64_t l = static_cast<int64_t>(std::strlen(needle)), r = static_cast<int64_t>(std::strlen(replacement));
    // A cheap bound first: non-overlapping matches cannot exceed L / l, so 10 bytes with a 2-byte
    // needle and a 5-byte replacement reach at most 10 + 5 * 3 = 25. Only when that is too large
    // is the text walked to count occurrences. Testing l != 0 first avoids a division by zero.
    if (l != 0 && r > l && L + (all ? L / l : 1) * (r - l) > kMaxStringBytes) {
        const int64_t matches = all ? StrCount(needle, text) : 1;
        if (L + matches * (r - l) > kMaxStringBytes) {
            RaiseRuntimeError("%s :: resulting string is too long", name);
            return;
        }
    }
    SetResultString(result, StringReplace(text, needle, replacement, all));
}
} // namespace

ZK_BUILTIN(string_replace) { Replace(result, args, false, "string_replace"); }
ZK_BUILTIN(string_replace_all) { Replace(result, args, true, "string_replace_all"); }

ZK_BUILTIN(string_count)
{
    const char* needle = HVGetString(args, 0);
    SetResultReal(result, StrCount(needle, HVGetString(args, 1)));
}

ZK_BUILTIN(string_starts_with)
{
    const char* text = HVGetString(args, 0);
    SetResultBool(result, StrStartsWith(text, HVGetString(args, 1)));
}

ZK_BUILTIN(string_ends_with)
{
    const char* text = HVGetString(args, 0);
    SetResultBool(result, StrEndsWith(text, HVGetString(args, 1)));
}

// Placeholders, splitting and joining.

ZK_BUILTIN(string_ext)
{
    if (argc < 1 || args[0].kind != VALUE_STRING) {
        RaiseRuntimeError("string_ext :: argument 0 is not a string");
        return;
    }
    if (argc < 2 || args[1].kind != VALUE_ARRAY) {
        RaiseRuntimeError("string_ext :: argument 1 is not an array");
        return;
    }
    // Element i fills placeholder {i}. The elements are all converted up front, whether or not the
    // format names them.
    ElementCopies copies(args[1].pRefArray);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < static_cast<int32_t>(copies.values.size()); ++i) texts.push_back(copies.Text(i));
    std::vector<std::string_view> views(texts.begin(), texts.end());
    SetResultString(result, FormatPlaceholders(GetStringOrEmpty(&args[0]), views));
}

ZK_BUILTIN(string_split)
{
    if (argc < 2) {
        SetResultNewArray(result);
        return;
    }
    // These locals back the views used inside Split and must outlive that call.
    const std::string text = HVGetString(args, 0);
    const std::string delimiter = HVGetString(args, 1);
    Split(result, argc, args, {delimiter}, text.c_str(), true);
}

ZK_BUILTIN(string_split_ext)
{
    if (argc < 2 || args[1].kind != VALUE_ARRAY) {
        // An empty array is stored before the error, so result is an array here as well.
        SetResultNewArray(result);
        RaiseRuntimeError("string_split_ext :: argument 1 is not an array");
        return;
    }
    const std::string text = HVGetString(args, 0);
    ElementCopies copies(args[1].pRefArray);
    std::vector<std::string> delimiters;
    for (int32_t i = 0; i < static_cast<int32_t>(copies.values.size()); ++i) delimiters.push_back(copies.Text(i));
    std::vector<std::string_view> views(delimiters.begin(), delimiters.end());
    // In the list form, no delimiters or only empty ones lead to no cut, and a non-empty text
    // comes back as one piece.
    Split(result, argc, args, views, text.c_str(), false);
}

ZK_BUILTIN(string_join)
{
    if (argc < 2) {
        SetResultString(result, "");
        return;
    }
    const std::string delimiter = HVGetString(args, 0);
    std::vector<std::string> pieces;
    // Starts at 1 because argument 0 is the delimiter: "-", "a", "b" gives a-b.
    for (int i = 1; i < argc; ++i) pieces.emplace_back(HVGetString(args, i));
    SetJoined(result, "string_join", pieces, delimiter);
}

ZK_BUILTIN(string_concat)
{
    if (argc < 1) {
        RaiseRuntimeError("string_contact :: needs at least 1 argument to operate on");
        return;
    }
    std::vector<std::string> pieces;
    for (int i = 0; i < argc; ++i) pieces.emplace_back(HVGetString(args, i));
    SetJoined(result, "string_concat", pieces, "");
}

ZK_BUILTIN(string_join_ext)
{
    if (argc < 2) {
        SetResultString(result, "");
        return;
    }
    if (args[1].kind != VALUE_ARRAY) {
        RaiseRuntimeError("string_build_ext :: argument 1 is not an array");
        return;
    }
    const std::string delimiter = HVGetString(args, 0);
    // The optional offset and length follow the array as arguments 2 and 3; string_concat_ext has
    // no delimiter, so its index is 1.
    SetJoined(result, "string_join_ext", RangeTexts(args[1].pRefArray, argc, args, 2), delimiter);
}

ZK_BUILTIN(string_concat_ext)
{
    if (argc < 1 || args[0].kind != VALUE_ARRAY) {
        RaiseRuntimeError("string_build_ext :: argument 0 is not an array");
        return;
    }
    SetJoined(result, "string_concat_ext", RangeTexts(args[0].pRefArray, argc, args, 1), "");
}

ZK_BUILTIN(string_foreach)
{
    SetResultUndefined(result);
    if (argc < 2 || !IsCallbackValue(args[1])) {
        RaiseRuntimeError("%s :: argument %d is neither a method or a function", "string_foreach", 1);
        return;
    }
    // A private copy: the callback cannot disturb the text being walked.
    const std::string text = HVGetString(args, 0);
    // Byte offset of each character's start, closed by the text size, so character c spans
    // starts[c] to starts[c + 1]. For "aé" the entries are 0, 1 and 3.
    std::vector<size_t> starts;
    for (const char* p = text.c_str(); *p; p += Utf8CharBytes(p)) starts.push_back(static_cast<size_t>(p - text.c_str()));
    starts.push_back(text.size());
    const int32_t g = static_cast<int32_t>(starts.size() - 1);
    double position = argc > 2 ? HVGetReal(args, 2) : 1.0;
    const double length = argc > 3 ? HVGetReal(args, 3) : static_cast<double>(g);
    // Positive positions count from 1 and become offsets; 0 and negative ones go to the range rule
    // unchanged, so 0 and 1 both mean offset 0.
    if (position > 0) position -= 1;
    const ArrayRange r = NormaliseArrayRange(g, position, length);
    const RValue f = args[1];
    for (int32_t k = 0; k < r.count; ++k) {
        const int32_t c = r.At(k);
        ScopedValue character, pos, ret;
        const size_t b = starts[static_cast<size_t>(c)], e = starts[static_cast<size_t>(c) + 1];
        CreateStringRValue(&character.v, text.substr(b, e - b).c_str());
        // The callback receives the position counted from 1, although c counts from 0.
        InitReal(pos.v, c + 1);
        RValue argv[2] = {character.v, pos.v};
        // Only a false return from CallCallback ends the walk early. The callback's own return
        // value in ret is not looked at.
        if (!CallCallback(self, other, ret.v, f, 2, argv)) return;
    }
}
