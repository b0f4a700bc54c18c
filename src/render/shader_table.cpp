/*
 * Parses shader records out of the loaded game image into a table of owned GameShader objects, and
 * keeps the shader selection in two steps, pending and current. LoadShaders empties the old table,
 * reads each record through the bounds-checked Reader and hands it to Shader_CreateD3D. Names,
 * attributes, programs and blobs stay pointers into the image, so the image must outlive the
 * table. Shader_Set and Shader_Reset only record a request; Shader_Apply flushes the batch,
 * publishes g_CurrentShader and uploads the built-in uniforms.
 */
#include "render/shader_table.h"

#include <cstring>
#include <memory>

#include "core/debug_console.h"
#include "render/d3d_functions.h"
#include "render/light_table.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"
#include "value/runtime_error.h"

namespace {

std::vector<std::unique_ptr<GameShader>> table;
// Not owned: it points at an object held by the table, so clearing the table must reset it too.
GameShader* pending = nullptr;
// True while the pending shader still has to be made current by Shader_Apply.
bool changePending = false;
// The shader whose compile error is being raised (the error report's header names it).
const GameShader* reporting = nullptr;

// Names the shader whose compile error is being raised, until the error path returns or throws.
struct ReportingScope {
    explicit ReportingScope(const GameShader* shader) { reporting = shader; }
    ~ReportingScope() { reporting = nullptr; }
};

struct Reader {
    const uint8_t* image;
    uint32_t size;

    bool Word(uint64_t at, uint32_t* out) const
    {
        // The position is 64 bits wide, so an offset near the 32-bit limit cannot wrap round and
        // pass the test.
        if (at + 4 > size) return false;
        std::memcpy(out, image + at, 4);
        return true;
    }
    // A zero-terminated text inside the image; null for offset 0.
    bool Text(uint32_t offset, const char** out) const
    {
        *out = nullptr;
        if (offset == 0) return true;
        // The terminator must lie before the end of the image; this is what lets Shader_Find run
        // strcmp on names without further checks.
        if (offset >= size || !std::memchr(image + offset, 0, size - offset)) return false;
        *out = reinterpret_cast<const char*>(image + offset);
        return true;
    }
};

// Word layout: 0 name, 1 type and flag, 2 to 9 programs, 10 attribute count, then the attributes.
// If the flag is set, a version word and blob entries follow, so their positions shift with the
// count: with 3 attributes the version is word 14 and the first blob is word 15.
bool ReadRecord(const Reader& r, uint32_t at, GameShader* s, std::string* error)
{
    auto fail = [&](const char* what) {
        *error = std::string("SHDR: shader record at ") + std::to_string(at) + " " + what;
        return false;
    };
    auto word = [&](uint32_t index, uint32_t* out) { return r.Word(static_cast<uint64_t>(at) + 4ull * index, out); };
    uint32_t nameAt, typeWord, count;
    if (!word(0, &nameAt) || !word(1, &typeWord) || !word(10, &count)) return fail("reaches outside the file");
    if (!r.Text(nameAt, &s->name)) return fail("has a name outside the file");
    if (!s->name) s->name = "";
    // The top bit is not part of the type; it tells whether the version word follows the
    // attributes.
    s->type = static_cast<int32_t>(typeWord & 0x7FFFFFFFu);
    for (uint32_t slot = 0; slot < 8; ++slot) {
        uint32_t programAt;
        if (!word(2 + slot, &programAt)) return fail("reaches outside the file");
        if (programAt >= r.size) return fail("has a program outside the file");
        // Offset 0 marks an empty slot and becomes null.
        s->programs[slot] = programAt ? reinterpret_cast<const char*>(r.image + programAt) : nullptr;
    }
    // Bounds the loop and keeps 11 + count from wrapping. The subtraction cannot go below zero,
    // because word 10 of the record was already read inside the image.
    if (count > (r.size - at) / 4) return fail("has too many attributes");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t textAt;
        const char* text;
        if (!word(11 + i, &textAt) || !r.Text(textAt, &text)) return fail("has an attribute outside the file");
        // An attribute offset of 0 is stored as a null pointer, so the list can hold nulls but
        // keeps its positions.
        s->attributes.push_back(text);
    }
    if (typeWord & 0x80000000u) {
        uint32_t version;
        if (!word(11 + count, &version)) return fail("reaches outside the file");
        auto blob = [&](uint32_t index, const uint8_t** out) {
            uint32_t blobAt;
            if (!word(index, &blobAt) || blobAt >= r.size) return false;
            *out = blobAt ? r.image + blobAt : nullptr;
            return true;
        };
        // Version 1 brings four pairs of offset and size.
        if (version >= 1)
            for (uint32_t i = 0; i < 4; ++i)
                if (!blob(12 + count + 2 * i, &s->blobs[i]) || !word(13 + count + 2 * i, &s->blobSizes[i]))
                    return fail("has a data blob outside the file");
        // Version 2 adds two more blobs; only their offsets are kept, and the word after each is
        // passed over.
        if (version >= 2)
            for (uint32_t i = 0; i < 2; ++i)
                if (!blob(20 + count + 2 * i, &s->blobs[4 + i])) return fail("has a data blob outside the file");
    }
    // The program layer reads its containers bounded by the end of the image.
    auto program = [&](int slot, const uint8_t** data, uint32_t* bytes) {
        *data = reinterpret_cast<const uint8_t*>(s->programs[slot]);
        *bytes = *data ? static_cast<uint32_t>(r.image + r.size - *data) : 0;
    };
    // Slots 6 and 7 are the programs handed on for building. In an image of 1000 bytes a program
    // at 900 gets a size of 100; an empty slot gets null and 0.
    program(6, &s->vertexData, &s->vertexSize);
    program(7, &s->pixelData, &s->pixelSize);
    s->kind = s->type;
    return true;
}

