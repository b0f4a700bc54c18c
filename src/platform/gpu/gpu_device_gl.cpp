/*
 * Carries out the device on OpenGL 3.3 with clip control, through one table of entry points and
 * one record of the state last asked for. Gpu_CreateDevice fills both; until then the calls that
 * need GL do nothing or report failure. The state setters record what they are given and pass it
 * to GL, so clears and copies can open masks and scissor for a moment and put them back from the
 * record. Off-screen drawing goes through one framebuffer whose attachments are swapped, and
 * rectangles are turned over only for the back buffer. Depth storage is put off until a draw tests
 * it, and linked programs are taken from the program store when it has them.
 */
#include "platform/gpu/gpu_device.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "platform/gpu/gpu_program_store.h"

namespace {

// One list of entry points, expanded twice: into the fields of GLFunctions and into the lookups of
// Gpu_CreateDevice. A name stands without its prefix, so GetError is looked up as "glGetError".
// Each entry here is required: one the lookup does not find makes device creation fail, so
// optional calls belong outside the list.
#define ZK_GL_FUNCTIONS(X)                                                                                        \
    X(PFNGLGETERRORPROC, GetError)                                                                                \
    X(PFNGLGETSTRINGPROC, GetString)                                                                              \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                            \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                          \
    X(PFNGLENABLEPROC, Enable)                                                                                    \
    X(PFNGLDISABLEPROC, Disable)                                                                                  \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                \
    X(PFNGLSCISSORPROC, Scissor)                                                                                  \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                              \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                              \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                              \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                                          \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                                              \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                                          \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                              \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                                      \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                                                            \
    X(PFNGLCULLFACEPROC, CullFace)                                                                                \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                              \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                                          \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                          \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                                    \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                          \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                      \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                            \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                                        \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                      \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                      \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                          \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                            \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                            \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                  \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                            \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                  \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                        \
    X(PFNGLFRAMEBUFFERTEXTUREPROC, FramebufferTexture)                                                            \
    X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, TexImage2DMultisample)                                                      \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                  \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                                                          \
    X(PFNGLCLEARBUFFERFVPROC, ClearBufferfv)                                                                      \
    X(PFNGLCLEARBUFFERFIPROC, ClearBufferfi)                                                                      \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                            \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                      \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                            \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                                                    \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                            \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                      \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                                                    \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                                                          \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                            \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                  \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                                \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                          \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                                    \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                                                        \
    X(PFNGLVERTEXATTRIBI4UIPROC, VertexAttribI4ui)                                                                \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                        \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                        \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                      \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                          \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                        \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                      \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                        \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                            \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                          \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                              \
    X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib)                                                                  \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                                              \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                      \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                            \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                                                        \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                                                          \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                            \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                              \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                                          \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                                    \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                                          \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                                              \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                                              \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                                            \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)

// The entry points the device calls. The fields written out after the list are looked up and
// judged separately, because their absence needs its own handling.
struct GLFunctions {
#define ZK_GL_FIELD(type, name) type name = nullptr;
    ZK_GL_FUNCTIONS(ZK_GL_FIELD)
#undef ZK_GL_FIELD
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;
    // These three may stay null. Program binaries are used only when all three are found and the
    // driver offers a binary format; otherwise every program is compiled from its sources.
    PFNGLPROGRAMPARAMETERIPROC ProgramParameteri = nullptr;
    PFNGLGETPROGRAMBINARYPROC GetProgramBinary = nullptr;
    PFNGLPROGRAMBINARYPROC ProgramBinary = nullptr;
};

constexpr GLenum kMaxAnisotropy = 0x84FE; // GL_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kCompressedDxt1 = 0x83F1, kCompressedDxt3 = 0x83F2, kCompressedDxt5 = 0x83F3;
// Upper bound on the size reported and accepted, whatever the driver offers: a driver limit of
// 32768 becomes 16384, one of 8192 stays 8192.
constexpr int32_t kLargestTexture = 16384;

// A depth texture that has a name but no storage, with the size to make it at and the last clear
// asked of it. The depth and stencil values count only when cleared is set.
struct UnmadeDepth {
    GLuint texture = 0;
    int32_t width = 0, height = 0;
    bool cleared = false;
    float depth = 1.0f;
    uint8_t stencil = 0;
};

// Everything the device remembers between calls. Assigning a fresh Device() resets it as a whole,
// so a new field needs a default that is right for a context with nothing set yet.
struct Device {
    bool live = false;
    bool anisotropy = false;
    int32_t maxTextureSize = 2048;
    // Drawing, reading and copying each have a framebuffer of their own, so a copy or readback
    // does not disturb the attachments of the drawing one, which `attached` mirrors.
    GLuint vertexArray = 0, drawFramebuffer = 0, readFramebuffer = 0, resolveFramebuffer = 0;
    // Supported sample counts added up as bits: 2, 4 and 8 give 14.
    uint32_t sampleMask = 0;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    // Decides whether rectangles are turned over and which clip origin is in force. It must change
    // together with the framebuffer binding and the clip control call.
    bool onBackBuffer = true;
    // What the drawing framebuffer holds: colour slots 0 to 3, then depth at 4. It stays true
    // while the back buffer is drawn into, since a framebuffer keeps its attachments when unbound.
    GLuint attached[5] = {};
    GLuint depthTarget = 0;   // the depth target bound, attached or not yet
    // Both are kept as the caller gave them, counted from the top: the viewport as x, y, width,
    // height, the scissor as left, top, right, bottom. They are converted for GL each time they
    // are applied.
    int32_t viewport[4] = {}, scissor[4] = {};
    GpuBlendDesc blend;
    GpuDepthStencilDesc depthStencil;
    GpuRasterDesc raster;
    // The program last made current by a draw, so that drawing again with it skips the switch.
    GLuint program = 0;
    // Whether linked programs can be kept as the driver's binaries, and the
    // driver's name and version that begin each program's key.
    bool programBinaries = false;
    std::string driver;
    // Which attribute arrays are switched on in the one vertex array object, as bits by location.
    // Gpu_Draw compares against it and changes only what differs.
    uint32_t enabledAttributes = 0;
    // Attribute locations (as bits) each program declares with integer types,
    // those of the program in use, and the unfed locations whose constant
    // value was last given as integers.
    std::unordered_map<GLuint, uint32_t> integerInputs;
    uint32_t programIntegerInputs = 0;
    uint32_t integerDefaults = 0;
    // Depth textures whose storage is not made yet: a screen-sized one is
    // megabytes the driver writes through when made, so each is given its
    // storage only once a draw into it may test depth or stencil. Until then
    // it stays detached, and a clear of it is kept to be done then.
    std::vector<UnmadeDepth> unmadeDepth;
};

