/*
 * Loads the game file in two passes over its chunks. WadPrescan checks strings and code, reads the
 * header, registers the built-ins and links variables; ProcessChunks then hands each chunk to its
 * reader. In between, a job may read some chunks early, and ProcessChunks waits for it and replays
 * its console lines and failure at the chunk's place in file order. Damage travels as a
 * GameDataError, which both passes report and turn into false. FreeGameData undoes the load.
 */
#include "asset/particle_shapes.h"
#include "game/game_data.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "core/debug_console.h"
#include "core/job_manager.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "game/code_link.h"
#include "game/debug_side_file.h"
#include "game/game_header.h"
#include "game/game_strings.h"
#include "game/language.h"
#include "render/d3d_texture.h"
#include "render/texture_loader.h"
#include "render/texture_pages.h"
#include "sequence/sequence_load.h"
#include "value/builtin_function_table.h"
#include "value/object_free.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/vm_locals.h"

// Called by the prescan once the header is read; when null, nothing is registered.
void (*g_RegisterAllFunctions)() = nullptr;

namespace {

constexpr uint32_t TAG_GEN7 = ChunkTag("GEN7");
constexpr uint32_t TAG_GEN8 = ChunkTag("GEN8");
constexpr uint32_t TAG_GENL = ChunkTag("GENL");
constexpr uint32_t TAG_STRG = ChunkTag("STRG");
constexpr uint32_t TAG_CODE = ChunkTag("CODE");
constexpr uint32_t TAG_VARI = ChunkTag("VARI");
constexpr uint32_t TAG_FUNC = ChunkTag("FUNC");
constexpr uint32_t TAG_SCPT = ChunkTag("SCPT");

// Chunks read by owners outside this library: handed to the reader they
// installed, else kept for them.
constexpr uint32_t kKeptTags[] = {
    ChunkTag("TPAG"), ChunkTag("OBJT"), ChunkTag("PATH"), ChunkTag("ROOM"), ChunkTag("SPRT"),
    ChunkTag("BGND"), ChunkTag("FONT"), ChunkTag("EMBI"), ChunkTag("TGIN"), ChunkTag("SHDR"), ChunkTag("FEDS"),
    ChunkTag("SOND"), ChunkTag("AGRP"), ChunkTag("AUDO"), ChunkTag("SEQN"), ChunkTag("ACRV"), ChunkTag("TMLN"),
    ChunkTag("TAGS"), ChunkTag("EXTN"),
};

// Chunks that need nothing during processing.
constexpr uint32_t kIgnoredTags[] = {
    ChunkTag("STRG"), ChunkTag("VARI"), ChunkTag("DAFL"), ChunkTag("HELP"),
    ChunkTag("RASP"), ChunkTag("PSPS"), ChunkTag("STAT"),
};

// Chunks read ahead on a job while the window and the graphics device open
// (GameData_StartReadAhead): their readers need neither, nor anything that
// the window's start-up reads or changes, nor any other chunk, and make no
// collected objects.
constexpr uint32_t kReadAheadTags[] = {
    ChunkTag("PATH"), ChunkTag("TMLN"), ChunkTag("LANG"), ChunkTag("GLOB"), ChunkTag("ZKEN"), ChunkTag("SOND"),
};

// What the read-ahead job found: per chunk of the scan the lines its reader
// wrote, and the first failure with the chunk it happened at.
struct ReadAhead {
    std::vector<GameChunk> chunks;
    // Sized before the job starts, one entry per chunk, so that the job writes by index and never
    // resizes it.
    std::vector<std::vector<ConsoleLine>> lines;
    // SIZE_MAX matches no chunk index, so it stands for no failure.
    size_t failedAt = SIZE_MAX;
    std::exception_ptr failure;
    // Guards done. The other members are left to the job until done is seen as true.
    std::mutex lock;
    std::condition_variable doneSignal;
    bool done = false;
};
// Owns the running or finished read-ahead until TakeReadAhead takes it over.
ReadAhead* g_ReadAhead = nullptr;

std::vector<GameChunk> g_KeptChunks;
// Holds at most one entry per tag, since setting a reader again replaces the old one.
std::vector<std::pair<uint32_t, ChunkReaderFn>> g_ChunkReaders;

ChunkReaderFn ReaderOf(uint32_t tag)
{
    for (const auto& [t, reader] : g_ChunkReaders)
        if (t == tag)
            return reader;
    return nullptr;
}

bool Contains(const uint32_t* begin, const uint32_t* end, uint32_t tag)
{
    return std::find(begin, end, tag) != end;
}

void ReportFailure(const GameDataError& e)
{
    GameData_SetLastError(e.message);
    MainConsole->Output("%s\n", e.message.c_str());
}

// The version byte of the first header chunk (the current version when there is none).
int DataVersion(const std::vector<GameChunk>& chunks)
{
    // The version is the second byte of the chunk, hence the length check.
    for (const GameChunk& c : chunks)
        if ((c.tag == TAG_GEN8 || c.tag == TAG_GEN7 || c.tag == TAG_GENL) && c.length >= 2)
            return g_pWadBase[c.offset + 1];
    return BYTECODE_VERSION_CURRENT;
}

void LoadScripts(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    const uint32_t count = r.U32(0);
    // Widened before multiplying, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
    // The check also comes before the vector is sized from the count.
    r.Need(4, static_cast<uint64_t>(count) * 4, "the script offsets");
    std::vector<ScriptRecordInfo> records(count, ScriptRecordInfo{nullptr, 0, nullptr});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = r.U32(4 + 4ull * i);
        // A zero offset leaves an empty record in place, so the scripts after it keep their
        // indices.
        if (record == 0)
            continue;
        if (!GameFile_InRange(record, 8))
            GameData_Fail(chunk.tag, "script %u: record offset %u is outside the file", i, record);
        ScriptRecordInfo& s = records[i];
        s.name = GameFile_Name(chunk.tag, GameFile_U32(record), "script name");
        if (!s.name)
            GameData_Fail(chunk.tag, "script %u has no name", i);
        s.second = GameFile_U32(record + 4);
        // Without a code chunk the second field is the file offset of the script's source text. It
        // must have a terminating zero before the end of the file, because the text is used in
        // place as a C string.
        if (!g_CodeChunk.present) {
            const uint32_t text = s.second;
            if (text == 0 || !GameFile_InRange(text, 1) ||
                !std::memchr(g_pWadBase + text, 0, g_WadSize - text))
                GameData_Fail(chunk.tag, "script %u: its text is outside the file", i);
            s.text = reinterpret_cast<const char*>(g_pWadBase + text);
        }
    }
    Script_Load(records.data(), static_cast<int32_t>(count), g_CodeChunk.present);
}

