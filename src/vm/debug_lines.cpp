/*
 * Turns pcs into source lines and walks the running contexts to report script call stacks. A pc is
 * first matched to a code-point position in a line table, and that position is then looked up in a
 * line index of the source text. Indexes are built on first use and cached by the text's address,
 * so whoever owns the texts must call DebugLines_ForgetSources before freeing or replacing them.
 * The text, array and crash reports share one stack walk, but the crash report takes only names
 * from it and stays clear of the index cache.
 */
#include "vm/debug_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/hash_map.h"
#include "core/memory_manager.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "vm/code.h"
#include "vm/vm_context.h"

namespace {

// One line of a source text. The character is the code-point position of the newline that opens
// the line, or 0 for the first line. The file is null until a directive names one, and consecutive
// lines under the same directive share one heap copy.
struct LineIndexEntry {
    int32_t character;
    int32_t line;
    const char* file;
};

// Holds lineCount entries in ascending character order plus a closing entry at the text's end, so
// the range of line i is always entries[i] up to entries[i + 1].
struct LineIndex {
    int32_t lineCount = 0;
    size_t byteLength = 0;
    LineIndexEntry* entries = nullptr;
};

// A name shared by a run of entries is freed at the first entry of that run. Comparing pointers is
// enough because each directive allocates its own copy, even when two directives name the same
// file.
void FreeIndex(LineIndex* index)
{
    for (int32_t i = 0; i <= index->lineCount; ++i)
        if (index->entries[i].file != nullptr && (i == 0 || index->entries[i].file != index->entries[i - 1].file))
            MemoryManager::Free(const_cast<char*>(index->entries[i].file));
    delete[] index->entries;
    delete index;
}

// The line indexes of the run, keyed by the address of their source text.
struct IndexCacheMap {
    PtrHashMap<LineIndex*> map{128};
    void FreeAll()
    {
        int32_t cursor = 0;
        while (auto* slot = map.Next(cursor)) FreeIndex(slot->value);
        map.Forget();
    }
    ~IndexCacheMap() { FreeAll(); }
};

IndexCacheMap& Indexes()
{
    static IndexCacheMap cache;
    return cache;
}

// Decodes one UTF-8 code point at p (never past end); returns its length.
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t* cp)
{
    // Reads p[0] unconditionally, so p must be before end. As an example, C3 A9 keeps the low bits
    // 3 of the lead byte, then (3 << 6) | 0x29 gives 0xE9.
    const unsigned char c = p[0];
    int length = 1;
    uint32_t value = c;
    if (c >= 0xF0) { length = 4; value = c & 0x07; }
    else if (c >= 0xE0) { length = 3; value = c & 0x0F; }
    else if (c >= 0xC0) { length = 2; value = c & 0x1F; }
    // A sequence cut off by the end of the text counts as a single one-byte character, so the
    // caller still advances.
    if (end - p < length) length = 1;
    for (int i = 1; i < length; ++i) {
        // On a bad continuation byte only the lead byte is consumed, with its raw value as the
        // code point; the next call decodes the following byte on its own.
        if ((p[i] & 0xC0) != 0x80) return *cp = c, 1;
        value = (value << 6) | (p[i] & 0x3F);
    }
    *cp = length == 1 ? c : value;
    return length;
}

// Writes one to four bytes without a terminator and returns how many, so out needs room for four.
int EncodeUtf8(uint32_t cp, char* out)
{
    if (cp < 0x80) { out[0] = char(cp); return 1; }
    if (cp < 0x800) { out[0] = char(0xC0 | (cp >> 6)); out[1] = char(0x80 | (cp & 0x3F)); return 2; }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12)); out[1] = char(0x80 | ((cp >> 6) & 0x3F)); out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18)); out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F)); out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Reads a "#line <file> <number>" directive starting at p (after "#line ").