GLFunctions gl;
Device device;

// How a format is given to GL. The layout, type and bytes per pixel serve uncompressed formats,
// blockBytes the compressed ones; an internal format of 0 means there is none.
struct FormatInfo {
    GLenum internal, layout, type;
    int32_t bytesPerPixel;
    bool compressed;
    int32_t blockBytes;
};

bool IsIntegerType(GLenum type)
{
    // GL reports each vector width as a type of its own, so signed and unsigned are both listed
    // from one to four components. A type not listed counts as read in floats.
    static const GLenum kIntegerTypes[] = {GL_INT,          GL_INT_VEC2,          GL_INT_VEC3,
                                           GL_INT_VEC4,     GL_UNSIGNED_INT,      GL_UNSIGNED_INT_VEC2,
                                           GL_UNSIGNED_INT_VEC3, GL_UNSIGNED_INT_VEC4};
    return std::find(std::begin(kIntegerTypes), std::end(kIntegerTypes), type) != std::end(kIntegerTypes);
}

// The attribute locations a linked program reads as integers, as bits.
uint32_t IntegerInputs(GLuint program)
{
    GLint count = 0, longest = 0;
    gl.GetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    gl.GetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    // The reported length includes the terminating zero. At least one byte is kept, so the buffer
    // is valid for a program without attributes too.
    std::vector<char> name(static_cast<size_t>(std::max(longest, 1)));
    uint32_t mask = 0;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveAttrib(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr, &size, &type,
                           name.data());
        if (!IsIntegerType(type)) continue;
        const GLint location = gl.GetAttribLocation(program, name.data());
        // Built-in inputs such as gl_VertexID are integers and may be listed as active, but have
        // location -1 and are left out here. An input at location 5 sets bit 5, which is 32.
        if (location >= 0 && location < kGpuMaxAttributes) mask |= 1u << location;
    }
    return mask;
}

// GpuFormat::None gives an internal format of 0, which texture creation and upload take as a
// refusal. Gpu_CreateMultisampleTarget gives None its own meaning before it looks at that 0.
FormatInfo Info(GpuFormat format)
{
    switch (format) {
    case GpuFormat::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, 0};
    // Red lies in the top five bits of the 16-bit word and blue in the lowest five, so 0xF800 is
    // full red.
    case GpuFormat::B5G6R5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, 0};
    case GpuFormat::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, 0};
    case GpuFormat::R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4, false, 0};
    // A compressed format is measured in blocks of 4 x 4 pixels: 8 bytes each for BC1, 16 for BC2
    // and BC3. Its bytes per pixel are 0, so callers must rule compression out before dividing by
    // them.
    case GpuFormat::BC1: return {kCompressedDxt1, 0, 0, 0, true, 8};
    case GpuFormat::BC2: return {kCompressedDxt3, 0, 0, 0, true, 16};
    case GpuFormat::BC3: return {kCompressedDxt5, 0, 0, 0, true, 16};
    case GpuFormat::None: break;
    }
    return {0, 0, 0, 0, false, 0};
}

// The enum's value is the index into the table, so both must keep the same order: SrcAlpha is 4
// and finds GL_SRC_ALPHA. A new factor needs its entry at the matching place, and the value passed
// must be one of the enumerators.
GLenum BlendFactor(GpuBlend blend)
{
    static const GLenum table[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
                                   GL_ONE_MINUS_CONSTANT_COLOR};
    return table[static_cast<int32_t>(blend)];
}

// Serves the depth and the stencil comparison alike; the table follows the order of GpuCompare.
GLenum Compare(GpuCompare compare)
{
    static const GLenum table[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                   GL_ALWAYS};
    return table[static_cast<int32_t>(compare)];
}

GLenum StencilOp(GpuStencilOp op)
{
    // The saturating pair comes first and the wrapping pair last, as in GpuStencilOp: IncrSat
    // finds GL_INCR, which holds at 255, and Incr finds GL_INCR_WRAP, which goes from 255 to 0.
    static const GLenum table[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                   GL_DECR_WRAP};
    return table[static_cast<int32_t>(op)];
}

// Rectangles come from game values (room and port sizes, scissor edges), so
// their arithmetic is done wide and the results clamped to what GL takes.
int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The back buffer is stored bottom row first; everything else top row first.
int32_t GLY(int32_t y, int32_t height)
{
    // GL wants the lower edge counted from the bottom. On a back buffer 720 high, a rectangle at y
    // 100 with height 200 starts at 720 - 100 - 200 = 420. For other targets row 0 is already the
    // top and y passes unchanged.
    return device.onBackBuffer ? ClampToInt32(int64_t{device.backBufferHeight} - y - height) : y;
}

// Sends both stored rectangles to GL in the form the current target needs. It must run again
// whenever the target changes between back buffer and texture, or the back buffer's height changes
// while it is drawn into; otherwise GL keeps rectangles converted for the old case.
void ApplyViewportAndScissor()
{
    const int32_t* v = device.viewport;
    // GL refuses a negative width or height and would keep the former viewport, so sizes are held
    // at 0 or more.
    gl.Viewport(v[0], GLY(v[1], v[3]), std::max(v[2], 0), std::max(v[3], 0));
    const int32_t* s = device.scissor;
    // Edges become sizes: left 10 and right 50 give 40. Edges the wrong way round give 0, an empty
    // scissor that lets nothing through. The subtraction is done in 64 bits because two far-apart
    // edges can differ by more than 32 bits hold.
    const int32_t width = ClampToInt32(std::max<int64_t>(int64_t{s[2]} - s[0], 0));
    const int32_t height = ClampToInt32(std::max<int64_t>(int64_t{s[3]} - s[1], 0));
    gl.Scissor(s[0], GLY(s[1], height), width, height);
}

void ApplyColourMask()
{
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha, so a mask of 7 writes colour and leaves
    // alpha alone. The call applies to all colour targets at once.
    const uint32_t m = device.blend.writeMask;
    gl.ColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
}

// Restores the depth write switch as well as the stencil mask, since ClearBoundDepthStencil opens
// both.
void ApplyStencilMasks()
{
    gl.DepthMask(device.depthStencil.depthWrite);
    gl.StencilMask(device.depthStencil.writeMask);
}