void CreateGlobalObject()
{
    if (GlobalObject)
        FreeScriptObject(GlobalObject, false);
    // Sized for the larger of the two counts, and capped so that the cast to a signed count cannot
    // turn negative.
    const uint32_t slots = std::max(g_VariableCounts.globals, g_VariableCounts.instances);
    GlobalObject = AllocScriptObject(static_cast<int32_t>(std::min<uint32_t>(slots, 0x7FFFFFF)), VALUE_UNSET,
                                     OBJECT_KIND_STRUCT);
}

const char* ListingString(uint32_t index)
{
    return GameStrings_Get(index);
}

const char* ListingVariable(int32_t id)
{
    return Variable_GetName(id);
}

const char* ListingBuiltin(int32_t index)
{
    // Starts as null, which is what the caller gets if the lookup sets no name.
    const char* name = nullptr;
    TRoutine function = nullptr;
    int32_t argc = 0;
    GetBuiltinFunction(index, &name, &function, &argc);
    return name;
}

// Hands one chunk to its reader; an unknown tag is reported and makes the
// load's result false. Throws GameDataError when the chunk is damaged.
void ReadChunk(const GameChunk& c, const std::string& tag, bool& seenFunctions, bool& result)
{
    if (c.tag == TAG_GEN8) {
        GEN8_Load(c);
    } else if (c.tag == ChunkTag("OPTN")) {
        OPTN_Load(c);
    } else if (c.tag == ChunkTag("LANG")) {
        LoadLanguages(c);
    } else if (c.tag == ChunkTag("GLOB")) {
        GLOB_Load(c);
    } else if (c.tag == ChunkTag("ZKEN")) {
        ZKEN_Load(c);
    } else if (c.tag == ChunkTag("FEAT")) {
        FEAT_Load(c);
    } else if (c.tag == ChunkTag("TXTR")) {
        std::string error;
        if (!TXTR_LoadPages(g_pWadBase, g_WadSize, c.offset, c.length, &error))
            GameData_Fail(c.tag, "%s", error.c_str());
    } else if (c.tag == TAG_CODE) {
        if (g_CodeChunk.bytecodeVersion < BYTECODE_VERSION_CURRENT)
            RemapOldCodeChunk();
    } else if (c.tag == TAG_FUNC) {
        // Linking runs here, so a second function chunk is refused before it could link again. The
        // flag belongs to the caller and spans the whole pass.
        if (seenFunctions)
            GameData_Fail(c.tag, "the file has more than one function chunk");
        seenFunctions = true;
        LinkFunctions(c);
    } else if (c.tag == TAG_SCPT) {
        LoadScripts(c);
    } else if (c.tag == ChunkTag("NINE")) {
        MainConsole->Output("Nine-slice resource type not handled yet\n");
    } else if (Contains(std::begin(kKeptTags), std::end(kKeptTags), c.tag)) {
        if (ChunkReaderFn reader = ReaderOf(c.tag)) {
            std::string error;
            if (!reader(c, error))
                GameData_Fail(c.tag, "%s", error.c_str());
        } else {
            // No reader is installed, so the chunk's place in the file is kept for
            // GameData_KeptChunk.
            g_KeptChunks.push_back(c);
        }
    } else if (!Contains(std::begin(kIgnoredTags), std::end(kIgnoredTags), c.tag)) {
        MainConsole->Output("unknown Chunk %s:%d\n", tag.c_str(), static_cast<int32_t>(c.tag));
        // Not thrown: the remaining chunks are still read, and only the final result turns false.
        GameData_SetLastError("Error in the game data, chunk " + tag + ": unknown chunk");
        result = false;
    }
}

