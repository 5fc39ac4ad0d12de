// SPDX-License-Identifier: MIT
// A folder's slideshow measured on a full-screen window made as the program
// makes its own, with the program's own picture path (the one loader, InitScene,
// the show) and a folder of two 24-megapixel JPEGs:
//   1. frames per second of three kinds, in rounds: (t) today's frame, the
//      frame loop's body as it was before slideshows; (s) the same with a show
//      running and no change near, AdvanceSlideshow included; (f) a frame in
//      the middle of a fade; (t) and (s) in short turns. Then (s)/(t), which
//      is to stay at 0.97 or above, and (f)/(s). While a change is prepared, the frames with the
//      loader's thread at work and the frames of the upload bands are timed apart.
//   2. in real time, with a change every 5 s (the shortest cycle): the time
//      from each change's deadline to its fade's start, and how long the loader
//      took over each JPEG.
//   3. peak resident memory (VmHWM, reset through /proc/self/clear_refs) while
//      a picture only shows, across a whole change, and during the fade alone.
//
//   slideshow_bench [--rounds N] [--seconds S] [--changes N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/form_picture.h"
#include "app/main_form.h"
#include "app/options.h"
#include "app/render_loop.h"
#include "bench/noisy_jpeg.h"
#include "gl/binding.h"
#include "gl/context.h"
#include "gl/fp_mode.h"
#include "platform/forms.h"
#include "platform/system.h"
#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/scene.h"
#include "scene/slideshow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct BenchOptions {
    int rounds = 6;
    double roundSeconds = 2.0;
    int changes = 4;
};

