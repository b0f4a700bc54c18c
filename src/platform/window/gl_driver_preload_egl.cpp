#include "platform/window/gl_driver_preload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/library/lazy_library.h"

namespace {

struct EglCalls {
    ZK_LAZY_SLOT(eglGetProcAddress)
    ZK_LAZY_SLOT(eglInitialize)
    ZK_LAZY_SLOT(eglTerminate)
    ZK_LAZY_SLOT(eglReleaseThread)
    ZK_LAZY_SLOT(eglGetCurrentDisplay)
    ZK_LAZY_SLOT(eglBindAPI)
    ZK_LAZY_SLOT(eglChooseConfig)
    ZK_LAZY_SLOT(eglCreateContext)
    ZK_LAZY_SLOT(eglMakeCurrent)
    ZK_LAZY_SLOT(eglDestroyContext)
};
EglCalls calls;

LazyFunction kRows[] = {
    ZK_LAZY_ROW(eglGetProcAddress) ZK_LAZY_ROW(eglInitialize) ZK_LAZY_ROW(eglTerminate)
    ZK_LAZY_ROW(eglReleaseThread) ZK_LAZY_ROW(eglGetCurrentDisplay) ZK_LAZY_ROW(eglBindAPI)
    ZK_LAZY_ROW(eglChooseConfig) ZK_LAZY_ROW(eglCreateContext) ZK_LAZY_ROW(eglMakeCurrent)
    ZK_LAZY_ROW(eglDestroyContext)};
const char* const kFiles[] = {ZK_LAZY_FILE("EGL", 1)};
const LazyLibrary kEgl{kFiles, 1, kRows, sizeof kRows / sizeof kRows[0]};

constexpr EGLint kMaxDevices = 16;

// Owned by the main thread; `display` is written by the loader before it
// reports the load done and read by the main thread only after that.
std::thread* loader = nullptr;
std::mutex loadLock;
std::condition_variable loadChanged;
bool loaded = false;
bool windowReady = false;
EGLDisplay display = EGL_NO_DISPLAY;

// Initialises the display of the first EGL device that accepts it, the one
// an offscreen window's context is made on: the driver's libraries load on
// the way, and the window's own initialisation of that display finds it done.
void InitialiseDisplay()
{
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(calls.eglGetProcAddress("eglQueryDevicesEXT"));
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(calls.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDeviceEXT devices[kMaxDevices];
    EGLint count = 0;
    if (queryDevices == nullptr || platformDisplay == nullptr || !queryDevices(kMaxDevices, devices, &count)) return;
    for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
        const EGLDisplay candidate = platformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (candidate == EGL_NO_DISPLAY) continue;
        if (calls.eglInitialize(candidate, nullptr, nullptr))
            display = candidate;
        else
            calls.eglTerminate(candidate);
    }
}

// The driver sets up its shader compiler and its code generator for the
// whole process on their first use (tens of milliseconds each on a software
// rasteriser): one small textured draw on a context of this thread pays that
// while the window and the game are set up, instead of in the game's first
// frame. The context stays until the window's own exists, which keeps the
// compiler's shared tables alive in between.
struct GlCalls {
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    decltype(&::glGenTextures) genTextures;
    decltype(&::glBindTexture) bindTexture;
    decltype(&::glTexImage2D) texImage2D;
    decltype(&::glTexParameteri) texParameteri;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLGENBUFFERSPROC genBuffers;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLBUFFERDATAPROC bufferData;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    decltype(&::glViewport) viewport;
    decltype(&::glDrawArrays) drawArrays;
    decltype(&::glFinish) finish;
};

template <typename T>
bool Find(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(calls.eglGetProcAddress(name));
    return slot != nullptr;
}

bool FindGl(GlCalls& g)
{
    return Find(g.createShader, "glCreateShader") && Find(g.shaderSource, "glShaderSource") &&
           Find(g.compileShader, "glCompileShader") && Find(g.createProgram, "glCreateProgram") &&
           Find(g.attachShader, "glAttachShader") && Find(g.bindAttribLocation, "glBindAttribLocation") &&
           Find(g.linkProgram, "glLinkProgram") && Find(g.useProgram, "glUseProgram") &&
           Find(g.genTextures, "glGenTextures") && Find(g.bindTexture, "glBindTexture") &&
           Find(g.texImage2D, "glTexImage2D") && Find(g.texParameteri, "glTexParameteri") && Find(g.genFramebuffers, "glGenFramebuffers") &&
           Find(g.bindFramebuffer, "glBindFramebuffer") && Find(g.framebufferTexture2D, "glFramebufferTexture2D") &&
           Find(g.genVertexArrays, "glGenVertexArrays") && Find(g.bindVertexArray, "glBindVertexArray") &&
           Find(g.genBuffers, "glGenBuffers") && Find(g.bindBuffer, "glBindBuffer") &&
           Find(g.bufferData, "glBufferData") && Find(g.enableVertexAttribArray, "glEnableVertexAttribArray") &&
           Find(g.vertexAttribPointer, "glVertexAttribPointer") && Find(g.viewport, "glViewport") &&
           Find(g.drawArrays, "glDrawArrays") && Find(g.finish, "glFinish");
}

GLuint Shader(const GlCalls& g, GLenum kind, const char* source)
{
    const GLuint shader = g.createShader(kind);
    g.shaderSource(shader, 1, &source, nullptr);
    g.compileShader(shader);
    return shader;
}

// One textured quad into a 4 x 4 texture; every object goes with the context.
void DrawOnce(const GlCalls& g)
{
    const GLuint program = g.createProgram();
    g.attachShader(program, Shader(g, GL_VERTEX_SHADER,
                                   "#version 330 core\nin vec2 p; out vec2 t;\n"
                                   "void main() { t = p; gl_Position = vec4(p, 0.0, 1.0); }\n"));
    g.attachShader(program, Shader(g, GL_FRAGMENT_SHADER,
                                   "#version 330 core\nin vec2 t; out vec4 c; uniform sampler2D s;\n"
                                   "void main() { c = texture(s, t); }\n"));
    g.bindAttribLocation(program, 0, "p");
    g.linkProgram(program);
    g.useProgram(program);
    GLuint textures[2], framebuffer, vertexArray, buffer;
    g.genTextures(2, textures);
    for (GLuint texture : textures) {
        g.bindTexture(GL_TEXTURE_2D, texture);
        g.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    g.genFramebuffers(1, &framebuffer);
    g.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    g.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    g.genVertexArrays(1, &vertexArray);
    g.bindVertexArray(vertexArray);
    g.genBuffers(1, &buffer);
    g.bindBuffer(GL_ARRAY_BUFFER, buffer);
    g.bufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    g.enableVertexAttribArray(0);
    g.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    g.viewport(0, 0, 4, 4);
    g.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g.finish();
}

// Returns the warmed context, current on no thread; none when the driver
// has no OpenGL 3.3 core context to give.
EGLContext WarmDriver()
{
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!calls.eglBindAPI(EGL_OPENGL_API) || !calls.eglChooseConfig(display, configAttributes, &config, 1, &configs) ||
        configs < 1)
        return EGL_NO_CONTEXT;
    const EGLContext context = calls.eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return EGL_NO_CONTEXT;
    if (calls.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        GlCalls g;
        if (FindGl(g)) DrawOnce(g);
        calls.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return context;
}

void Load()
{
    const bool bound = LazyLibrary_Bind(kEgl, nullptr);
    if (bound) InitialiseDisplay();
    {
        const std::lock_guard<std::mutex> hold(loadLock);
        loaded = true;
    }
    loadChanged.notify_all();
    if (display == EGL_NO_DISPLAY) {
        if (bound) calls.eglReleaseThread();
        return;
    }
    const EGLContext warmed = WarmDriver();
    {
        std::unique_lock<std::mutex> hold(loadLock);
        loadChanged.wait(hold, [] { return windowReady; });
    }
    if (warmed != EGL_NO_CONTEXT) calls.eglDestroyContext(display, warmed);
    calls.eglReleaseThread();
}

} // namespace

void GLDriverPreload_Start()
{
    if (loader != nullptr || display != EGL_NO_DISPLAY) return;
    loaded = false;
    windowReady = false;
    loader = new std::thread(Load);
}

void GLDriverPreload_Wait()
{
    if (loader == nullptr) return;
    std::unique_lock<std::mutex> hold(loadLock);
    loadChanged.wait(hold, [] { return loaded; });
}

void GLDriverPreload_WindowReady()
{
    if (loader == nullptr) return;
    {
        const std::lock_guard<std::mutex> hold(loadLock);
        windowReady = true;
    }
    loadChanged.notify_all();
}

void GLDriverPreload_Release()
{
    if (loader != nullptr) {
        GLDriverPreload_WindowReady();
        loader->join();
        delete loader;
        loader = nullptr;
    }
    if (display == EGL_NO_DISPLAY) return;
    if (calls.eglGetCurrentDisplay() != display) calls.eglTerminate(display);
    display = EGL_NO_DISPLAY;
}