bool DepthTested()
{
    // Stencil counts too: both live in one texture, so a stencil test needs the storage just as a
    // depth test does.
    return device.depthStencil.depthEnable || device.depthStencil.stencilEnable;
}

// Gives end() for a target that has its storage, for a multisampled one and for 0, since none of
// these is ever listed. The iterator is valid only until the list next changes.
std::vector<UnmadeDepth>::iterator FindUnmadeDepth(GLuint texture)
{
    return std::find_if(device.unmadeDepth.begin(), device.unmadeDepth.end(),
                        [texture](const UnmadeDepth& u) { return u.texture == texture; });
}

// Clears the whole depth and stencil of the drawing framebuffer now bound. GL limits clears by the
// scissor and the write masks, so these are opened first and then put back from the recorded
// state.
void ClearBoundDepthStencil(float depth, uint8_t stencil)
{
    gl.Disable(GL_SCISSOR_TEST);
    gl.DepthMask(true);
    gl.StencilMask(0xFF);
    gl.ClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    ApplyStencilMasks();
    if (device.raster.scissor) gl.Enable(GL_SCISSOR_TEST);
}

// Attaches the bound depth target to the drawing framebuffer, making its
// storage first (cleared as its last clear asked) when draws now test depth
// or stencil; one without storage stays detached until then. A target whose
// storage the driver refuses stays detached.
void AttachDepthTarget()
{
    // The window's framebuffer takes no attachments. The target is dealt with when
    // Gpu_SetRenderTargets next leaves the back buffer. Past this point the drawing framebuffer
    // must be the one bound.
    if (device.onBackBuffer) return;
    GLuint depth = device.depthTarget;
    bool clear = false;
    UnmadeDepth made;
    const auto unmade = FindUnmadeDepth(depth);
    if (unmade != device.unmadeDepth.end()) {
        if (DepthTested()) {
            // Copied before it is erased, because erasing ends the iterator's life and the size
            // and clear values are still needed.
            made = *unmade;
            device.unmadeDepth.erase(unmade);
            // Drops errors left by earlier calls, so that the check after the allocation speaks of
            // the allocation alone.
            while (gl.GetError() != GL_NO_ERROR) {
            }
            // Unit 15 serves for working on textures. Gpu_BindTexture reaches only units 0 to 7,
            // so the bindings used for drawing stay as they are.
            gl.ActiveTexture(GL_TEXTURE0 + 15);
            gl.BindTexture(GL_TEXTURE_2D, depth);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, made.width, made.height, 0, GL_DEPTH_STENCIL,
                          GL_UNSIGNED_INT_24_8, nullptr);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            gl.BindTexture(GL_TEXTURE_2D, 0);
            if (gl.GetError() != GL_NO_ERROR) {
                // Back on the list with its clear values, the target is tried again later:
                // attached[4] then differs from depthTarget, which makes the next depth-stencil
                // state call come here again.
                device.unmadeDepth.push_back(made);
                depth = 0;
            } else {
                clear = made.cleared;
            }
        } else {
            // Attaching 0 also removes the depth target used before, which would otherwise go on
            // being used with the new colour targets.
            depth = 0;
        }
    }
    if (device.attached[4] != depth) {
        gl.FramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        device.attached[4] = depth;
    }
    // The clear works on the framebuffer's attachment, so it can come only after the texture is
    // attached.
    if (clear) ClearBoundDepthStencil(made.depth, made.stencil);
}

bool HasExtension(const char* name)
{
    GLint count = 0;
    // A core context lists extensions one by one rather than in a single string. Comparing whole
    // names keeps a longer name with the same beginning from matching.
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* text = gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (text && std::strcmp(reinterpret_cast<const char*>(text), name) == 0) return true;
    }
    return false;
}

// The compiler's or linker's log of a shader or program, read through that
// kind's query and log calls.
std::string InfoLog(GLuint object, void (*query)(GLuint, GLenum, GLint*),
                    void (*read)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    GLint length = 0;
    query(object, GL_INFO_LOG_LENGTH, &length);
    // The bytes start as zeros and there is at least one, so the result is an empty string when
    // the driver has no log to give.
    std::vector<char> text(static_cast<size_t>(std::max(length, 1)));
    read(object, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

// Hands the caller a shader it must delete. On failure the shader is deleted here and 0 returned,
// and log is written only in that case.
GLuint CompileShader(GLenum kind, const char* source, std::string* log)
{
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    if (log) *log = InfoLog(shader, gl.GetShaderiv, gl.GetShaderInfoLog);
    gl.DeleteShader(shader);
    return 0;
}

// Compiles and links a program with its attribute locations bound; 0 and
// the compiler's or linker's log on failure.
GLuint LinkProgram(const char* vertexSource, const char* pixelSource, const GpuProgramBinding* attributes,
                   int32_t attributeCount, std::string* log, GpuStage* failedStage)
{
    // The stage is named before each step, so every failing return already reports the right one.
    // After success it reads Pixel, so it means something only when 0 is returned.
    if (failedStage) *failedStage = GpuStage::Vertex;
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
    if (!vertex) return 0;
    if (failedStage) *failedStage = GpuStage::Pixel;
    const GLuint pixel = CompileShader(GL_FRAGMENT_SHADER, pixelSource, log);
    if (!pixel) {
        gl.DeleteShader(vertex);
        return 0;
    }
    const GLuint program = gl.CreateProgram();
    // The hint takes effect at linking, so it has to be set before. Without it the driver may have
    // no binary for KeepProgram to fetch.
    if (device.programBinaries) gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, pixel);
    // Locations too take effect only at the next link. Entries outside 0 to 15 are skipped here
    // and in ProgramKey by the same test, so the key describes exactly what was bound.
    for (int32_t i = 0; i < attributeCount; ++i)
        if (attributes[i].index >= 0 && attributes[i].index < kGpuMaxAttributes)
            gl.BindAttribLocation(program, static_cast<GLuint>(attributes[i].index), attributes[i].name);
    gl.LinkProgram(program);
    // The program holds on to its attached shaders, so deleting them now only marks them; they go
    // when the program does, whether the link succeeded or not.
    gl.DeleteShader(vertex);
    gl.DeleteShader(pixel);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    if (log) *log = InfoLog(program, gl.GetProgramiv, gl.GetProgramInfoLog);
    gl.DeleteProgram(program);
    return 0;
}

// What a program's binary depends on: the driver, the sources and the
// attribute locations bound before linking.
std::string ProgramKey(const char* vertexSource, const char* pixelSource, const GpuProgramBinding* attributes,
                       int32_t attributeCount)
{
    // Block bindings and sampler stages are left out of the key because Gpu_CreateProgram sets
    // them after either route. Each attribute adds a line: index 3 named "uv" gives "3 uv" and a
    // line break.
    std::string key = device.driver;
    for (int32_t i = 0; i < attributeCount; ++i)
        if (attributes[i].index >= 0 && attributes[i].index < kGpuMaxAttributes)
            key += std::to_string(attributes[i].index) + ' ' + attributes[i].name + '\n';
    // A zero byte cannot occur inside a C string, so it marks the parts off: sources "ab" and "c"
    // give another key than "a" and "bc".
    key += '\0';
    key += vertexSource;
    key += '\0';
    key += pixelSource;
    return key;
}

// The program kept under `key` by an earlier link, linked again from the
// driver's binary; 0 when none is kept or the driver no longer takes it.
GLuint LoadKeptProgram(const std::string& key)
{
    uint32_t format = 0;
    std::vector<uint8_t> binary;
    if (!GpuProgramStore_Read(key, &format, &binary)) return 0;
    const GLuint program = gl.CreateProgram();
    // A binary can be refused, for example after a driver change. The link status tells, just as
    // it does after a link from sources.
    gl.ProgramBinary(program, format, binary.data(), static_cast<GLsizei>(binary.size()));
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    gl.DeleteProgram(program);
    // A refused binary can leave GL errors behind. They are dropped so that a later check does not
    // blame them on its own call.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    return 0;
}

// Passes the linked program's binary to the store under the key that LoadKeptProgram asks for. A
// driver that reports no length has nothing to keep, and the program is simply used.
void KeepProgram(GLuint program, const std::string& key)
{
    GLint length = 0;
    gl.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::vector<uint8_t> binary(static_cast<size_t>(length));
    GLenum format = 0;
    gl.GetProgramBinary(program, length, &length, &format, binary.data());
    // The length has meanwhile been overwritten with the number of bytes actually written, so the
    // vector is cut to that before it is stored.
    binary.resize(static_cast<size_t>(std::max(length, 0)));
    GpuProgramStore_Write(key, format, binary);
}

} // namespace