bool ReadsAhead(uint32_t tag)
{
    return Contains(std::begin(kReadAheadTags), std::end(kReadAheadTags), tag);
}

void ReadAheadJob(void* argument)
{
    auto* ahead = static_cast<ReadAhead*>(argument);
    bool seenFunctions = false, result = true;
    // Stops at the first failure. The chunks after it stay unread, which is fine because
    // ProcessChunks throws when it gets to the failed one.
    for (size_t i = 0; i < ahead->chunks.size() && !ahead->failure; ++i) {
        const GameChunk& c = ahead->chunks[i];
        if (c.length == 0 || !ReadsAhead(c.tag))
            continue;
        // Console lines go to this chunk's list until the gathering is ended below, which also
        // happens after a failure.
        DebugConsole_Gather(&ahead->lines[i]);
        try {
            ReadChunk(c, ChunkTagText(c.tag), seenFunctions, result);
        } catch (...) {
            // Any exception is held here, not just GameDataError, and is thrown again on the
            // thread that processes the chunks.
            ahead->failedAt = i;
            ahead->failure = std::current_exception();
        }
        DebugConsole_Gather(nullptr);
    }
    std::lock_guard<std::mutex> hold(ahead->lock);
    ahead->done = true;
    // Signalled with the lock held: the waiter goes on to free this object, and it cannot leave
    // its wait before notify_all has returned.
    ahead->doneSignal.notify_all();
}