// Quietly does nothing when the shader has no program or the handle is outside its uniforms, so
// callers need not check which built-ins a shader uses.
void Upload(GameShader* s, int32_t handle, const void* data, uint32_t bytes)
{
    ShaderProgram* p = ShaderProgram_Get(s->program);
    if (handle < 0 || !p || handle >= static_cast<int32_t>(p->uniforms.size())) return;
    Shader_SetUniformData(p, handle, data, bytes);
}

void UploadBuiltIns(GameShader* s)
{
    Upload(s, s->matricesHandle, g_D3DMatrices, sizeof(float) * 16 * 5);
    float ambient[4];
    // Unpacks the lowest byte first: 0x00FF8000 becomes 0, 0.502, 1, 0.
    for (int i = 0; i < 4; ++i) ambient[i] = static_cast<float>((g_AmbientColour >> (8 * i)) & 0xFF) / 255.0f;
    Upload(s, s->ambientColourHandle, ambient, sizeof ambient);
    float direction[8][4], colour[8][4], position[8][4];
    for (int l = 0; l < 8; ++l)
        for (int c = 0; c < 4; ++c) {
            direction[l][c] = g_Lights[l].direction[c];
            // A light whose enabled factor is 0 is sent as black, so it adds nothing even if a
            // shader sums all eight.
            colour[l][c] = g_Lights[l].colour[c] * g_Lights[l].enabled;
            position[l][c] = g_Lights[l].point[c];
        }
    Upload(s, s->lightsDirectionHandle, direction, sizeof direction);
    Upload(s, s->lightsColourHandle, colour, sizeof colour);
    Upload(s, s->lightsPosRangeHandle, position, sizeof position);
    const int32_t enabled = g_LightingEnabled ? 1 : 0;
    Upload(s, s->lightingEnabledHandle, &enabled, sizeof enabled);
}

} // namespace

void Shader_ClearTable()
{
    table.clear();
    pending = nullptr;
    changePending = false;
    if (g_CurrentShader) {
        BatchFlush();
        g_CurrentShader = nullptr;
        g_BaseTextureStage = 0;
    }
}