// An earlier device is released first, while the table still holds the entry points its objects
// were made with. Failing returns leave the device not live, and the calls that need GL then do
// nothing.
bool Gpu_CreateDevice(void* (*getProcAddress)(const char* name), std::string* error)
{
    Gpu_ReleaseDevice();
    bool complete = true;
#define ZK_GL_LOAD(type, name)                                                                                    \
    gl.name = reinterpret_cast<type>(getProcAddress("gl" #name));                                                 \
    complete = complete && gl.name != nullptr;
    ZK_GL_FUNCTIONS(ZK_GL_LOAD)
#undef ZK_GL_LOAD
    gl.ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(getProcAddress("glClipControl"));
    gl.ProgramParameteri = reinterpret_cast<PFNGLPROGRAMPARAMETERIPROC>(getProcAddress("glProgramParameteri"));
    gl.GetProgramBinary = reinterpret_cast<PFNGLGETPROGRAMBINARYPROC>(getProcAddress("glGetProgramBinary"));
    gl.ProgramBinary = reinterpret_cast<PFNGLPROGRAMBINARYPROC>(getProcAddress("glProgramBinary"));
    if (!complete) {
        if (error) *error = "OpenGL 3.3 entry points are missing";
        return false;
    }
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // The version as one number: 3.3 becomes 33 and 4.6 becomes 46.
    if (major * 10 + minor < 33) {
        if (error) *error = "OpenGL 3.3 is not available";
        return false;
    }
    // Clip control is part of OpenGL from 4.5 and an extension before. The pointer alone proves
    // nothing, since a lookup may return an address for a call the context does not support.
    if (!gl.ClipControl || (major * 10 + minor < 45 && !HasExtension("GL_ARB_clip_control"))) {
        if (error) *error = "OpenGL clip control is not available";
        return false;
    }
    // This also forgets a back buffer size, viewport or scissor given earlier, so callers have to
    // set them after the device is created.
    device = Device();
    device.anisotropy = major * 10 + minor >= 46 || HasExtension("GL_EXT_texture_filter_anisotropic") ||
                        HasExtension("GL_ARB_texture_filter_anisotropic");
    GLint maxSize = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    device.maxTextureSize = std::min(static_cast<int32_t>(maxSize), kLargestTexture);
    GLint binaryFormats = 0;
    if (gl.ProgramParameteri && gl.GetProgramBinary && gl.ProgramBinary)
        gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
    // A driver may have the calls and still report no binary formats; nothing can be kept then.
    device.programBinaries = binaryFormats > 0;
    // Vendor, renderer and version, each on its own line, begin every program key, so a driver
    // that reports a new version does not meet binaries kept under the old one.
    for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const GLubyte* text = gl.GetString(name);
        device.driver += text ? reinterpret_cast<const char*>(text) : "";
        device.driver += '\n';
    }
    // A core context draws only with a vertex array object bound. This one stays bound for the
    // device's life, which is why enabledAttributes can mirror its state.
    gl.GenVertexArrays(1, &device.vertexArray);
    gl.BindVertexArray(device.vertexArray);
    gl.GenFramebuffers(1, &device.drawFramebuffer);
    gl.GenFramebuffers(1, &device.readFramebuffer);
    gl.GenFramebuffers(1, &device.resolveFramebuffer);
    GLint colourSamples = 0, depthSamples = 0;
    gl.GetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colourSamples);
    gl.GetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthSamples);
    // A count must suit colour and depth both, because they are drawn into together: limits of 8
    // for colour and 4 for depth leave 2 and 4, a mask of 6.
    for (GLint count = 2; count <= 16; count *= 2)
        if (count <= colourSamples && count <= depthSamples) device.sampleMask |= static_cast<uint32_t>(count);
    // Clip depth runs from 0 to 1 instead of GL's usual -1 to 1. The lower-left origin fits the
    // back buffer, the target a new device starts on.
    gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    gl.FrontFace(GL_CW);
    gl.Enable(GL_SCISSOR_TEST);
    // Rows are taken as tightly packed. With GL's default of 4, a row of three 16-bit pixels would
    // be read as 8 bytes instead of 6.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The setters below return at once while this is false. They bring GL and the recorded state
    // to the same defaults.
    device.live = true;
    Gpu_SetBlendState(GpuBlendDesc());
    Gpu_SetDepthStencilState(GpuDepthStencilDesc());
    Gpu_SetRasterizerState(GpuRasterDesc());
    return true;
}