// The folder's photos: bench::WriteNoisyJpeg, and out where it cannot be written.
void WritePhoto(const std::string& path, int width, int height, int tint) {
    if (!bench::WriteNoisyJpeg(path, width, height, tint)) {
        std::fprintf(stderr, "slideshow_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// "VmHWM" or "VmRSS" of this process, in MiB.
double StatusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string name;
    long kib = 0;
    while (in >> name) {
        if (name == std::string(field) + ":") {
            in >> kib;
            return kib / 1024.0;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// From here on VmHWM counts the peak anew.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class BenchForm : public platform::Form {
  public:
    explicit BenchForm(const BenchOptions& options)
        : options_(options), StartTimer(*this, 200, false, [](platform::Form& f) {
              static_cast<BenchForm&>(f).Measure();
          }) {
        borderless_ = true;
        clientWidth_ = 502;
        clientHeight_ = 327;
    }

    // As the main window: the picture asked of the loader for the screen,
    // libraries, drawable, context, scene, the show, then the screen size.
    void FormCreate() override {
        const int32_t width = platform::ScreenWidth() + 1, height = platform::ScreenHeight();
        ScenePicture = TakeFormPicture;
        RequestFormPicture(width, height);
        if (!LoadGLLibraries()) {
            std::fprintf(stderr, "slideshow_bench: cannot load the GL libraries\n");
            std::exit(1);
        }
        DeviceContext = GetDC();
        RenderContext = CreateGLContext(DeviceContext);
        ActivateGLContext(DeviceContext, RenderContext);
        InitScene(ClientWidth(), ClientHeight());
        StartFormSlideshow();
        SetCaption("vesk slideshow bench");
        InitRadialTable();
        InitWaveProfile();
        StartTimer.SetEnabled(true);
        SetClientWidth(width);
        SetClientHeight(height);
        created_ = true;
    }
    void FormResize() override { ResizeScene(ClientWidth(), ClientHeight()); }
    void FormClose(platform::CloseAction& action) override {
        action = platform::CloseAction::caFree;
    }
    void FormDestroy() override {
        StopSlideshow();
        DeleteGLContext(RenderContext);
        FreeGLLibraries();
    }
    bool Created() const { return created_; }

  private:
    // One frame of the loop: the show advanced at `tick` unless `today`, the
    // model, the grid, glFinish, the swap, the frame clock, the messages.
    // Gives its seconds.
    double Frame(bool today, uint32_t tick) {
        const Clock::time_point t0 = Clock::now();
        FrameStart = platform::Sys.GetTickCount();
        if (!today) AdvanceSlideshow(tick);
        UpdateSurface();
        DrawSurfaceGrid();
        gl.glFinish();
        platform::Sys.SwapBuffers(DeviceContext);
        AdvanceFrameClock(FrameStart, platform::Sys.GetTickCount());
        const double seconds = Seconds(Clock::now() - t0);
        platform::Sys.ProcessMessages();
        KeepRings();
        return seconds;
    }
    // Frames for `seconds`; gives frames per second.
    double Run(bool today, uint32_t tick, double seconds) {
        const Clock::time_point start = Clock::now();
        long frames = 0;
        while (Seconds(Clock::now() - start) < seconds) {
            Frame(today, tick);
            ++frames;
        }
        return frames / Seconds(Clock::now() - start);
    }
    // Frames at `tick` until the phase is no longer `phase`; their times.
    std::vector<double> RunWhile(SlidePhase phase, uint32_t tick) {
        std::vector<double> times;
        while (SlideshowPhase == phase && times.size() < 100000)
            times.push_back(Frame(false, tick));
        return times;
    }
    void KeepRings() {
        if (platform::Sys.GetTickCount() - lastDrop_ >= 250) {
            lastDrop_ = platform::Sys.GetTickCount();
            AddDrop(platform::Random(SceneWidth), platform::Random(SceneHeight));
        }
    }

    void Measure();
    void FrameFigures();
    void RealTimeChanges();

    BenchOptions options_;
    platform::Timer StartTimer;
    uint32_t lastDrop_ = 0;
    bool created_ = false;
};

void BenchForm::FrameFigures() {
    // Virtual ticks for the show: the first call sets the deadline a cycle on.
    const uint32_t cycle = uint32_t(ProgramOptions.cycleSeconds) * 1000u;
    uint32_t tick = 1000000;
    uint32_t deadline = tick + cycle;
    Frame(false, tick);
    std::vector<double> today, showing, fading, reading, firstBand, upload, loaderSeconds;
    std::vector<double> pairRatio, fadeRatio;
    double peakShowing = 0, peakChange = 0, peakFade = 0, rssShowing = 0, rssFade = 0;
    for (int r = 0; r < options_.rounds; ++r) {
        // (t) and (s), in turns first, while a picture only shows.
        ResetPeak();
        // In short turns, so that both kinds see the same load on the machine.
        constexpr int Turns = 8;
        double todayFps = 0, showingFps = 0;
        for (int i = 0; i < 2 * Turns; ++i) {
            const double fps = Run((r + i) % 2 == 0, tick, options_.roundSeconds / Turns);
            ((r + i) % 2 == 0 ? todayFps : showingFps) += fps / Turns;
        }
        today.push_back(todayFps);
        showing.push_back(showingFps);
        pairRatio.push_back(showingFps / todayFps);
        const double roundShowing = StatusMiB("VmHWM");
        peakShowing = std::max(peakShowing, roundShowing);
        rssShowing = StatusMiB("VmRSS");
        // A change: the loader reads the next photo while frames go on, the
        // texture goes up in bands, then the fade.
        ResetPeak();
        tick = deadline - PrepareLeadMs;
        const Clock::time_point asked = Clock::now();
        for (double s : RunWhile(SlidePhase::Showing, tick))
            reading.push_back(s);
        for (double s : RunWhile(SlidePhase::Reading, tick))
            reading.push_back(s);
        loaderSeconds.push_back(Seconds(Clock::now() - asked));
        if (SlideshowPhase != SlidePhase::Read) {
            std::printf("the next picture did not come (phase %d)\n", int(SlideshowPhase));
            return;
        }
        tick = deadline - UploadLeadMs;
        firstBand.push_back(Frame(false, tick)); // the first band makes the storage
        for (double s : RunWhile(SlidePhase::Uploading, tick))
            upload.push_back(s);
        tick = deadline;
        Frame(false, tick); // the fade starts
        const uint32_t fadeStart = tick;
        deadline = fadeStart + cycle;
        const double roundChange = StatusMiB("VmHWM"); // reading and upload
        peakChange = std::max(peakChange, roundChange);
        ResetPeak();
        fading.push_back(Run(false, fadeStart + FadeMs / 2, options_.roundSeconds));
        fadeRatio.push_back(fading.back() / showing.back());
        peakFade = std::max(peakFade, StatusMiB("VmHWM"));
        rssFade = StatusMiB("VmRSS");
        tick = fadeStart + FadeMs;
        Frame(false, tick); // the fade ends
        std::printf("round %d: peak MiB showing %.1f, reading and uploading %.1f, fading %.1f; "
                    "resident after the fade %.1f\n",
                    r + 1, roundShowing, roundChange, StatusMiB("VmHWM"), StatusMiB("VmRSS"));
    }
    const double t = Median(today), s = Median(showing), f = Median(fading);
    std::printf("\nframes per second (median of %d rounds of %.1f s)\n", options_.rounds,
                options_.roundSeconds);
    std::printf("(t) today's frame            %8.1f\n", t);
    std::printf("(s) show, no change near     %8.1f\n", s);
    std::printf("(f) in the middle of a fade  %8.1f\n", f);
    std::printf("ratio (s)/(t) %.3f, median within rounds %.3f   (goal: at least 0.97)\n",
                t > 0 ? s / t : 0, Median(pairRatio));
    std::printf("ratio (f)/(s) %.3f, median within rounds %.3f   (frame time during a fade / "
                "outside: %.3f)\n",
                s > 0 ? f / s : 0, Median(fadeRatio),
                Median(fadeRatio) > 0 ? 1 / Median(fadeRatio) : 0);
    std::sort(upload.begin(), upload.end());
    std::sort(reading.begin(), reading.end());
    std::printf("\nwhile the loader reads a 24-megapixel JPEG: %zu frames, median %.2f ms, "
                "slowest %.2f ms; the loader took median %.0f ms\n",
                reading.size(), Median(reading) * 1000, reading.empty() ? 0 : reading.back() * 1000,
                Median(loaderSeconds) * 1000);
    std::printf("upload (bands of %zu B at most): the first band, which makes the texture's "
                "storage, median %.2f ms; then %zu frames a change, median %.2f ms, slowest %.2f "
                "ms; a frame outside a change %.2f ms\n",
                UploadBandBytes, Median(firstBand) * 1000, upload.size() / size_t(options_.rounds),
                Median(upload) * 1000, upload.empty() ? 0 : upload.back() * 1000,
                s > 0 ? 1000 / s : 0);
    std::printf("\npeak resident memory: a picture showing %.1f MiB (resident %.1f), reading and "
                "uploading %.1f MiB, during the fade %.1f MiB (resident %.1f); fade / showing "
                "%.3f\n",
                peakShowing, rssShowing, peakChange, peakFade, rssFade,
                peakShowing > 0 ? peakFade / peakShowing : 0);
}

void BenchForm::RealTimeChanges() {
    // The shortest cycle, in real time: reading starts when the last fade
    // ends, 3 s before the deadline.
    StopSlideshow();
    ProgramOptions.cycleSeconds = ShortestCycleSeconds;
    StartFormSlideshow();
    std::printf("\nreal time, a change every %d s:\n", ProgramOptions.cycleSeconds);
    std::vector<double> late;
    SlidePhase last = SlideshowPhase;
    Clock::time_point asked{};
    const Clock::time_point end =
        Clock::now() + std::chrono::seconds(options_.changes * ProgramOptions.cycleSeconds + 3);
    double slowest = 0;
    while (int(late.size()) < options_.changes && Clock::now() < end) {
        const double seconds = Frame(false, platform::Sys.GetTickCount());
        if (SlideshowPhase == SlidePhase::Uploading) slowest = std::max(slowest, seconds);
        if (SlideshowPhase != last) {
            if (SlideshowPhase == SlidePhase::Reading) asked = Clock::now();
            if (SlideshowPhase == SlidePhase::Read)
                std::printf("  the loader read and fitted the next JPEG in %.0f ms\n",
                            Seconds(Clock::now() - asked) * 1000);
            if (SlideshowPhase == SlidePhase::Fading) {
                late.push_back(LastFadeLateness);
                std::printf("  deadline to fade start: %u ms\n", LastFadeLateness);
            }
            last = SlideshowPhase;
        }
    }
    std::printf("deadline to fade start over %zu changes: median %.0f ms, most %.0f ms; slowest "
                "upload frame %.2f ms\n",
                late.size(), Median(late),
                late.empty() ? 0 : *std::max_element(late.begin(), late.end()), slowest * 1000);
}

void BenchForm::Measure() {
    StartTimer.SetEnabled(false);
    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    std::printf("GL_RENDERER: %s; combiner %s\n", renderer ? renderer : "?",
                GL_TextureEnvCombine ? "yes" : "no");
    std::printf("screen %d x %d, scene %d x %d\n", platform::ScreenWidth(),
                platform::ScreenHeight(), SceneWidth, SceneHeight);
    std::fflush(stdout);
    if (SlideshowPhase == SlidePhase::Off) {
        std::printf("no show started\n");
    } else {
        FrameFigures();
        RealTimeChanges();
    }
    std::fflush(stdout);
    Close();
}

bool ParseOptions(int argc, char** argv, BenchOptions* options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rounds")
            options->rounds = std::atoi(argv[i + 1]);
        else if (arg == "--seconds")
            options->roundSeconds = std::atof(argv[i + 1]);
        else if (arg == "--changes")
            options->changes = std::atoi(argv[i + 1]);
        else
            return false;
    }
    return argc % 2 == 1 && options->rounds > 0 && options->roundSeconds > 0;
}

} // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: slideshow_bench [--rounds N] [--seconds S] [--changes N]\n");
        return 2;
    }
    if (!FloatingPointModeWasSetAtStart()) SetFloatingPointMode();
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("vesk-slideshow-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const Clock::time_point t0 = Clock::now();
    WritePhoto((folder / "a.jpg").string(), 6000, 4000, 0);
    WritePhoto((folder / "b.jpg").string(), 6000, 4000, 1);
    std::printf("two 6000 x 4000 JPEGs (%.1f and %.1f MiB) written in %.1f s\n",
                double(fs::file_size(folder / "a.jpg")) / (1 << 20),
                double(fs::file_size(folder / "b.jpg")) / (1 << 20), Seconds(Clock::now() - t0));
    ProgramOptions.picture = folder.string();
    ProgramOptions.cycleSeconds = 60;
    platform::App.Initialize();
    platform::App.SetTitle("vesk slideshow bench");
    BenchForm form(options);
    platform::App.CreateForm(form);
    int code = 0;
    if (!form.Created()) {
        std::fprintf(stderr, "slideshow_bench: the window or the scene could not be set up\n");
        code = 1;
    } else {
        platform::App.Run();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return code;
}