bool LoadShaders(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error)
{
    Shader_ClearTable();
    const Reader r{image, size};
    uint32_t count;
    // The length is tested before 4 is subtracted from it, which would otherwise wrap. A length of
    // 20 leaves room for at most 4 entries.
    if (static_cast<uint64_t>(offset) + length > size || length < 4 || !r.Word(offset, &count) ||
        count > (length - 4) / 4) {
        *error = "SHDR: the offset list reaches outside the chunk";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        r.Word(offset + 4ull + 4ull * i, &at);
        // A zero entry takes no index: a list of A, 0, B gives A index 0 and B index 1.
        if (at == 0) continue;
        auto s = std::make_unique<GameShader>();
        if (!ReadRecord(r, at, s.get(), error)) {
            Shader_ClearTable();
            return false;
        }
        s->index = static_cast<int32_t>(table.size());
        GameShader* shader = s.get();
        // Stored before the program is built, so a shader that fails still keeps its index. The
        // raw pointer stays valid when the vector grows, since only the owning pointers move.
        table.push_back(std::move(s));
        // A failed build does not fail the load. A specific error already recorded is kept;
        // otherwise a general one is set for Shader_Apply to raise.
        if (!Shader_CreateD3D(shader) && shader->error.empty()) {
            OutputConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                  shader->name);
            shader->error = "Invalid shader";
        }
    }
    return true;
}

int32_t Shader_Count()
{
    return static_cast<int32_t>(table.size());
}

GameShader* Shader_Get(int32_t index)
{
    return index >= 0 && index < Shader_Count() ? table[static_cast<size_t>(index)].get() : nullptr;
}

bool Shader_Exists(int32_t index)
{
    return Shader_Get(index) != nullptr;
}

// Case-sensitive linear search; with duplicate names the lowest index wins.
int32_t Shader_Find(const char* name)
{
    if (!name) return -1;
    for (const auto& s : table)
        if (std::strcmp(s->name, name) == 0) return s->index;
    return -1;
}

const char* Shader_GetName(int32_t index)
{
    const GameShader* s = Shader_Get(index);
    return s ? s->name : "<undefined>";
}

GameShader* Shader_Pending()
{
    return pending;
}

bool Shader_ChangePending()
{
    return changePending;
}

void Shader_SetPending(GameShader* shader)
{
    if (shader == pending) return;
    pending = shader;
    // Asking for the current shader again cancels a request: with A current, B sets the flag and a
    // following A clears it.
    changePending = shader != g_CurrentShader;
}

void Shader_Set(int32_t index)
{
    GameShader* shader = nullptr;
    if (index != -1) {
        shader = Shader_Get(index);
        if (!shader) {
            RaiseRuntimeError("Illegal shader handle");
            return;
        }
    }
    Shader_SetPending(shader);
    // Selecting the shader that is already current skips the flush and the uniform upload.
    if (changePending) Shader_Apply();
}

void Shader_Reset()
{
    BatchFlush();
    Shader_SetPending(nullptr);
    if (changePending) Shader_Apply();
}

void Shader_Apply()
{
    // Vertices already queued belong to the old shader, so they must be drawn before
    // g_CurrentShader changes.
    BatchFlush();
    GameShader* current = pending;
    g_CurrentShader = current;
    changePending = false;
    if (!current) {
        g_BaseTextureStage = 0;
        return;
    }
    g_BaseTextureStage = static_cast<uint32_t>(current->baseTextureSlot);
    UploadBuiltIns(current);
    // Reported after the selection is complete: the error path may not return.
    if (!current->error.empty()) {
        // The report is headed as the shader's own (the compile error's
        // event), not as the event that selected it.
        const ReportingScope shader(current);
        // Passed through "%s" so that percent signs in compiler text are not read as format codes.
        RaiseRuntimeError("%s", current->error.c_str());
    }
}

const char* Shader_CompileErrorContext(bool* vertexStage)
{
    // The output flag is left untouched when null is returned.
    if (!reporting) return nullptr;
    *vertexStage = reporting->errorStage == 0;
    return reporting->name;
}