// Deletes what the device made for itself. Textures, buffers, samplers and programs stay the
// caller's to release, and this must happen before, as their release calls do nothing once the
// device is gone.
void Gpu_ReleaseDevice()
{
    if (!device.live) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &device.drawFramebuffer);
    gl.DeleteFramebuffers(1, &device.readFramebuffer);
    gl.DeleteFramebuffers(1, &device.resolveFramebuffer);
    gl.DeleteVertexArrays(1, &device.vertexArray);
    device = Device();
}

bool Gpu_HasDevice()
{
    return device.live;
}

int32_t Gpu_MaxTextureSize()
{
    // Without a device this is the default of 2048.
    return device.maxTextureSize;
}

const char* Gpu_RendererName()
{
    return device.live ? reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)) : "";
}

void Gpu_SetBackBufferSize(int32_t width, int32_t height)
{
    device.backBufferWidth = width;
    device.backBufferHeight = height;
    // Only the back buffer's rectangles depend on its height. While a texture is the target
    // nothing is sent, and Gpu_SetRenderTargets applies the new height on the way back.
    if (device.live && device.onBackBuffer) ApplyViewportAndScissor();
}

uint32_t Gpu_CreateTexture(GpuFormat format, int32_t width, int32_t height, int32_t levels, bool renderTarget)
{
    const FormatInfo info = Info(format);
    if (!device.live || info.internal == 0 || width <= 0 || height <= 0 || levels <= 0) return 0;
    if (width > device.maxTextureSize || height > device.maxTextureSize) return 0;
    if (renderTarget && info.compressed) return 0;
    while (gl.GetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(GL_TEXTURE0 + 15);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    int32_t w = width, h = height;
    for (int32_t level = 0; level < levels; ++level) {
        if (info.compressed) {
            // Part blocks count as whole ones: a 5 x 5 level of BC1 takes 2 x 2 blocks of 8 bytes,
            // 32 in all, and a 1 x 1 level still takes 8.
            const int32_t bytes = ((w + 3) / 4) * ((h + 3) / 4) * info.blockBytes;
            gl.CompressedTexImage2D(GL_TEXTURE_2D, level, info.internal, w, h, 0, bytes, nullptr);
        } else if (renderTarget && format == GpuFormat::RGBA8) {
            // Stored in the window's byte order where the driver lets the
            // given order choose (it takes an unsized format that way): the
            // copy of a frame onto the window is then a plain copy of bytes.
            gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info.internal), w, h, 0, info.layout, info.type,
                          nullptr);
        }
        // Each level halves, rounding down but not below 1: 5 x 3 is followed by 2 x 1 and then 1
        // x 1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL expects the full chain down to 1 x 1 unless told where it ends, and treats a texture with
    // missing levels as incomplete when sampled with mip filters.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// Only reserves a name and notes the size. A driver's refusal of the storage therefore does not
// show here but in AttachDepthTarget, which leaves the target detached.
uint32_t Gpu_CreateDepthTexture(int32_t width, int32_t height)
{
    if (!device.live || width <= 0 || height <= 0) return 0;
    if (width > device.maxTextureSize || height > device.maxTextureSize) return 0;
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    if (texture == 0) return 0;
    UnmadeDepth unmade;
    unmade.texture = texture;
    unmade.width = width;
    unmade.height = height;
    device.unmadeDepth.push_back(unmade);
    return texture;
}

uint32_t Gpu_SampleCountMask()
{
    return device.live ? device.sampleMask : 0;
}

uint32_t Gpu_CreateMultisampleTarget(GpuFormat format, int32_t width, int32_t height, int32_t samples)
{
    const FormatInfo info = Info(format);
    // None stands for depth with stencil here. Such a target gets its storage at once and is not
    // entered in the list of unmade ones.
    const GLenum internal = format == GpuFormat::None ? GL_DEPTH24_STENCIL8 : info.internal;
    if (!device.live || internal == 0 || info.compressed || width <= 0 || height <= 0) return 0;
    if (samples < 2 || samples > 16 || !(device.sampleMask & static_cast<uint32_t>(samples))) return 0;
    while (gl.GetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(GL_TEXTURE0 + 15);
    gl.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
    // The last argument asks for the same sample positions in every pixel. GL wants this setting
    // to agree among all textures of a framebuffer, so colour and depth targets both use it.
    gl.TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, internal, width, height, GL_TRUE);
    gl.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

namespace {

// Copies the top-left width x height pixels of one texture's level 0 into
// another's, or (dest 0) onto the back buffer turned over (the texture's top
// row is its row 0, the back buffer's its last), with no scissor or write
// mask, then puts back the draw target.
void CopyColour(GLuint source, GLuint dest, int32_t width, int32_t height)
{
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, device.readFramebuffer);
    gl.FramebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source, 0);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    int32_t top = 0, bottom = height;
    if (dest != 0) {
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, device.resolveFramebuffer);
        gl.FramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dest, 0);
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        gl.DrawBuffers(1, &buffer);
    } else {
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The first destination edge lies above the second, which turns the image over: with a
        // back buffer 720 high and a height of 200, source row 0 lands at the edge 720 and the
        // last row ends at 520.
        top = device.backBufferHeight;
        bottom = top - height;
    }
    // GL cuts a copy to the scissor rectangle, which belongs to drawing and has nothing to do with
    // the area copied.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(true, true, true, true);
    // A multisampled source is resolved by this same call. Sizes match on both sides, so nothing
    // is scaled.
    gl.BlitFramebuffer(0, 0, width, height, 0, top, width, bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ApplyColourMask();
    if (device.raster.scissor) gl.Enable(GL_SCISSOR_TEST);
    // A texture deleted while attached to an unbound framebuffer keeps its memory.
    // Gpu_ReleaseTexture looks only at the drawing framebuffer, so the other two must not hold on
    // to anything.
    gl.FramebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
    if (dest != 0) gl.FramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, device.onBackBuffer ? 0 : device.drawFramebuffer);
}

} // namespace

