// SPDX-License-Identifier: MIT
#include "tests/support/gl_recorder.h"

#include <type_traits>

#include "gl/binding.h"
#include "platform/system.h"

std::vector<GLCall> glCalls;
FakeSystem fakeSystem;

namespace {

const char* extensionText = "";

template <typename T> double ToArg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return value ? 1.0 : 0.0;
    else
        return static_cast<double>(value);
}

template <typename Sig, const char* Name> struct Recorder;
template <typename R, typename... A, const char* Name> struct Recorder<R (*)(A...), Name> {
    static R Call(A... args) {
        glCalls.push_back(GLCall{Name, {ToArg(args)...}});
        return R();
    }
    static R Quiet(A...) { return R(); }
};

#define GL_CORE(ret, name, params) constexpr char name##Name[] = #name;
#define GLU_ENTRY(ret, name, params) constexpr char name##Name[] = #name;
#define GL_EXT(ret, name, params) constexpr char name##Name[] = #name;
#include "gl/gl_entries.h"

const GLubyte* RecordedGetString(GLenum name) {
    glCalls.push_back(GLCall{"glGetString", {static_cast<double>(name)}});
    return reinterpret_cast<const GLubyte*>(name == GL_EXTENSIONS ? extensionText : "recorder");
}

// The two calls whose arrays matter: the fade's constant colour and the names freed.
void RecordedTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
    GLCall call{"glTexEnvfv", {static_cast<double>(target), static_cast<double>(pname)}};
    const int count = pname == GL_TEXTURE_ENV_COLOR ? 4 : 1;
    for (int i = 0; params && i < count; ++i)
        call.args.push_back(params[i]);
    glCalls.push_back(call);
}

void RecordedDeleteTextures(GLsizei n, const GLuint* textures) {
    GLCall call{"glDeleteTextures", {static_cast<double>(n)}};
    for (GLsizei i = 0; textures && i < n; ++i)
        call.args.push_back(textures[i]);
    glCalls.push_back(call);
}

platform::SystemCalls savedSystem;
bool systemSaved = false;

} // namespace

void InstallGLRecorder(const char* extensions) {
    extensionText = extensions;
    glCalls.clear();
#define GL_CORE(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Call;
#define GLU_ENTRY(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Call;
#define GL_EXT(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Call;
#include "gl/gl_entries.h"
    gl.glGetString = RecordedGetString;
    gl.glTexEnvfv = RecordedTexEnvfv;
    gl.glDeleteTextures = RecordedDeleteTextures;
}

void InstallGLNoOps() {
#define GL_CORE(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Quiet;
#define GLU_ENTRY(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Quiet;
#define GL_EXT(ret, name, params) gl.name = Recorder<decltype(gl.name), name##Name>::Quiet;
#include "gl/gl_entries.h"
}

void InstallFakeSystem() {
    if (!systemSaved) {
        savedSystem = platform::Sys;
        systemSaved = true;
    }
    fakeSystem = FakeSystem{};
    platform::Sys.GetTickCount = [] { return fakeSystem.tick(); };
    platform::Sys.GetCursorPos = [] {
        platform::Point p;
        p.x = fakeSystem.cursorX;
        p.y = fakeSystem.cursorY;
        p.known = fakeSystem.cursorKnown;
        return p;
    };
    platform::Sys.ShowCursor = [](bool show) { fakeSystem.cursorShown.push_back(show); };
    platform::Sys.SwapBuffers = [](platform::DeviceContext) {
        if (fakeSystem.recordSwaps) glCalls.push_back(GLCall{"SwapBuffers", {}});
    };
    platform::Sys.ProcessMessages = [] { fakeSystem.pump(); };
    platform::Sys.ErrorBoxAbort = [](const std::string& text) {
        fakeSystem.errorBoxes.push_back(text);
    };
    platform::Sys.Halt = [](int code) { throw HaltCalled{code}; };
    platform::Sys.MicroTicks = [] { return fakeSystem.micros(); };
    platform::Sys.WaitForMessages = [](long micros) { fakeSystem.wait(micros); };
    platform::Sys.TakeResetRequest = [] { return fakeSystem.reset(); };
    platform::Sys.TakeContinued = [] { return fakeSystem.continued(); };
    platform::Sys.EndRequested = [] { return fakeSystem.endRequested(); };
}

void RestoreSystem() {
    if (systemSaved) platform::Sys = savedSystem;
}
