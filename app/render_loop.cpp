// SPDX-License-Identifier: MIT
#include "app/render_loop.h"

#include <algorithm>

#include "app/form_picture.h"
#include "app/main_form.h"
#include "app/options.h"
#include "gl/binding.h"
#include "platform/window_kind.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "scene/slideshow.h"

thread_local uint32_t FrameStart = 0;
thread_local uint32_t FrameTime = 0;
thread_local double PanOffset = 0;
thread_local platform::Point CursorStart;
thread_local platform::Point CursorNow;

namespace {

constexpr int32_t CursorSlack = 20; // pixels on each axis
constexpr long double GrowthDivisor = 1.3L;
constexpr long double PanDivisor = 24000.0L; // ms of frame time per picture width

// Unit 0 samples the picture a third of its width across the screen, shifted by
// the pan; unit 1 gets the coordinates as they are. Sums at extended precision,
// each argument rounded once to float.
inline void EmitVertex(const SurfaceVertex& v, long double pan) {
    gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, static_cast<float>(v.S / 3.0L + pan),
                            static_cast<float>(v.T));
    gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, static_cast<float>(v.S), static_cast<float>(v.T));
    gl.glVertex2f(static_cast<float>(v.X), static_cast<float>(v.Y));
}

// During a slideshow's fade unit 1 holds the next picture: it gets unit 0's
// coordinates, so both pictures lie on the same rippled, panned grid.
inline void EmitFadeVertex(const SurfaceVertex& v, long double pan) {
    const float s = static_cast<float>(v.S / 3.0L + pan), t = static_cast<float>(v.T);
    gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s, t);
    gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s, t);
    gl.glVertex2f(static_cast<float>(v.X), static_cast<float>(v.Y));
}

// Row j before row j + 1 in every pair: with clockwise front faces this is the
// winding that survives culling.
template <void (*Emit)(const SurfaceVertex&, long double)> void DrawGrid(long double pan) {
    for (int j = 0; j < GridSize - 1; ++j) {
        gl.glBegin(GL_QUAD_STRIP);
        for (int c = 0; c < GridSize; ++c) {
            Emit(SurfaceGrid[c][j], pan);
            Emit(SurfaceGrid[c][j + 1], pan);
        }
        gl.glEnd();
    }
}

} // namespace

void DrawSurfaceGrid() {
    const long double pan = PanOffset;
    if (SlideFading)
        DrawGrid<EmitFadeVertex>(pan);
    else
        DrawGrid<EmitVertex>(pan);
}

void AdvanceFrameClock(uint32_t frameStart, uint32_t frameEnd) {
    FrameTime = frameEnd - frameStart; // modulo 2^32: right across a wrap
    GrowthStep = static_cast<double>(FrameTime / GrowthDivisor);
    PanOffset = static_cast<double>(PanOffset + FrameTime / PanDivisor);
}

bool CursorMovedAway(platform::Point start, platform::Point now) {
    if (!start.known || !now.known) return false;
    int64_t dx = static_cast<int64_t>(start.x) - now.x;
    int64_t dy = static_cast<int64_t>(start.y) - now.y;
    return (dx > CursorSlack || dx < -CursorSlack) && (dy > CursorSlack || dy < -CursorSlack);
}

bool PointerMovedAway() {
    CursorNow = platform::Sys.GetCursorPos();
    // With no position there is no start either: the next real one is the start.
    if (!CursorStart.known || !CursorNow.known) CursorStart = CursorNow;
    return CursorMovedAway(CursorStart, CursorNow);
}

uint32_t HostedFrameTimeBound(int64_t periodMicros) {
    const int64_t twoPeriodsMs = 2 * periodMicros / 1000;
    return static_cast<uint32_t>(std::max<int64_t>(HostedFrameTimeFloorMs, twoPeriodsMs));
}

void StartRenderLoop() {
    Running = true;
    const platform::WindowKind& kind = platform::Kind();
    if (kind.Guest())
        HostedRenderLoop(ProgramOptions.delayMicros, kind.InputEnds());
    else
        RenderLoop();
}

void RenderLoop() {
    using platform::Sys;
    PanOffset = 0;
    CursorNow = Sys.GetCursorPos();
    CursorStart = CursorNow;
    Sys.ShowCursor(false);
    do {
        FrameStart = Sys.GetTickCount();
        AdvanceSlideshow(FrameStart);
        UpdateSurface();
        DrawSurfaceGrid();
        gl.glFinish();
        Sys.SwapBuffers(DeviceContext);
        AdvanceFrameClock(FrameStart, Sys.GetTickCount());
        // Handlers run here, between frames, outside the measured time.
        Sys.ProcessMessages();
        if (PointerMovedAway()) Running = false;
    } while (Running);
    Sys.ShowCursor(true);
    if (mForm) mForm->Close();
}

void HostedRenderLoop(int64_t periodMicros, bool inputEnds) {
    using platform::Sys;
    PanOffset = 0;
    if (inputEnds) {
        CursorNow = Sys.GetCursorPos();
        CursorStart = CursorNow;
    }
    const uint32_t bound = HostedFrameTimeBound(periodMicros);
    uint64_t deadline = Sys.MicroTicks();
    FrameStart = Sys.GetTickCount();
    do {
        ShowRefittedPicture(); // a fit for the host window's new size, once ready
        if (Sys.TakeResetRequest()) {
            // The host asks for a fresh start: no rings, the pan from its start.
            PanOffset = 0;
            InitSurfaceGrid();
        }
        AdvanceSlideshow(FrameStart);
        UpdateSurface();
        DrawSurfaceGrid();
        gl.glFinish();
        Sys.SwapBuffers(DeviceContext);
        Sys.ProcessMessages();
        if (inputEnds && PointerMovedAway()) Running = false;
        // The cap: wait out the rest of the frame's period, still answering
        // messages and signals. Deadlines follow each other by whole periods, so
        // the rate holds on average; a frame that ran late starts a new count.
        deadline += static_cast<uint64_t>(periodMicros);
        for (uint64_t now = Sys.MicroTicks(); Running && now < deadline; now = Sys.MicroTicks()) {
            Sys.WaitForMessages(
                static_cast<long>(std::min<uint64_t>(deadline - now, MaxWaitSliceMicros)));
            Sys.ProcessMessages();
        }
        // No frame before the window system wants one: a compositor that shows
        // nothing of the window (its output under a full-screen window) asks for
        // none, and nothing is drawn for it.
        while (Running && !Sys.FrameWanted()) {
            Sys.WaitForMessages(static_cast<long>(MaxWaitSliceMicros));
            Sys.ProcessMessages();
        }
        const uint64_t after = Sys.MicroTicks();
        if (after > deadline + static_cast<uint64_t>(periodMicros)) deadline = after;
        // The frame clock spans the whole period, waiting included, so rings and
        // pan keep to the wall clock, however slowly a busy machine draws. Only
        // a frame that a stop spans (SIGSTOP … SIGCONT) counts no more than the
        // bound, and none counts more than a second.
        const uint32_t frameEnd = Sys.GetTickCount();
        const uint32_t span = frameEnd - FrameStart;
        const uint32_t limit = Sys.TakeContinued() ? bound : std::max(bound, LongestHostedFrameMs);
        AdvanceFrameClock(FrameStart, FrameStart + std::min(span, limit));
        FrameStart = frameEnd;
    } while (Running);
    if (mForm) mForm->Close();
}