void Gpu_ShowTexture(uint32_t source, int32_t width, int32_t height)
{
    if (!device.live || !source || width <= 0 || height <= 0) return;
    CopyColour(source, 0, width, height);
}

void Gpu_Resolve(uint32_t multisampled, uint32_t texture, int32_t width, int32_t height)
{
    if (!device.live || !multisampled || !texture) return;
    CopyColour(multisampled, texture, width, height);
}

void Gpu_CopyTexture(uint32_t source, uint32_t dest, int32_t width, int32_t height)
{
    if (!device.live || !source || !dest || width <= 0 || height <= 0) return;
    CopyColour(source, dest, width, height);
}

bool Gpu_UploadTexture(uint32_t texture, GpuFormat format, int32_t level, int32_t x, int32_t y, int32_t width,
                       int32_t height, const void* pixels, int32_t rowPitch)
{
    const FormatInfo info = Info(format);
    // Compressed formats have to be turned away before the next line, which takes the remainder by
    // a pixel size that is 0 for them.
    if (!device.live || texture == 0 || info.internal == 0 || info.compressed || !pixels) return false;
    if (width <= 0 || height <= 0 || rowPitch % info.bytesPerPixel != 0) return false;
    gl.ActiveTexture(GL_TEXTURE0 + 15);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // GL counts the row length in pixels: a pitch of 256 bytes is 64 pixels of RGBA8. That is why
    // the pitch must be a whole number of pixels.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / info.bytesPerPixel);
    gl.TexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, info.layout, info.type, pixels);
    // The row length holds for the whole context, so it is set back to 0, meaning rows as wide as
    // the box.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool Gpu_ReadTexture(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height, void* rgba)
{
    if (!device.live || texture == 0 || width <= 0 || height <= 0) return false;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, device.readFramebuffer);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    const bool complete = gl.GetError() == GL_NO_ERROR;
    // Row 0 of a texture is its top row, so y needs no turning over and the rows come out top
    // first.
    if (complete) gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Only the read binding was changed, so only it is put back; the draw target was not touched.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, device.onBackBuffer ? 0 : device.drawFramebuffer);
    return complete && gl.GetError() == GL_NO_ERROR;
}

void Gpu_ReleaseTexture(uint32_t texture)
{
    if (!device.live || texture == 0) return;
    // Detach it from the drawing framebuffer, which would otherwise keep the
    // texture's storage alive while it is not bound.
    static const GLenum attachments[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                          GL_COLOR_ATTACHMENT3, GL_DEPTH_STENCIL_ATTACHMENT};
    for (int32_t i = 0; i < 5; ++i) {
        if (device.attached[i] != texture) continue;
        // The drawing framebuffer may not be the one bound, as when the back buffer is drawn into.
        // It is bound for the detaching and the binding in force is then restored.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, device.drawFramebuffer);
        gl.FramebufferTexture(GL_DRAW_FRAMEBUFFER, attachments[i], 0, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, device.onBackBuffer ? 0 : device.drawFramebuffer);
        device.attached[i] = 0;
    }
    // GL may give the same name to a later texture, so no stale entry may be left in the list or
    // as the depth target.
    const auto unmade = FindUnmadeDepth(texture);
    if (unmade != device.unmadeDepth.end()) device.unmadeDepth.erase(unmade);
    if (device.depthTarget == texture) device.depthTarget = 0;
    gl.DeleteTextures(1, &texture);
}

void Gpu_BindTexture(int32_t stage, uint32_t texture)
{
    // Stages end at 7, which leaves unit 15 to the texture calls above. The same limit holds for
    // samplers.
    if (!device.live || stage < 0 || stage > 7) return;
    gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    gl.BindTexture(GL_TEXTURE_2D, texture);
}

void Gpu_SetRenderTargets(const uint32_t colour[4], uint32_t depth)
{
    if (!device.live) return;
    // A depth target alone is enough for off-screen drawing; the back buffer is chosen only when
    // all five are 0.
    const bool none = !colour[0] && !colour[1] && !colour[2] && !colour[3] && !depth;
    if (none) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        // The origin is changed only when the kind of target changes. The attachments and the
        // depth target stay recorded, so returning to the same targets needs few calls.
        if (!device.onBackBuffer) gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        device.onBackBuffer = true;
        ApplyViewportAndScissor();
        return;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, device.drawFramebuffer);
    GLenum buffers[4];
    for (int32_t i = 0; i < 4; ++i) {
        if (device.attached[i] != colour[i]) {
            gl.FramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), colour[i], 0);
            device.attached[i] = colour[i];
        }
        // An empty slot becomes GL_NONE, which keeps shader output i on target i across gaps:
        // targets 5, 0, 7, 0 use attachments 0 and 2.
        buffers[i] = colour[i] ? GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i) : GL_NONE;
    }
    gl.DrawBuffers(4, buffers);
    // With the upper-left origin the picture's top lands in row 0 of the texture, where the rest
    // of the code expects it.
    if (device.onBackBuffer) gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // This must be false before the next calls: AttachDepthTarget returns at once on the back
    // buffer, and the rectangles would be turned over.
    device.onBackBuffer = false;
    device.depthTarget = depth;
    AttachDepthTarget();
    ApplyViewportAndScissor();
}

void Gpu_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    device.viewport[0] = x;
    device.viewport[1] = y;
    device.viewport[2] = width;
    device.viewport[3] = height;
    if (device.live) ApplyViewportAndScissor();
}

// Right and bottom are the edges just past the area: 0 to 100 covers 100 pixels.
void Gpu_SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    device.scissor[0] = left;
    device.scissor[1] = top;
    device.scissor[2] = right;
    device.scissor[3] = bottom;
    if (device.live) ApplyViewportAndScissor();
}

void Gpu_ClearColour(int32_t slot, const float rgba[4])
{
    if (!device.live || slot < 0 || slot > 3) return;
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(true, true, true, true);
    // The window has a single colour buffer, so any valid slot clears it. Off screen the slot is
    // also the draw buffer's index, as Gpu_SetRenderTargets lays them out.
    gl.ClearBufferfv(GL_COLOR, device.onBackBuffer ? 0 : slot, rgba);
    ApplyColourMask();
    if (device.raster.scissor) gl.Enable(GL_SCISSOR_TEST);
}

