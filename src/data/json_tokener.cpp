/*
 * Parses NUL-terminated JSON text into a tree of reference-counted values with a loop and an
 * explicit stack, not with recursion. Each value being read has its own stack level, which holds
 * the state to run now and the state to resume once whitespace and comments are skipped. A
 * container pushes a level for each member; when that value is finished it is handed down through
 * child_ and the level is popped. Tokens are collected in one scratch buffer shared by all levels.
 * A failed parse prints its error and offset and returns a null value with the code; a successful
 * one gives the caller a reference of its own.
 */
#include "data/json_tokener.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"

namespace {

// For "[1]", level 0 runs kSkipWhitespace, kStart, kSkipWhitespace, kArray and pushes. Level 1
// runs kSkipWhitespace, kStart, kNumber, kSkipWhitespace, kFinish and pops. Level 0 then goes on
// with kArrayAdd, kSkipWhitespace, kArraySeparator, kSkipWhitespace, kFinish.
enum TokenerState : int32_t {
    kSkipWhitespace = 0,
    kStart = 1,
    kFinish = 2,
    kNullLiteral = 3,
    kCommentStart = 4,
    kComment = 5,
    kLineComment = 6,
    kCommentEnd = 7,
    kString = 8,
    kStringEscape = 9,
    kUnicodeEscape = 10,
    kBooleanLiteral = 11,
    kNumber = 12,
    kArray = 13,
    kArrayAdd = 14,
    kArraySeparator = 15,
    kMemberNameStart = 16,
    kMemberName = 17,
    kMemberNameEnd = 18,
    kMemberValue = 19,
    kMemberValueAdd = 20,
    kMemberSeparator = 21,
};

// Indexed directly by error code (2 is the depth error, 7 the number error), so the order must
// follow the json_tokener error values.
const char* const kErrorText[] = {
    "success",
    "continue",
    "nesting to deep",
    "unexpected end of data",
    "unexpected character",
    "null expected",
    "boolean expected",
    "number expected",
    "array value separator ',' expected",
    "quoted object property name expected",
    "object property name separator ':' expected",
    "object value separator ',' expected",
    "invalid string sequence",
    "expected comment",
};

// A value under construction. The level owns one reference to current and owns the memberName
// block, which holds an object's key from the time it is read until its value is added. ResetLevel
// gives both up.
struct Level {
    int32_t state;
    int32_t savedState;
    json_object* current;
    char* memberName;
};

bool IsWhitespace(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }

// Accepts lowercase digits only: 'a' gives 10, while 'A' gives -1, which kUnicodeEscape turns into
// a string error.
int32_t LowerHexValue(uint32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
    return -1;
}

// One parse: the text, the cursor on the current character and the stack.
class Tokener {
public:
    explicit Tokener(const char* text) : text_(text), end_(text + std::strlen(text)), cursor_(text)
    {
        scratch_ = printbuf_new();
        // The first state is kSkipWhitespace with kStart saved, so blanks and comments may come
        // before a value at every level.
        for (Level& level : stack_) level = Level{kSkipWhitespace, kStart, nullptr, nullptr};
        // Run looks at ch_ before it moves the cursor, so the first character has to be decoded
        // here.
        Decode();
    }

    ~Tokener()
    {
        // Levels above depth_ were already reset when they were popped. After a failed parse this
        // loop frees the half-built containers and pending names.
        for (int32_t d = depth_; d >= 0; --d) ResetLevel(d);
        json_object_release(child_);
        printbuf_free(scratch_);
    }

    Tokener(const Tokener&) = delete;
    Tokener& operator=(const Tokener&) = delete;