// The read-ahead once its job has finished, handed to the caller; null when
// none was started.
std::unique_ptr<ReadAhead> TakeReadAhead()
{
    std::unique_ptr<ReadAhead> ahead(g_ReadAhead);
    g_ReadAhead = nullptr;
    if (ahead) {
        std::unique_lock<std::mutex> hold(ahead->lock);
        // The job works through a plain pointer to this object, so it must not be freed before the
        // job is done.
        ahead->doneSignal.wait(hold, [&] { return ahead->done; });
    }
    return ahead;
}

} // namespace

// When null, the prescan passes over the extension chunk.
ChunkReaderFn g_PrescanExtensionReader = nullptr;

bool WadPrescan()
{
    GameData_ClearError();
    CodeLink_Free();
    GameStrings_Free();
    try {
        const std::vector<GameChunk> chunks = GameFile_ScanChunks();
        // Code and strings are checked before anything links into them.
        const int version = DataVersion(chunks);
        // The first two loops load strings and prepare code whatever their place in the file. They
        // take the first chunk that is not empty; duplicates are refused in the third loop.
        g_CodeChunk.bytecodeVersion = version;
        for (const GameChunk& c : chunks)
            if (c.tag == TAG_STRG && c.length != 0) {
                GameStrings_Load(c);
                break;
            }
        for (const GameChunk& c : chunks)
            if (c.tag == TAG_CODE && c.length != 0) {
                CODE_Prepare(c, version);
                break;
            }
        bool seenStrings = false, seenHeader = false, seenCode = false, seenVariables = false;
        for (const GameChunk& c : chunks) {
            if (c.length == 0)
                continue;
            if (c.tag == TAG_STRG) {
                if (seenStrings)
                    GameData_Fail(c.tag, "the file has more than one string table");
                seenStrings = true;
                NullConsole->Output("ID_STRG\n");
            } else if (c.tag == TAG_GEN8 || c.tag == TAG_GEN7 || c.tag == TAG_GENL) {
                if (seenHeader)
                    GameData_Fail(c.tag, "the file has more than one header");
                seenHeader = true;
                GameHeader_Prescan(c);
                // Comes after the header's prescan, so the registrars run with the header already
                // read.
                if (g_RegisterAllFunctions)
                    g_RegisterAllFunctions();
            } else if (c.tag == TAG_CODE) {
                if (seenCode)
                    GameData_Fail(c.tag, "the file has more than one code chunk");
                seenCode = true;
                NullConsole->Output("Code_Load()\n");
            } else if (c.tag == TAG_VARI) {
                if (seenVariables)
                    GameData_Fail(c.tag, "the file has more than one variable chunk");
                seenVariables = true;
                NullConsole->Output("VARI_Load()\n");
                LinkVariables(c);
                // Both counts are capped before the cast to a signed type.
                VariSlotCount = static_cast<int32_t>(std::min<uint32_t>(g_VariableCounts.instances, 0x7FFFFFF));
                g_VMLocalsCapacity = static_cast<int32_t>(std::min<uint32_t>(g_VariableCounts.locals, 0x7FFFFFF));
            } else if (c.tag == ChunkTag("EXTN") && g_PrescanExtensionReader) {
                std::string error;
                if (!g_PrescanExtensionReader(c, error))
                    GameData_Fail(c.tag, "%s", error.c_str());
            }
        }
    } catch (const GameDataError& e) {
        ReportFailure(e);
        return false;
    }
    return true;
}