void Gpu_ClearDepthStencil(float depth, uint8_t stencil)
{
    // The back buffer is drawn into without depth, so there is nothing to clear.
    if (!device.live || device.onBackBuffer) return;
    const auto unmade = FindUnmadeDepth(device.depthTarget);
    if (unmade != device.unmadeDepth.end()) {
        // Only the last clear is kept: after clears to 1.0 and then 0.5, the storage is made later
        // and cleared once to 0.5.
        unmade->cleared = true;
        unmade->depth = depth;
        unmade->stencil = stencil;
        return;
    }
    ClearBoundDepthStencil(depth, stencil);
}

void Gpu_SetBlendState(const GpuBlendDesc& desc)
{
    if (!device.live) return;
    device.blend = desc;
    if (desc.enable)
        gl.Enable(GL_BLEND);
    else
        gl.Disable(GL_BLEND);
    gl.BlendFuncSeparate(BlendFactor(desc.src), BlendFactor(desc.dest), BlendFactor(desc.srcAlpha),
                         BlendFactor(desc.destAlpha));
    gl.BlendEquation(GL_FUNC_ADD);
    // The constant colour is zero throughout, so BlendFactor multiplies by 0 and InvBlendFactor by
    // 1.
    gl.BlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    ApplyColourMask();
}

void Gpu_SetDepthStencilState(const GpuDepthStencilDesc& desc)
{
    if (!device.live) return;
    device.depthStencil = desc;
    if (desc.depthEnable)
        gl.Enable(GL_DEPTH_TEST);
    else
        gl.Disable(GL_DEPTH_TEST);
    gl.DepthFunc(Compare(desc.depthFunc));
    if (desc.stencilEnable)
        gl.Enable(GL_STENCIL_TEST);
    else
        gl.Disable(GL_STENCIL_TEST);
    // The stencil has 8 bits, so only the reference's low byte is used: 0x1FF compares as 0xFF.
    gl.StencilFunc(Compare(desc.stencilFunc), static_cast<GLint>(desc.stencilRef & 0xFF), desc.readMask);
    gl.StencilOp(StencilOp(desc.fail), StencilOp(desc.depthFail), StencilOp(desc.pass));
    ApplyStencilMasks();
    // They differ while the target bound has no storage. If this state turns on a test, the
    // storage is made here; once attached, the target stays so when the tests go off again.
    if (device.attached[4] != device.depthTarget) AttachDepthTarget();
}

void Gpu_SetRasterizerState(const GpuRasterDesc& desc)
{
    if (!device.live) return;
    // Clears and copies switch the scissor test off for a moment and read this record to know
    // whether to switch it on again.
    device.raster = desc;
    if (desc.cull == GpuCull::None) {
        gl.Disable(GL_CULL_FACE);
    } else {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(desc.cull == GpuCull::Front ? GL_FRONT : GL_BACK);
    }
    gl.PolygonMode(GL_FRONT_AND_BACK, desc.wireframe ? GL_LINE : GL_FILL);
    if (desc.scissor)
        gl.Enable(GL_SCISSOR_TEST);
    else
        gl.Disable(GL_SCISSOR_TEST);
}

uint32_t Gpu_CreateSampler(const GpuSamplerDesc& desc)
{
    if (!device.live) return 0;
    GLuint sampler = 0;
    gl.GenSamplers(1, &sampler);
    // Anisotropic filtering overrides the three separate choices and makes them all linear.
    const bool linearMag = desc.magLinear || desc.anisotropic, linearMin = desc.minLinear || desc.anisotropic;
    const bool linearMip = desc.mipLinear || desc.anisotropic;
    // The minifying filter joins two choices, within a level and between levels: linear within and
    // nearest between gives GL_LINEAR_MIPMAP_NEAREST. A texture with one level can be used with it
    // because its last level is set to 0.
    const GLenum minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                       : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, desc.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, desc.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.mipBias);
    gl.SamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLod);
    gl.SamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLod);
    const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // Where the driver lacks the feature, the sampler keeps the linear filtering chosen above. The
    // degree is held between 1 and 16.
    if (device.anisotropy && desc.anisotropic)
        gl.SamplerParameterf(sampler, kMaxAnisotropy, static_cast<float>(std::clamp(desc.maxAnisotropy, 1, 16)));
    return sampler;
}

void Gpu_BindSampler(int32_t stage, uint32_t sampler)
{
    if (device.live && stage >= 0 && stage <= 7) gl.BindSampler(static_cast<GLuint>(stage), sampler);
}

void Gpu_ReleaseSampler(uint32_t sampler)
{
    if (device.live && sampler) gl.DeleteSamplers(1, &sampler);
}