    JsonParseResult Run();

private:
    // Decodes the character at the cursor: its code point and its step. Bytes
    // at or past the terminating NUL are never read; a sequence cut short by
    // it is one character whose step ends at the NUL.
    void Decode()
    {
        if (cursor_ == end_) {
            ch_ = 0;
            step_ = 0;
            return;
        }
        const auto lead = static_cast<uint8_t>(*cursor_);
        if (lead < 0x80) {
            ch_ = lead;
            step_ = 1;
            return;
        }
        // A tail byte at or past the NUL counts as 0, so a truncated sequence never causes a read
        // beyond the text.
        auto tail = [this](int i) -> uint32_t {
            return cursor_ + i < end_ ? static_cast<uint32_t>(static_cast<uint8_t>(cursor_[i]) & 0x3F) : 0u;
        };
        uint32_t cp;
        // The lead byte's bits choose a form of two, three or four bytes. For E2 82 AC the
        // three-byte form gives (2 * 64 + 2) * 64 + 44 = 8364, which is 0x20AC.
        if ((lead & 0x20) == 0) cp = (lead & 0x1Fu) * 64 + tail(1);
        else if ((lead & 0x10) == 0) cp = ((lead & 0x0Fu) * 64 + tail(1)) * 64 + tail(2);
        else cp = (((lead & 0x07u) * 64 + tail(1)) * 64 + tail(2)) * 64 + tail(3);
        ch_ = cp;
        // The step follows from the size of the code point and is then cut to the bytes left: E2
        // 82 at the end of the text decodes to 8320, which asks for 3 bytes, but steps 2 and lands
        // on the NUL.
        const int64_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        step_ = static_cast<int32_t>(std::min<int64_t>(length, end_ - cursor_));
    }

    // Moves to the next character; false when the cursor is on the NUL, which
    // ends the parse.
    bool Step()
    {
        if (cursor_ == end_) return false;
        MoveTo(cursor_ + step_);
        return true;
    }

    // After construction the cursor changes only here, which keeps ch_, step_ and charOffset_ in
    // line with it. Assigning cursor_ elsewhere would leave the states looking at an old
    // character.
    void MoveTo(const char* position)
    {
        cursor_ = position;
        const int64_t offset = cursor_ - text_;
        // The offset counts bytes, not characters, and is clamped so that a very long text still
        // fits the int32_t used in the error message.
        charOffset_ = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
        Decode();
    }

    // Used both when a level is opened and when it is popped. It drops the level's reference to
    // current, so a caller that still needs the value must take its own reference first, as
    // kFinish does.
    void ResetLevel(int32_t d)
    {
        Level& level = stack_[d];
        level.state = kSkipWhitespace;
        level.savedState = kStart;
        json_object_release(level.current);
        level.current = nullptr;
        MemoryManager::Free(level.memberName);
        level.memberName = nullptr;
    }

    // Takes over the caller's reference to value and drops the one held before.
    void SetCurrent(json_object* value)
    {
        json_object_release(stack_[depth_].current);
        stack_[depth_].current = value;
    }

    // Opens the next level; false (error 2) when the stack is full.
    bool Push()
    {
        // Scalars need a level too, so "[[1]]" uses three. On the last level an empty array or
        // object still parses, because closing it at once pushes nothing.
        if (depth_ >= JSON_TOKENER_MAX_DEPTH - 1) {
            err_ = json_tokener_error_depth;
            return false;
        }
        ++depth_;
        ResetLevel(depth_);
        return true;
    }

    // The raw bytes of the current character (one zero byte for the NUL).
    void AppendCurrent()
    {
        if (cursor_ == end_) printbuf_append(scratch_, "", 1);
        else printbuf_append(scratch_, cursor_, step_);
    }

    // Compares what has been collected so far with the same length of the word, ignoring case. At
    // stPos_ 1 two characters are compared; maxLength stops the comparison at the word's end when
    // the character after it has been appended as well.
    bool ScratchMatches(const char* word, int32_t maxLength) const
    {
        const auto n = static_cast<size_t>(std::min(stPos_ + 1, maxLength));
        return strncasecmp(scratch_->buf, word, n) == 0;
    }

