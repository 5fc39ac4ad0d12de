// SPDX-License-Identifier: MIT
// Whole-frame benchmark on a full-screen window made the way the program makes
// its own: the platform's form, the GL binding, InitScene with the final size, so
// the texture, filters and projection are exactly the program's. Four kinds of
// frame run interleaved in rounds after a warm-up:
//   (a) bare quad  one textured quad over the grid's area, glFinish, swap
//   (b) rest grid  the 63 quad strips of the frame loop (DrawSurfaceGrid) with
//                  the rest texture coordinates, glFinish, swap
//   (c) real frame the frame loop's own frame: UpdateSurface with six live rings,
//                  DrawSurfaceGrid, glFinish, swap, the frame clock
//   (d) replayed   DrawSurfaceGrid, glFinish, swap over rippled coordinates
//                  recorded from (c) during the warm-up, without UpdateSurface:
//                  (c)/(d) is the cost of the program's own per-frame work and
//                  (d)/(b) what the ripples cost the rasteriser
// Every frame is followed by what the loop does between frames (message pump
// and cursor read), timed apart. Figures are frames per second, their ratios
// (of the totals, and the median of the ratios within each round, which a
// changing load on the machine disturbs less) and the mean milliseconds of each
// step on the monotonic clock.
//
//   frame_bench [--rounds N] [--seconds S] [--warmup S]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/render_loop.h"
#include "gl/binding.h"
#include "gl/context.h"
#include "gl/fp_mode.h"
#include "picture/fit.h"
#include "platform/forms.h"
#include "platform/gl_surface.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/scene.h"

#ifdef VESK_BENCH_CAPTURE
#include "tests/e2e/x_client.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Options {
    int rounds = 8;
    double roundSeconds = 2.0;  // per kind of frame and round
    double warmupSeconds = 1.0; // per kind of frame, before the first round
};

// The real frame comes before the replayed one: its warm-up records what the
// replay draws.
enum Kind { BareQuad, RestGrid, RealFrame, Replayed, KindCount };
constexpr std::array<const char*, KindCount> KindName = {"bare quad", "rest grid", "real frame",
                                                         "replayed"};
constexpr std::array<const char*, KindCount> KindLetter = {"a", "b", "c", "d"};

// Rippled texture coordinates of every vertex in one frame.
constexpr size_t GridVertices = static_cast<size_t>(GridSize) * GridSize;
struct Snapshot {
    std::array<double, GridVertices> s;
    std::array<double, GridVertices> t;
};
constexpr size_t MaxSnapshots = 128;

// The steps of one frame and the time between frames, as sums in seconds.
enum Step { Update, Submit, Finish, Swap, Between, StepCount };
constexpr std::array<const char*, StepCount> StepName = {"model update", "call submission",
                                                         "glFinish", "swap", "between frames"};

struct Tally {
    long frames = 0;
    double seconds = 0;
    std::array<double, StepCount> step{};
    std::vector<double> roundFps;

    double Fps() const { return seconds > 0 ? frames / seconds : 0; }
    double MeanMs(Step s) const { return frames > 0 ? step[s] / frames * 1000.0 : 0; }
};

// Six rings kept alive for the real frame: their radii start spread over a ring's
// life, and a ring that has faded out (radius 2048) starts again at a new place,
// between frames, as a new drop would. Positions come from a fixed sequence so
// that every run draws the same pictures.
class LiveRings {
  public:
    void Start() {
        for (int32_t i = 0; i < DropSlots; ++i)
            Restart(i, NewDropRadius + i * (FadeRadius - NewDropRadius) / DropSlots);
    }
    void Keep() {
        for (int32_t i = 0; i < DropSlots; ++i)
            if (DropRadius[i] >= FadeRadius) Restart(i, NewDropRadius);
    }

  private:
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    void Restart(int32_t slot, int32_t radius) {
        DropCol[slot] = static_cast<int32_t>(Next() % GridSize);
        DropRow[slot] = static_cast<int32_t>(Next() % GridSize);
        DropRadius[slot] = radius;
        DropReach[slot] = ComputeDropReach(DropCol[slot], DropRow[slot]);
    }
    uint32_t state_ = 12345u;
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

class BenchForm : public platform::Form {
  public:
    explicit BenchForm(const Options& options)
        : options_(options), StartTimer(*this, 200, false, [](platform::Form& f) {
              static_cast<BenchForm&>(f).Measure();
          }) {
        borderless_ = true;
        clientWidth_ = 502;
        clientHeight_ = 327;
    }

