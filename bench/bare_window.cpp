// SPDX-License-Identifier: MIT
// The start-up benchmark's yardstick: a bare SDL2 window over the whole screen
// with a legacy GL context of the program's pixel format, cleared and swapped
// once, then idle until Esc or a close request. What vesk spends beyond this
// is its own start-up.
#include <SDL.h>

#include <cstdio>

namespace {

constexpr unsigned ColourBufferBit = 0x4000; // GL_COLOR_BUFFER_BIT
using ClearColourFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);

int Fail(const char* what) {
    std::fprintf(stderr, "bare_window: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

} // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail("SDL_Init");
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return Fail("display mode");
    // The program's request: 8 bits a colour, 24 of depth, double-buffered.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // One pixel wider than the screen, as vesk's window is.
    SDL_Window* window =
        SDL_CreateWindow("bare_window", 0, 0, mode.w + 1, mode.h,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!window) return Fail("window");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return Fail("GL context");
    const auto clearColour = reinterpret_cast<ClearColourFn>(SDL_GL_GetProcAddress("glClearColor"));
    const auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!clearColour || !clear) return Fail("glClear");
    SDL_ShowWindow(window);
    clearColour(0, 0, 0, 1);
    clear(ColourBufferBit);
    SDL_GL_SwapWindow(window);

    SDL_Event event;
    bool running = true;
    while (running && SDL_WaitEvent(&event))
        running = event.type != SDL_QUIT &&
                  !(event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