bool ProcessChunks(uint8_t* image, uint32_t size)
{
    // Waits for the job before touching anything, since its readers may still be filling state
    // that is used or reset below.
    const std::unique_ptr<ReadAhead> ahead = TakeReadAhead();
    NullConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(image), size);
    if (Script_Main_number > 0)
        Script_Init();
    g_KeptChunks.clear();
    // With a read-ahead the list was cleared before the job started and may hold entries by now;
    // clearing it here would lose them.
    if (!ahead)
        g_GlobalInitList.clear();
    g_GameHeader.roomOrder.clear();
    OPTN_Reset();
    GameData_SetChunkReader(ChunkTag("SEQN"), [](const GameChunk& chunk, std::string& error) {
        return Sequence_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
    CreateGlobalObject();
    // A null image still gets the resets and a fresh global object, but counts as a failed load.
    if (!image)
        return false;

    bool result = true;
    try {
        // Reusing the job's scan keeps i in step with the indices of its lines and of its failure.
        const std::vector<GameChunk> chunks = ahead ? ahead->chunks : GameFile_ScanChunks();
        bool seenFunctions = false;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const GameChunk& c = chunks[i];
            const std::string tag = ChunkTagText(c.tag);
            NullConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", tag.c_str(), c.length,
                                c.length * 0.00000095367431640625);
            if (c.length == 0)
                continue;
            if (ahead && ReadsAhead(c.tag)) {
                // Read while the window opened: its lines and its failure come now.
                DebugConsole_WriteLines(ahead->lines[i]);
                // Chunks earlier in the file have been processed by now, so the first error in
                // file order is the one reported, as without a read-ahead.
                if (i == ahead->failedAt)
                    std::rethrow_exception(ahead->failure);
                continue;
            }
            ReadChunk(c, tag, seenFunctions, result);
        }
        // Waits until all chunks are read, so the function chunk may come before or after the code
        // chunk.
        if (g_CodeChunk.present)
            CODE_CheckCallsLinked();
    } catch (const GameDataError& e) {
        ReportFailure(e);
        return false;
    }
    return result;
}

// Optional step between the two passes. If it returns early, no read-ahead is recorded and
// ProcessChunks reads every chunk itself.
void GameData_StartReadAhead()
{
    // Finishes and drops an earlier read-ahead, whose pointer would otherwise be overwritten.
    GameData_FinishReadAhead();
    if (!g_JobManager || !g_pWadBase)
        return;
    auto ahead = std::make_unique<ReadAhead>();
    try {
        ahead->chunks = GameFile_ScanChunks();
    } catch (const GameDataError&) {
        // Processing the chunks reports it in its place.
        return;
    }
    ahead->lines.resize(ahead->chunks.size());
    // Must precede Submit, as the job can start at once.
    g_GlobalInitList.clear();
    // When the job is refused, the unique_ptr still owns the object and frees it; ownership moves
    // to the global only after success.
    if (g_JobManager->Submit(ReadAheadJob, ahead.get()) < 0)
        return;
    g_ReadAhead = ahead.release();
}

void GameData_FinishReadAhead()
{
    // The returned owner is dropped at once, so this waits for the job and discards its lines and
    // failure.
    TakeReadAhead();
}

// Affects chunks processed from now on; one already kept is not passed to the new reader. A null
// reader makes later chunks of that tag be kept again.
void GameData_SetChunkReader(uint32_t tag, ChunkReaderFn reader)
{
    for (auto& entry : g_ChunkReaders)
        if (entry.first == tag) {
            entry.second = reader;
            return;
        }
    g_ChunkReaders.emplace_back(tag, reader);
}

// Returns the first match or null. The pointer leads into a vector that the next ProcessChunks or
// FreeGameData clears, so it must not be held across either.
const GameChunk* GameData_KeptChunk(uint32_t tag)
{
    for (const GameChunk& c : g_KeptChunks)
        if (c.tag == tag)
            return &c;
    return nullptr;
}

ListingNames GameData_ListingNames()
{
    ListingNames names;
    names.stringText = ListingString;
    names.variableName = ListingVariable;
    names.builtinName = ListingBuiltin;
    return names;
}

void FreeGameData()
{
    if (Script_Main_number > 0 || g_GlobalScriptCount > 0)
        Script_Free();
    Code_FreeTable();
    TexturePages_Clear();
    TextureGroups_Clear();
    EMBI_Clear();
    g_KeptChunks.clear();
    g_GlobalInitList.clear();
    Language_Free();
    GameHeader_Free();
    GameStrings_Free();
    CodeLink_Free();
    DebugInfo_Free();
    // Image bytes at the freed file's addresses are no longer the file's.
    GR_D3D_ClearSharedImageRanges();
    // Freed last, because loaded data can point straight into the image, as the script texts do.
    GameFile_Free();
}