    // As the main window: libraries, drawable, context, scene, then the screen size.
    void FormCreate() override {
        if (!LoadGLLibraries()) {
            std::fprintf(stderr, "frame_bench: cannot load the GL libraries (missing: %s)\n",
                         GLMissingEntryPoints());
            std::exit(1);
        }
        DeviceContext = GetDC();
        RenderContext = CreateGLContext(DeviceContext);
        ActivateGLContext(DeviceContext, RenderContext);
        InitScene(ClientWidth(), ClientHeight());
        SetCaption("vesk frame bench");
        InitRadialTable();
        InitWaveProfile();
        StartTimer.SetEnabled(true);
        SetClientWidth(platform::ScreenWidth() + 1);
        SetClientHeight(platform::ScreenHeight());
        created_ = true;
    }
    void FormResize() override { ResizeScene(ClientWidth(), ClientHeight()); }
    void FormKeyPress(char& key) override {
        if (key == 27) stop_ = true;
    }
    void FormClose(platform::CloseAction& action) override {
        stop_ = true;
        action = platform::CloseAction::caFree;
    }
    void FormDestroy() override {
        DeleteGLContext(RenderContext);
        FreeGLLibraries();
    }

    bool Created() const { return created_; }
    bool Failed() const { return failed_; }

  private:
    void Measure();
    void Report() const;
    void PrepareKind(Kind kind);
    void RunKind(Kind kind, double seconds, Tally* tally);
    bool CheckDrawn(Kind kind);

    // Draws one frame of the kind, adding the time of each step to `step`.
    void Frame(Kind kind, std::array<double, StepCount>& step) {
        const Clock::time_point t0 = Clock::now();
        Clock::time_point t1 = t0;
        if (kind == RealFrame) {
            FrameStart = platform::Sys.GetTickCount();
            UpdateSurface();
            t1 = Clock::now();
        }
        if (kind == BareQuad)
            DrawBareQuad();
        else
            DrawSurfaceGrid();
        const Clock::time_point t2 = Clock::now();
        gl.glFinish();
        const Clock::time_point t3 = Clock::now();
        platform::Sys.SwapBuffers(DeviceContext);
        const Clock::time_point t4 = Clock::now();
        if (kind == RealFrame) AdvanceFrameClock(FrameStart, platform::Sys.GetTickCount());
        step[Update] += Seconds(t1 - t0);
        step[Submit] += Seconds(t2 - t1);
        step[Finish] += Seconds(t3 - t2);
        step[Swap] += Seconds(t4 - t3);
    }

    // Between two frames, as the loop: pending messages, then the cursor.
    void BetweenFrames(Kind kind, std::array<double, StepCount>& step) {
        const Clock::time_point t0 = Clock::now();
        platform::Sys.ProcessMessages();
        (void)platform::Sys.GetCursorPos();
        if (kind == RealFrame) {
            rings_.Keep();
            if (recording_ && ++framesSeen_ % 2 == 0 && snapshots_.size() < MaxSnapshots) Record();
        }
        if (kind == Replayed) Replay(next_++);
        step[Between] += Seconds(Clock::now() - t0);
    }

    void Record() {
        auto& shot = snapshots_.emplace_back();
        for (int c = 0; c < GridSize; ++c)
            for (int r = 0; r < GridSize; ++r) {
                shot.s[c * GridSize + r] = SurfaceGrid[c][r].S;
                shot.t[c * GridSize + r] = SurfaceGrid[c][r].T;
            }
    }
    void Replay(size_t index) {
        if (snapshots_.empty()) return;
        const Snapshot& shot = snapshots_[index % snapshots_.size()];
        for (int c = 0; c < GridSize; ++c)
            for (int r = 0; r < GridSize; ++r) {
                SurfaceGrid[c][r].S = shot.s[c * GridSize + r];
                SurfaceGrid[c][r].T = shot.t[c * GridSize + r];
            }
    }