uint32_t Gpu_CreateVertexBuffer(int32_t size, bool dynamic)
{
    if (!device.live || size <= 0) return 0;
    while (gl.GetError() != GL_NO_ERROR) {
    }
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    // Reserves the memory only; the contents are undefined until written. A refusal by the driver
    // shows in the error check that follows, and the caller gets 0.
    gl.BufferData(GL_ARRAY_BUFFER, size, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

uint32_t Gpu_CreateConstantBuffer(int32_t size)
{
    if (!device.live || size <= 0) return 0;
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl.BufferData(GL_UNIFORM_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    return buffer;
}

void* Gpu_MapBuffer(uint32_t buffer, int32_t offset, int32_t size, bool discard)
{
    if (!device.live || buffer == 0 || size <= 0) return nullptr;
    // GL buffers have no fixed kind, so a constant buffer can be mapped through this binding point
    // as well. Gpu_Draw binds its own buffer, so the binding left behind does no harm.
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    // Discarding lets the driver give new memory while earlier draws still read the old. The other
    // way the driver does not wait at all, so writing over data that a queued draw still uses
    // would change that draw.
    const GLbitfield access =
        GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    return gl.MapBufferRange(GL_ARRAY_BUFFER, offset, size, access);
}

// Ends the write: the pointer from Gpu_MapBuffer is no longer valid, and the buffer must be
// unmapped before a draw reads from it.
void Gpu_UnmapBuffer(uint32_t buffer)
{
    if (!device.live || buffer == 0) return;
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.UnmapBuffer(GL_ARRAY_BUFFER);
}

void Gpu_UpdateBuffer(uint32_t buffer, int32_t offset, const void* data, int32_t size)
{
    if (!device.live || buffer == 0 || size <= 0) return;
    // This binding point takes no part in drawing, so the update leaves the vertex and constant
    // buffer bindings alone.
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Gpu_BindConstantBuffer(GpuStage stage, int32_t slot, uint32_t buffer)
{
    if (!device.live || slot < 0 || slot > 7) return;
    // Vertex slots take binding points 0 to 7 and pixel slots 8 to 15: pixel slot 2 is point 10.
    // The limit of 7 above keeps a vertex slot from running into the pixel range.
    gl.BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(GpuConstantSlot(stage, slot)), buffer);
}

void Gpu_ReleaseBuffer(uint32_t buffer)
{
    if (device.live && buffer) gl.DeleteBuffers(1, &buffer);
}

uint32_t Gpu_CreateProgram(const char* vertexSource, const char* pixelSource, const GpuProgramBinding* blocks,
                           int32_t blockCount, const GpuProgramBinding* samplers, int32_t samplerCount,
                           const GpuProgramBinding* attributes, int32_t attributeCount, std::string* log,
                           GpuStage* failedStage)
{
    if (!device.live) return 0;
    std::string key;
    GLuint program = 0;
    // Without binaries the key stays empty, which further down also means that nothing is to be
    // kept.
    if (device.programBinaries) {
        key = ProgramKey(vertexSource, pixelSource, attributes, attributeCount);
        program = LoadKeptProgram(key);
    }
    if (!program) {
        program = LinkProgram(vertexSource, pixelSource, attributes, attributeCount, log, failedStage);
        if (!program) return 0;
        // Reached only when the program was linked from sources, so one that came from the store
        // is not written back.
        if (!key.empty()) KeepProgram(program, key);
    }
    for (int32_t i = 0; i < blockCount; ++i) {
        const GLuint index = gl.GetUniformBlockIndex(program, blocks[i].name);
        // A block the compiler dropped as unused has no index, and its binding is skipped. Binding
        // indices are those of GpuConstantSlot.
        if (index != GL_INVALID_INDEX) gl.UniformBlockBinding(program, index, static_cast<GLuint>(blocks[i].index));
    }
    // Sampler stages are uniforms, and Uniform1i works on the program in use. The program is made
    // current for this and the former one put back, so that device.program still tells the truth
    // for Gpu_Draw.
    gl.UseProgram(program);
    for (int32_t i = 0; i < samplerCount; ++i) {
        const GLint location = gl.GetUniformLocation(program, samplers[i].name);
        if (location >= 0) gl.Uniform1i(location, samplers[i].index);
    }
    gl.UseProgram(device.program);
    // Worked out once here rather than at each draw. A program without integer inputs gets no
    // entry, which Gpu_Draw reads as a mask of 0.
    if (const uint32_t integers = IntegerInputs(program)) device.integerInputs[program] = integers;
    return program;
}

void Gpu_ReleaseProgram(uint32_t program)
{
    if (!device.live || program == 0) return;
    // GL keeps a deleted program alive while it is in use. Forgetting it also makes sure that a
    // later program given the same name is not mistaken for the current one.
    if (device.program == program) {
        gl.UseProgram(0);
        device.program = 0;
    }
    device.integerInputs.erase(program);
    gl.DeleteProgram(program);
}

void Gpu_Draw(GpuTopology topology, uint32_t program, const GpuInputLayout& layout, uint32_t buffer,
              int32_t stride, int32_t byteOffset, int32_t count)
{
    if (!device.live || program == 0 || buffer == 0 || count <= 0) return;
    if (device.program != program) {
        gl.UseProgram(program);
        device.program = program;
        const auto integers = device.integerInputs.find(program);
        device.programIntegerInputs = integers == device.integerInputs.end() ? 0 : integers->second;
    }
    // Each attribute pointer set below takes the buffer bound at that moment, so this has to come
    // first.
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    uint32_t enabled = 0;
    for (int32_t i = 0; i < layout.count; ++i) {
        const GpuVertexElement& e = layout.elements[i];
        if (e.location < 0 || e.location >= kGpuMaxAttributes) continue;
        const GLuint location = static_cast<GLuint>(e.location);
        // The draw's offset goes into the pointer, which is why DrawArrays starts at vertex 0: a
        // byteOffset of 2400 and an element offset of 12 give 2412.
        const uintptr_t offset = static_cast<uintptr_t>(byteOffset) + static_cast<uintptr_t>(e.offset);
        const bool bytes = e.unorm8 || e.rawBytes;
        // Four bytes are read either way, whatever the element's own count says. For a float input
        // a byte of 255 becomes 1.0 with unorm8 and 255.0 as raw bytes.
        const GLint components = bytes ? 4 : e.components;
        const void* pointer = reinterpret_cast<const void*>(offset);
        // An input declared with integers takes the element's bytes as whole
        // numbers, and a float element's bits unchanged, as D3D hands them on.
        if (device.programIntegerInputs & (1u << location))
            gl.VertexAttribIPointer(location, components, bytes ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT, stride, pointer);
        else
            gl.VertexAttribPointer(location, components, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, e.unorm8, stride,
                                   pointer);
        enabled |= 1u << location;
    }
    for (GLuint location = 0; location < static_cast<GLuint>(kGpuMaxAttributes); ++location) {
        const uint32_t bit = 1u << location;
        if ((enabled & bit) && !(device.enabledAttributes & bit)) gl.EnableVertexAttribArray(location);
        if (enabled & bit) continue;
        // After draws that fed a location from an array its constant value cannot be relied on, so
        // it has to be given again when the array is switched off.
        const bool wasFed = device.enabledAttributes & bit;
        if (wasFed) gl.DisableVertexAttribArray(location);
        // An input the layout does not supply reads as D3D does: zero, alpha
        // one, given in the type the program declares.
        const uint32_t integer = device.programIntegerInputs & bit;
        // Nothing to do when the location was unfed before and its constant already has the right
        // type. On a new device this holds for float inputs at once, as GL starts them at 0, 0, 0,
        // 1.
        if (!wasFed && integer == (device.integerDefaults & bit)) continue;
        if (integer) gl.VertexAttribI4ui(location, 0, 0, 0, 1);
        else gl.VertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
        // Replaces just this location's bit: with bit 5 integer, a mask of 3 becomes 35.
        device.integerDefaults = (device.integerDefaults & ~bit) | integer;
    }
    device.enabledAttributes = enabled;
    // In the order of GpuTopology, whose value is the index. The count passed on is of vertices: 6
    // as a triangle list draw two triangles.
    static const GLenum modes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    gl.DrawArrays(modes[static_cast<int32_t>(topology)], 0, count);
}