void ReadDirective(const char* p, const char* end, char** file, int32_t* number)
{
    // The file name ends at the first blank or line end, so it cannot contain spaces. The caller
    // takes ownership of the copy.
    const char* wordEnd = p;
    while (wordEnd < end && *wordEnd != ' ' && *wordEnd != '\t' && *wordEnd != '\r' && *wordEnd != '\n') ++wordEnd;
    const size_t n = size_t(wordEnd - p);
    *file = static_cast<char*>(MemoryManager::Alloc(n + 1));
    std::memcpy(*file, p, n);
    (*file)[n] = '\0';
    const char* q = wordEnd;
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    // A minus sign is taken only before the first digit. With no digits at all strtol sees an
    // empty text and the number becomes 0.
    std::string digits;
    while (q < end && (std::isdigit(static_cast<unsigned char>(*q)) || (digits.empty() && *q == '-'))) digits += *q++;
    *number = int32_t(std::clamp<long>(std::strtol(digits.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

// A line number as an entry keeps it: the numbers a directive starts may run
// past what an entry holds, and stop at its ends.
int32_t EntryLine(int64_t line)
{
    return int32_t(std::clamp<int64_t>(line, INT32_MIN, INT32_MAX));
}

LineIndex* BuildIndex(const char* source)
{
    auto* index = new LineIndex;
    const auto* begin = reinterpret_cast<const unsigned char*>(source);
    const auto* end = begin + std::strlen(source);
    int32_t newlines = 0;
    for (const unsigned char* p = begin; p < end; ++p)
        if (*p == '\n') ++newlines;
    index->lineCount = newlines + 1;
    index->byteLength = size_t(end - begin);
    index->entries = new LineIndexEntry[size_t(index->lineCount) + 1];
    index->entries[0] = {0, 1, nullptr};
    int32_t used = 1;
    int32_t c = 0;
    int64_t line = 1;
    const char* file = nullptr;
    for (const unsigned char* p = begin; p < end;) {
        uint32_t cp = 0;
        const int length = DecodeUtf8(p, end, &cp);
        if (cp == '\n') {
            const char* next = reinterpret_cast<const char*>(p + 1);
            const char* textEnd = reinterpret_cast<const char*>(end);
            // Directives are looked for only straight after a newline, so one on the very first
            // line of the text has no effect.
            if (textEnd - next >= 6 && std::strncmp(next, "#line ", 6) == 0) {
                char* name = nullptr;
                int32_t number = 0;
                ReadDirective(next + 6, textEnd, &name, &number);
                file = name;
                line = int64_t(number) - 1;
            }
            ++line;
            index->entries[used++] = {c, EntryLine(line), file};
        }
        ++c;
        p += length;
    }
    // The closing entry only bounds the last line's range. Its file stays null, so FreeIndex never
    // sees it as the start of another name.
    index->entries[used] = {c, EntryLine(line), nullptr};
    return index;
}

// The returned index belongs to the cache and stays valid only until its text is indexed afresh or
// the sources are forgotten. The length check cannot tell apart two texts of equal length at one
// address.
LineIndex* IndexOf(const char* source)
{
    auto& cache = Indexes().map;
    auto* slot = cache.Find(source);
    // A text of another length at a reused address gets a fresh index.
    if (slot != nullptr && slot->value->byteLength == std::strlen(source)) return slot->value;
    if (slot != nullptr) FreeIndex(slot->value);
    LineIndex* index = BuildIndex(source);
    cache.Insert(source, index);
    return index;
}

void AppendFrameLine(std::string& out, const char* name, int32_t line)
{
    out += name != nullptr ? name : "";
    out += ':';
    out += std::to_string(line);
    out += '\n';
}

// Visits every call stack position: each context's current position, then
// its frames that saved a caller's code, innermost context first.
template <typename Visit>
void ForEachPosition(Visit visit)
{
    for (VMExecContext* ctx = g_CurrentContext; ctx != nullptr; ctx = ctx->outer) {
        if (!visit(ctx->name, ctx->lineTable, ctx->sourceText, ctx->curPc)) return;
        const uint8_t* fp = ctx->fp;
        for (int32_t depth = ctx->callDepth; depth > 0 && fp != nullptr; --depth) {
            VMCallFrame f;
            // The frame is copied out of the stack bytes, so fp need not be aligned for
            // VMCallFrame.
            std::memcpy(&f, fp, sizeof f);
            // A frame without the magic or without saved code ends this context's part only; the
            // walk goes on with the next outer context. Fewer positions than RunningFrameCount may
            // therefore be visited.
            if (f.magic != kFrameMagic || f.savedCode == nullptr) break;
            const CCode* caller = f.savedCode;
            if (!visit(caller->m_pName, caller->m_pVMDebugInfo, caller->m_pSource, Frame_ReturnPc(f))) return;
            fp = Frame_Caller(fp, f);
        }
    }
}

} // namespace

bool FindLineEntry(const VMBuffer* table, int32_t pc, LineEntry* entry)
{
    if (table == nullptr || table->m_pBuffer == nullptr || pc < 0) return false;
    // Each pair takes 8 bytes: two 32-bit words, pc then position.
    const int32_t pairs = table->m_size / 8;
    const uint8_t* words = table->m_pBuffer;
    bool found = false;
    for (int32_t i = 0; i < pairs; ++i) {
        LineEntry e;
        std::memcpy(&e, words + size_t(i) * 8, sizeof e);
        // Relies on ascending pcs. With pairs at 0, 12 and 40, pc 20 keeps the pair at 12 and
        // stops at 40. A pc below the first pair finds nothing and leaves the caller's entry
        // untouched.
        if (e.pc > uint32_t(pc)) break;
        *entry = e;
        found = true;
    }
    return found;
}

int32_t LookupSourceLine(const LineEntry* entry, const char* source, char** fileName)
{
    if (entry == nullptr || source == nullptr) return -1;
    const LineIndex* index = IndexOf(source);
    const int32_t position = int32_t(entry->position);
    int32_t lo = 0;
    // The search covers real lines only, which keeps mid + 1 within the closing entry. A position
    // at or past the text's end runs lo beyond hi and gives -1.
    int32_t hi = index->lineCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (position < index->entries[mid].character) {
            hi = mid - 1;
        } else if (position >= index->entries[mid + 1].character) {
            lo = mid + 1;
        } else {
            const LineIndexEntry& e = index->entries[mid];
            // Without a directive in force *fileName is not written, so a caller has to set it to
            // null beforehand to tell the cases apart.
            if (fileName != nullptr && e.file != nullptr) {
                const size_t n = std::strlen(e.file);
                *fileName = static_cast<char*>(MemoryManager::Alloc(n + 1));
                std::memcpy(*fileName, e.file, n + 1);
            }
            return e.line;
        }
    }
    return -1;
}

const char* GetSourceLineText(const LineEntry* entry, const char* source)
{
    static char buffer[256];
    if (entry == nullptr || source == nullptr) return "<unknown source line>";
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    const auto* end = p + std::strlen(source);
    const unsigned char* lineStart = p;
    // Steps by code points, not bytes, because that is the unit of the entry's position. A
    // position past the end stops at the last line.
    for (uint32_t c = 0; c < entry->position && p < end; ++c) {
        uint32_t cp = 0;
        p += DecodeUtf8(p, end, &cp);
        if (cp == '\n') lineStart = p;
    }
    size_t used = 0;
    for (const unsigned char* q = lineStart; q < end;) {
        uint32_t cp = 0;
        q += DecodeUtf8(q, end, &cp);
        if (cp == '\n') break;
        char bytes[4];
        const int n = EncodeUtf8(cp, bytes);
        // Cuts a long line before a character that would not fit whole, keeping the last byte for
        // the terminator.
        if (used + size_t(n) > 255) break;
        std::memcpy(buffer + used, bytes, size_t(n));
        used += size_t(n);
    }
    buffer[used] = '\0';
    return buffer;
}

int32_t LineOfPc(const VMBuffer* lineTable, const char* source, int32_t pc)
{
    LineEntry entry;
    if (!FindLineEntry(lineTable, pc, &entry)) return -1;
    return LookupSourceLine(&entry, source, nullptr);
}

void DebugLines_ForgetSources()
{
    Indexes().FreeAll();
}

char* GetCallstackText()
{
    std::string out;
    if (g_CurrentContext == nullptr) {
        out = "allocated_outside_vm:-1";
    } else {
        ForEachPosition([&](const char* name, const VMBuffer* table, const char* source, int32_t pc) {
            // A position without a line table is still listed, with -1 as its line.
            AppendFrameLine(out, name, table != nullptr ? LineOfPc(table, source, pc) : -1);
            return true;
        });
    }
    auto* text = static_cast<char*>(MemoryManager::Alloc(out.size() + 1));
    std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

namespace {

void WriteText(int fd, const char* text)
{
    size_t n = std::strlen(text);
    // write may accept only part of the text, so the rest is sent again; an error or a zero count
    // abandons it.
    while (n > 0) {
        const ssize_t written = write(fd, text, n);
        if (written <= 0) return;
        text += written;
        n -= size_t(written);
    }
}

} // namespace

void WriteCallstackNames(int fd)
{
    ForEachPosition([fd](const char* name, const VMBuffer*, const char*, int32_t) {
        WriteText(fd, name != nullptr ? name : "");
        WriteText(fd, "\n");
        return true;
    });
    if (g_CurrentContext != nullptr && g_CurrentContext->name != nullptr) {
        WriteText(fd, "Failing function is\n");
        WriteText(fd, g_CurrentContext->name);
        WriteText(fd, "\n");
    }
}

int32_t RunningFrameCount()
{
    int32_t frames = 0;
    // A context with call depth 2 counts as 3: its two saved callers and the code it is running.
    for (VMExecContext* ctx = g_CurrentContext; ctx != nullptr; ctx = ctx->outer) frames += ctx->callDepth + 1;
    return frames;
}

void F_debug_get_callstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t max = argc > 0 ? HVGetInt32(args, 0) : 100;
    // A negative limit becomes 0. With 3 running frames and a limit of 2, two elements are filled
    // and the array has three, the last left as Resize made it.
    const int32_t filled = std::max(std::min(RunningFrameCount(), max), 0);
    RefArray* array = CreateRefArray();
    array->Resize(filled + 1);
    int32_t i = 0;
    ForEachPosition([&](const char* name, const VMBuffer* table, const char* source, int32_t pc) {
        // The stack may hold more positions than were asked for, so the walk ends once the counted
        // elements are filled.
        if (i >= filled) return false;
        std::string text = name != nullptr ? name : "";
        if (table != nullptr) text += ":" + std::to_string(LineOfPc(table, source, pc));
        CreateStringRValue(&array->items[i++], text.c_str());
        return true;
    });
    FreeRValue(&result);
    CreateArrayRValue(&result, array);
}