    // The grid's area, 0 … SceneWidth by 0 … SceneHeight, as one quad with the
    // grid's corner coordinates on both units (unit 0 a third of the picture wide,
    // panned), wound clockwise like the grid's quads.
    void DrawBareQuad() const {
        const float w = static_cast<float>(SceneWidth);
        const float h = static_cast<float>(SceneHeight);
        const long double pan = PanOffset;
        const float s0 = static_cast<float>(pan);
        const float s1 =
            static_cast<float>(1.0L / static_cast<long double>(picture::ScreensPerTexture) + pan);
        gl.glBegin(GL_QUADS);
        gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s0, 0.0f);
        gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.0f, 0.0f);
        gl.glVertex2f(0.0f, 0.0f);
        gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s0, 1.0f);
        gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.0f, 1.0f);
        gl.glVertex2f(0.0f, h);
        gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s1, 1.0f);
        gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 1.0f, 1.0f);
        gl.glVertex2f(w, h);
        gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s1, 0.0f);
        gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 1.0f, 0.0f);
        gl.glVertex2f(w, 0.0f);
        gl.glEnd();
    }

    Options options_;
    platform::Timer StartTimer; // one-shot: the measurement runs inside the message loop
    LiveRings rings_;
    std::vector<Snapshot> snapshots_;
    bool recording_ = false;
    long framesSeen_ = 0;
    size_t next_ = 0;
    std::array<Tally, KindCount> tally_;
    std::string loadBefore_;
    std::string loadAfter_;
    bool created_ = false;
    bool stop_ = false;
    bool failed_ = false;
};

// Puts the model into the state the kind draws: the rest grid has S = S0 and
// T = T0 everywhere and keeps them; the real frame picks its rings up again; the
// replay starts from its next recorded frame.
void BenchForm::PrepareKind(Kind kind) {
    if (kind == Replayed) Replay(next_++);
    if (kind == RestGrid) {
        for (auto& column : SurfaceGrid)
            for (SurfaceVertex& v : column) {
                v.S = v.S0;
                v.T = v.T0;
            }
    }
}

void BenchForm::RunKind(Kind kind, double seconds, Tally* tally) {
    PrepareKind(kind);
    std::array<double, StepCount> step{};
    long frames = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point now = start;
    while (now < end && !stop_) {
        Frame(kind, step);
        BetweenFrames(kind, step);
        ++frames;
        now = Clock::now();
    }
    if (!tally) return;
    const double elapsed = Seconds(now - start);
    tally->frames += frames;
    tally->seconds += elapsed;
    for (int s = 0; s < StepCount; ++s)
        tally->step[s] += step[s];
    tally->roundFps.push_back(elapsed > 0 ? frames / elapsed : 0);
}

// Clears to a colour the picture does not hold, draws one frame of the kind and
// looks at the screen: a frame that covers it leaves no pixel of that colour. A
// kind whose quads were culled or fell outside the view would measure nothing.
bool BenchForm::CheckDrawn(Kind kind) {
#ifdef VESK_BENCH_CAPTURE
    const char* display = std::getenv("DISPLAY");
    if (!display) return true;
    e2e::XClient x(display);
    PrepareKind(kind);
    std::array<double, StepCount> step{};
    gl.glClearColor(1.0f, 0.0f, 1.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f); // the scene's own clear colour again
    Frame(kind, step);
    platform::Sys.ProcessMessages();
    x.Sync();
    const e2e::RgbImage screen = x.CaptureScreen();
    long bare = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int px = 0; px < screen.width; ++px) {
            const uint8_t* p = screen.At(px, y);
            if (p[0] == 255 && p[1] == 0 && p[2] == 255) ++bare;
        }
    const long total = static_cast<long>(screen.width) * screen.height;
    std::printf("drawn check (%s): %ld of %ld screen pixels left uncovered\n", KindName[kind], bare,
                total);
    return bare * 1000 <= total; // a picture may hold a few pixels of that colour
#else
    (void)kind;
    std::printf("drawn check: not built (no X capture)\n");
    return true;
#endif
}