    // Copies the run of plain string bytes at the cursor into the scratch and
    // leaves the cursor on the quote, backslash or NUL that ends it.
    void CopyStringRun()
    {
        // Scanning bytes instead of decoded characters works because a quote or backslash never
        // occurs inside a multi-byte UTF-8 sequence. Other bytes are copied unchanged.
        const char* p = cursor_;
        while (p < end_ && *p != quote_ && *p != '\\') ++p;
        if (p > cursor_) printbuf_append(scratch_, cursor_, static_cast<int32_t>(std::min<int64_t>(p - cursor_, INT32_MAX)));
        MoveTo(p);
    }

    void AppendUtf8(uint32_t c)
    {
        // Four hex digits reach at most 0xFFFF, so three bytes are enough. For 0xE9 the two-byte
        // branch writes C3 A9.
        char bytes[3];
        int32_t n;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        }
        printbuf_append(scratch_, bytes, n);
    }

    bool ReadNumber();

    const char* text_;
    const char* end_;
    const char* cursor_;
    uint32_t ch_ = 0;
    int32_t step_ = 0;

    // One buffer serves all levels because a token is complete and copied out before another one
    // starts. kStart and kMemberNameStart reset it before each token.
    printbuf* scratch_ = nullptr;
    int32_t depth_ = 0;
    bool isDouble_ = false;
    // Position within the literal being matched, or the index of the next hex digit in a unicode
    // escape. The two uses never overlap.
    int32_t stPos_ = 0;
    int32_t charOffset_ = 0;
    int32_t err_ = json_tokener_success;
    uint32_t ucsChar_ = 0;
    // The quote that opened the current string or name. Only the same character closes it, so a
    // double quote may stand unescaped inside single quotes.
    char quote_ = '"';
    json_object* child_ = nullptr;  // the finished value of the level above
    Level stack_[JSON_TOKENER_MAX_DEPTH];
};

// Reads the number token at the cursor into the current value and moves past
// it; false (error 7, reported at the token's first character) when no number
// can be read from it.
bool Tokener::ReadNumber()
{
    const char* p = cursor_;
    while (p < end_ && IsNumberChar(*p)) ++p;
    // The whole run of number characters is taken first; strtoll or strtod then decides whether it
    // starts with a number.
    const auto length = static_cast<int32_t>(std::min<int64_t>(p - cursor_, INT32_MAX));
    printbuf_append(scratch_, cursor_, length);
    // A dot or exponent makes the value a double even when it is whole: "1e3" becomes the double
    // 1000.0, while "1000" becomes an int.
    isDouble_ = std::find_if(cursor_, p, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) != p;
    char* parsedEnd = nullptr;
    if (!isDouble_) {
        const long long value = std::strtoll(scratch_->buf, &parsedEnd, 10);
        // Nothing was converted, as for a lone "-". The cursor has not moved yet, which is why the
        // error offset points at the start of the token.
        if (parsedEnd == scratch_->buf) return false;
        // An int value holds 32 bits, so 2147483647 stays an int and 2147483648 becomes a double.
        if (value >= INT32_MIN && value <= INT32_MAX) SetCurrent(json_object_new_int(static_cast<int32_t>(value)));
        else SetCurrent(json_object_new_double(static_cast<double>(value)));
    } else {
        const double value = std::strtod(scratch_->buf, &parsedEnd);
        if (parsedEnd == scratch_->buf) return false;
        SetCurrent(json_object_new_double(value));
    }
    MoveTo(p);
    return true;
}

JsonParseResult Tokener::Run()
{
    // Without a scratch buffer no token can be collected. This exit uses the end-of-data code and
    // prints no message.
    if (scratch_ == nullptr) return JsonParseResult{nullptr, json_tokener_error_parse_eof};
    for (;;) {
        // Looked up again on every pass, because Push and kFinish change depth_.
        Level& level = stack_[depth_];
        switch (level.state) {
        case kSkipWhitespace:
            if (ch_ != 0 && IsWhitespace(ch_)) {
                if (!Step()) goto out;
                continue;
            }
            // A comment may start wherever whitespace is skipped. The comment states leave
            // savedState alone, so the parse resumes where it was interrupted.
            if (ch_ == '/') {
                level.state = kCommentStart;
                if (!Step()) goto out;
                continue;
            }
            level.state = level.savedState;
            continue;

        case kStart:
            if (ch_ == '"' || ch_ == '\'') {
                quote_ = static_cast<char>(ch_);
                printbuf_reset(scratch_);
                level.state = kString;
                if (!Step()) goto out;
                continue;
            }
            // A number must start with a minus sign or a digit, so "+5" and ".5" end in the
            // unexpected-character error below. The character is not consumed, since ReadNumber
            // starts from it.
            if (ch_ == '-' || IsDigit(ch_)) {
                printbuf_reset(scratch_);
                isDouble_ = false;
                level.state = kNumber;
                continue;
            }
            if (ch_ == 't' || ch_ == 'T' || ch_ == 'f' || ch_ == 'F') {
                printbuf_reset(scratch_);
                stPos_ = 0;
                level.state = kBooleanLiteral;
                continue;
            }
            if (ch_ == 'n' || ch_ == 'N') {
                printbuf_reset(scratch_);
                stPos_ = 0;
                level.state = kNullLiteral;
                continue;
            }
            if (ch_ == '[') {
                SetCurrent(json_object_new_array());
                level.savedState = kArray;
                level.state = kSkipWhitespace;
                if (!Step()) goto out;
                continue;
            }
            if (ch_ == '{') {
                SetCurrent(json_object_new_object());
                level.savedState = kMemberNameStart;
                level.state = kSkipWhitespace;
                if (!Step()) goto out;
                continue;
            }
            err_ = json_tokener_error_parse_unexpected;
            goto out;

        case kFinish:
            // The parse stops at the first complete top-level value. Text after it, beyond
            // whitespace and comments, is not examined: "1 2" gives 1.
            if (depth_ == 0) goto out;
            json_object_release(child_);
            child_ = level.current;
            // Takes a reference for child_ before ResetLevel drops the level's own; in the other
            // order the value could be freed here. A JSON null travels as a null pointer and has
            // no count.
            if (child_ != nullptr) ++child_->refcount;
            ResetLevel(depth_);
            --depth_;
            continue;

        case kNullLiteral:
            AppendCurrent();
            if (!ScratchMatches("null", 4)) {
                err_ = json_tokener_error_parse_null;
                goto out;
            }
            // The word is accepted one character late: on the fifth pass the character after
            // "null" has been appended to the scratch but not consumed, so the next state still
            // sees it.
            if (stPos_ == 4) {
                SetCurrent(nullptr);
                level.savedState = kFinish;
                level.state = kSkipWhitespace;
                continue;
            }
            ++stPos_;
            if (!Step()) goto out;
            continue;

        case kCommentStart:
            if (ch_ == '*') level.state = kComment;
            else if (ch_ == '/') level.state = kLineComment;
            else {
                err_ = json_tokener_error_parse_comment;
                goto out;
            }
            if (!Step()) goto out;
            continue;

        case kComment: {
            const auto* star = static_cast<const char*>(std::memchr(cursor_, '*', static_cast<size_t>(end_ - cursor_)));
            if (star == nullptr) {
                MoveTo(end_);
                goto out;
            }
            MoveTo(star);
            level.state = kCommentEnd;
            if (!Step()) goto out;
            continue;
        }

        case kLineComment: {
            const auto* lf = static_cast<const char*>(std::memchr(cursor_, '\n', static_cast<size_t>(end_ - cursor_)));
            if (lf == nullptr) {
                MoveTo(end_);
                goto out;
            }
            MoveTo(lf);
            level.state = kSkipWhitespace;
            if (!Step()) goto out;
            continue;
        }

        case kCommentEnd:
            if (ch_ == '/') level.state = kSkipWhitespace;
            else if (ch_ != '*') level.state = kComment;
            if (!Step()) goto out;
            continue;

        case kString:
        case kMemberName: {
            CopyStringRun();
            // The run ended at the NUL, not at a quote or backslash, so the string is unterminated
            // and the check after the loop reports the end of data.
            if (cursor_ == end_) goto out;
            const bool isName = level.state == kMemberName;
            if (ch_ == static_cast<uint8_t>(quote_)) {
                if (isName) {
                    MemoryManager::Free(level.memberName);
                    level.memberName = static_cast<char*>(MemoryManager::Alloc(std::strlen(scratch_->buf) + 1, false));
                    std::strcpy(level.memberName, scratch_->buf);
                    level.savedState = kMemberNameEnd;
                } else {
                    SetCurrent(json_object_new_string(scratch_->buf));
                    level.savedState = kFinish;
                }
                level.state = kSkipWhitespace;
            } else {
                // Both kinds of text share the escape states, and savedState remembers which one
                // to return to. Here it is a return address and not the state after whitespace.
                level.savedState = isName ? kMemberName : kString;
                level.state = kStringEscape;
            }
            if (!Step()) goto out;
            continue;
        }

        case kStringEscape:
            switch (ch_) {
            case '"':
            case '/':
            case '\\': {
                const char c = static_cast<char>(ch_);
                printbuf_append(scratch_, &c, 1);
                level.state = level.savedState;
                break;
            }
            case 'b':
            case 'n':
            case 'r':
            case 't': {
                const char c = ch_ == 'b' ? '\b' : ch_ == 'n' ? '\n' : ch_ == 'r' ? '\r' : '\t';
                printbuf_append(scratch_, &c, 1);
                level.state = level.savedState;
                break;
            }
            case 'u':
                ucsChar_ = 0;
                stPos_ = 0;
                level.state = kUnicodeEscape;
                break;
            // Other escapes, 'f' and the single quote among them, end the parse with the string
            // error.
            default:
                err_ = json_tokener_error_parse_string;
                goto out;
            }
            if (!Step()) goto out;
            continue;

        case kUnicodeEscape: {
            const int32_t digit = LowerHexValue(ch_);
            if (digit < 0) {
                err_ = json_tokener_error_parse_string;
                goto out;
            }
            // The first digit is the highest: for "00e9" the sum is 0 + 0 + (14 << 4) + 9 = 233.
            ucsChar_ += static_cast<uint32_t>(digit) << (4 * (3 - stPos_));
            if (++stPos_ == 4) {
                AppendUtf8(ucsChar_);
                level.state = level.savedState;
            }
            if (!Step()) goto out;
            continue;
        }

        case kBooleanLiteral:
            AppendCurrent();
            // The words differ in their first letter, so at most one can match. "tru" at the end
            // of the text fails at stPos_ 3, where the NUL is compared with 'e', and is reported
            // as end of data by the check after the loop.
            if (ScratchMatches("true", 4)) {
                if (stPos_ == 4) {
                    SetCurrent(json_object_new_boolean(1));
                    level.savedState = kFinish;
                    level.state = kSkipWhitespace;
                    continue;
                }
            } else if (ScratchMatches("false", 5)) {
                if (stPos_ == 5) {
                    SetCurrent(json_object_new_boolean(0));
                    level.savedState = kFinish;
                    level.state = kSkipWhitespace;
                    continue;
                }
            } else {
                err_ = json_tokener_error_parse_boolean;
                goto out;
            }
            ++stPos_;
            if (!Step()) goto out;
            continue;

        case kNumber:
            if (!ReadNumber()) {
                err_ = json_tokener_error_parse_number;
                goto out;
            }
            level.savedState = kFinish;
            level.state = kSkipWhitespace;
            continue;

        case kArray:
            // Reached after '[' and after each ',', so both "[]" and "[1,]" close here.
            if (ch_ == ']') {
                level.savedState = kFinish;
                level.state = kSkipWhitespace;
                if (!Step()) goto out;
                continue;
            }
            // Must be set before Push: this is the state in which the level wakes up when the
            // element's level is popped.
            level.state = kArrayAdd;
            if (!Push()) goto out;
            continue;

        case kArrayAdd:
            json_object_array_append(level.current, child_);
            // The array took over the reference, so child_ is cleared without a release; keeping
            // it would release the element twice.
            child_ = nullptr;
            level.savedState = kArraySeparator;
            level.state = kSkipWhitespace;
            continue;

        case kArraySeparator:
            if (ch_ == ']') level.savedState = kFinish;
            else if (ch_ == ',') level.savedState = kArray;
            else {
                err_ = json_tokener_error_parse_array;
                goto out;
            }
            level.state = kSkipWhitespace;
            if (!Step()) goto out;
            continue;

        case kMemberNameStart:
            if (ch_ == '"' || ch_ == '\'') {
                quote_ = static_cast<char>(ch_);
                printbuf_reset(scratch_);
                level.state = kMemberName;
            } else if (ch_ == '}') {
                level.savedState = kFinish;
                level.state = kSkipWhitespace;
            } else {
                err_ = json_tokener_error_parse_object_key_name;
                goto out;
            }
            if (!Step()) goto out;
            continue;

        case kMemberNameEnd:
            if (ch_ != ':') {
                err_ = json_tokener_error_parse_object_key_sep;
                goto out;
            }
            level.savedState = kMemberValue;
            level.state = kSkipWhitespace;
            if (!Step()) goto out;
            continue;

        case kMemberValue:
            level.state = kMemberValueAdd;
            if (!Push()) goto out;
            continue;

        case kMemberValueAdd:
            // As with arrays, the reference in child_ passes to the object. A repeated name
            // replaces the earlier member. The name block is freed right after, so the object must
            // not depend on this pointer.
            json_object_add_member(level.current, level.memberName, child_);
            child_ = nullptr;
            MemoryManager::Free(level.memberName);
            level.memberName = nullptr;
            level.savedState = kMemberSeparator;
            level.state = kSkipWhitespace;
            continue;

        case kMemberSeparator:
            if (ch_ == '}') level.savedState = kFinish;
            else if (ch_ == ',') level.savedState = kMemberNameStart;
            else {
                err_ = json_tokener_error_parse_object_value_sep;
                goto out;
            }
            level.state = kSkipWhitespace;
            if (!Step()) goto out;
            continue;

        default:
            err_ = json_tokener_error_parse_unexpected;
            goto out;
        }
    }

out:
    {
        const Level& level = stack_[depth_];
        // Running out of text takes precedence over the error a state raised: for "[1"
        // kArraySeparator reports a missing separator at the NUL, and this turns it into end of
        // data.
        if (cursor_ == end_ && level.state != kFinish && level.savedState != kFinish)
            err_ = json_tokener_error_parse_eof;
    }
    if (err_ != json_tokener_success) {
        std::printf("json_tokener_parse_ex: error %s at offset %d\n", json_tokener_error_desc(err_), charOffset_);
        return JsonParseResult{nullptr, err_};
    }
    json_object* value = stack_[0].current;
    // The destructor drops the stack's reference, so this extra one is what the caller receives
    // and must release. For the text "null" the value is a null pointer with the success code, so
    // callers must tell failure by the code and not by the pointer.
    if (value != nullptr) ++value->refcount;
    return JsonParseResult{value, json_tokener_success};
}

}  // namespace

JsonParseResult json_tokener_parse(const char* text)
{
    // A null text is parsed as an empty one, which ends with the end-of-data error.
    Tokener tokener(text != nullptr ? text : "");
    return tokener.Run();
}

const char* json_tokener_error_desc(int32_t error)
{
    // The bound comes from the table itself, so a text added there is covered without a change
    // here.
    if (error < 0 || error >= static_cast<int32_t>(sizeof kErrorText / sizeof kErrorText[0])) return "unknown error";
    return kErrorText[error];
}