void BenchForm::Measure() {
    StartTimer.SetEnabled(false);
    loadBefore_ = LoadAverage();
    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("GL_RENDERER: %s\n", renderer ? renderer : "?");
    std::printf("GL_VERSION: %s\n", version ? version : "?");
    std::printf("pixel format: %s\n", platform::CurrentPixelFormat().Describe().c_str());
    std::printf("screen %d x %d, scene %d x %d, LP_NUM_THREADS %s\n", platform::ScreenWidth(),
                platform::ScreenHeight(), SceneWidth, SceneHeight, threads ? threads : "unset");
    std::printf("rounds %d x %.1f s per kind, warm-up %.1f s per kind; load average %s\n",
                options_.rounds, options_.roundSeconds, options_.warmupSeconds,
                loadBefore_.c_str());
    std::fflush(stdout);

    PanOffset = 0;
    GrowthStep = 0;
    rings_.Start();
    snapshots_.reserve(MaxSnapshots);
    for (int k = 0; k < KindCount && !stop_; ++k) {
        recording_ = k == RealFrame;
        RunKind(static_cast<Kind>(k), options_.warmupSeconds, nullptr);
        recording_ = false;
        if (!CheckDrawn(static_cast<Kind>(k))) failed_ = true;
    }
    // Each round runs every kind once; the order turns from round to round so
    // that no kind always follows the same one.
    for (int r = 0; r < options_.rounds && !stop_; ++r) {
        for (int i = 0; i < KindCount && !stop_; ++i) {
            const Kind kind = static_cast<Kind>((r + i) % KindCount);
            RunKind(kind, options_.roundSeconds, &tally_[kind]);
        }
    }
    loadAfter_ = LoadAverage();
    Report();
    Close();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BenchForm::Report() const {
    std::printf("\n%-15s %9s %9s %9s %9s   %s\n", "frame", "frames/s", "median", "min", "max",
                "rounds");
    for (int k = 0; k < KindCount; ++k) {
        const Tally& t = tally_[k];
        if (t.roundFps.empty()) continue;
        const auto [lo, hi] = std::minmax_element(t.roundFps.begin(), t.roundFps.end());
        std::printf("(%s) %-11s %9.1f %9.1f %9.1f %9.1f   %zu rounds, %ld frames\n", KindLetter[k],
                    KindName[k], t.Fps(), Median(t.roundFps), *lo, *hi, t.roundFps.size(),
                    t.frames);
    }
    // Each round ran every kind once, a few seconds apart: the ratio within a
    // round sees nearly the same load on the machine for both kinds.
    const auto ratio = [this](Kind x, Kind y) {
        const Tally& tx = tally_[x];
        const Tally& ty = tally_[y];
        std::vector<double> paired;
        for (size_t r = 0; r < std::min(tx.roundFps.size(), ty.roundFps.size()); ++r)
            if (ty.roundFps[r] > 0) paired.push_back(tx.roundFps[r] / ty.roundFps[r]);
        if (paired.empty() || ty.Fps() <= 0) return;
        std::printf("ratio (%s)/(%s) %-24s %.3f   median within rounds %.3f\n", KindLetter[x],
                    KindLetter[y], (std::string(KindName[x]) + " / " + KindName[y]).c_str(),
                    tx.Fps() / ty.Fps(), Median(paired));
    };
    ratio(RealFrame, RestGrid);
    ratio(RealFrame, BareQuad);
    ratio(RestGrid, BareQuad);
    ratio(RealFrame, Replayed);
    ratio(Replayed, RestGrid);
    std::printf("\nmean ms per frame %14s %10s %10s %10s %10s %10s\n", StepName[Update],
                StepName[Submit], StepName[Finish], StepName[Swap], "frame", StepName[Between]);
    for (int k = 0; k < KindCount; ++k) {
        const Tally& t = tally_[k];
        if (t.frames == 0) continue;
        const double frame =
            t.MeanMs(Update) + t.MeanMs(Submit) + t.MeanMs(Finish) + t.MeanMs(Swap);
        std::printf("(%s) %-13s %14.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", KindLetter[k],
                    KindName[k], t.MeanMs(Update), t.MeanMs(Submit), t.MeanMs(Finish),
                    t.MeanMs(Swap), frame, t.MeanMs(Between));
    }
    std::printf("(replay of %zu recorded frames)\n", snapshots_.size());
    std::printf("load average after: %s\n", loadAfter_.c_str());
    if (stop_ && tally_[RealFrame].roundFps.size() < static_cast<size_t>(options_.rounds))
        std::printf("stopped early\n");
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return false;
        if (arg == "--rounds")
            options->rounds = std::atoi(value);
        else if (arg == "--seconds")
            options->roundSeconds = std::atof(value);
        else if (arg == "--warmup")
            options->warmupSeconds = std::atof(value);
        else
            return false;
        ++i;
    }
    return options->rounds > 0 && options->roundSeconds > 0 && options->warmupSeconds >= 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: frame_bench [--rounds N] [--seconds S] [--warmup S]\n");
        return 2;
    }
    if (!FloatingPointModeWasSetAtStart()) SetFloatingPointMode();
    platform::App.Initialize();
    platform::App.SetTitle("vesk frame bench");
    BenchForm form(options);
    platform::App.CreateForm(form);
    if (!form.Created()) {
        std::fprintf(stderr, "frame_bench: the window or the scene could not be set up\n");
        return 1;
    }
    platform::App.Run();
    return form.Failed() ? 1 : 0;
}
