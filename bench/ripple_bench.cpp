// SPDX-License-Identifier: MIT
// Cost of one UpdateSurface on a 1921 × 1080 scene, against the plain all-terms loop over
// the same tables and against a direct evaluation with a square root and a cosine per
// term (what the tables exist to avoid). Prints table / direct ratios after the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ripple/drops.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "tests/ripple_reference.h"

namespace {

enum class Rings { SixLive, OneLive, Idle };

const char* RingsName(Rings rings) {
    switch (rings) {
    case Rings::SixLive:
        return "six_live";
    case Rings::OneLive:
        return "one_live";
    case Rings::Idle:
        return "idle";
    }
    return "";
}

// Mid-life: radius 1024, half way to silence at 2048 (fade 0.25). About 17 columns of
// ring at this width: a live ring has passed up to 885 vertices, fewer near the edges.
constexpr int32_t MidLife = 1024;
const int32_t Centres[DropSlots][2] = {{10, 10}, {32, 32}, {54, 12}, {12, 52}, {52, 52}, {32, 4}};

// Lays the scene out and sets the slots; GrowthStep 0 keeps them as they are.
void Prepare(Rings rings) {
    SceneWidth = 1921;
    SceneHeight = 1080;
    InitRadialTable();
    InitWaveProfile();
    InitSurfaceGrid();
    GrowthStep = 0;
    const int live = rings == Rings::SixLive ? DropSlots : rings == Rings::OneLive ? 1 : 0;
    for (int l = 0; l < live; ++l) {
        DropCol[l] = Centres[l][0];
        DropRow[l] = Centres[l][1];
        DropRadius[l] = MidLife;
    }
}

ReferenceTexCoord Out[GridSize][GridSize];

// The same displacement without the tables: a square root and a cosine for every vertex
// and slot, none of them skipped (clamps and the k = 0 rule are applied without branches).
void DirectDisplacement() {
    const double unitsPerLine = 2.0 * SceneWidth / 63;
    for (int32_t c = 0; c < GridSize; ++c) {
        for (int32_t r = 0; r < GridSize; ++r) {
            double s = SurfaceGrid[c][r].S0;
            double t = SurfaceGrid[c][r].T0;
            for (int32_t l = 0; l < DropSlots; ++l) {
                const double dx = c - DropCol[l];
                const double dy = r - DropRow[l];
                const double length = std::sqrt(dx * dx + dy * dy);
                const double dirX = length > 0 ? dx / length : 0;
                const double dirY = length > 0 ? dy / length : 0;
                const double dist = std::nearbyint(length * unitsPerLine);
                const double k = std::fmin(std::fmax(DropRadius[l] - dist, 0.0), 2047.0);
                const double b = 1 - k / 2047;
                const double h = 0.5 - 0.5 * std::cos(b * 2 * 3.1428571 * 20);
                const double b2 = b * b;
                const double b4 = b2 * b2;
                const double wave = 0.22 * h * b4 * b4 * static_cast<double>(k > 0);
                const double base = std::fmax(0.0, 1 - DropRadius[l] / 2048.0);
                const double fade = base * base * static_cast<double>(DropRadius[l] < 2048);
                s = s + dirX * wave * fade;
                t = t + dirY * wave * fade;
            }
            Out[c][r] = {s, t};
        }
    }
}

// Largest difference in S or T between the direct evaluation and UpdateSurface.
double DirectDeviation(Rings rings) {
    Prepare(rings);
    UpdateSurface();
    DirectDisplacement();
    double worst = 0;
    for (int c = 0; c < GridSize; ++c) {
        for (int r = 0; r < GridSize; ++r) {
            worst = std::max(worst, std::abs(Out[c][r].S - SurfaceGrid[c][r].S));
            worst = std::max(worst, std::abs(Out[c][r].T - SurfaceGrid[c][r].T));
        }
    }
    return worst;
}

void CountMoved(benchmark::State& state) {
    int moved = 0;
    for (const auto& column : SurfaceGrid) {
        for (const SurfaceVertex& p : column)
            moved += p.S != p.S0 || p.T != p.T0;
    }
    state.counters["moved_vertices"] = moved;
}

void BenchUpdateSurface(benchmark::State& state, Rings rings) {
    Prepare(rings);
    for (auto _ : state) {
        UpdateSurface();
        benchmark::ClobberMemory();
    }
    CountMoved(state);
}

void BenchAllTerms(benchmark::State& state, Rings rings) {
    Prepare(rings);
    for (auto _ : state) {
        ReferenceDisplacement(Out);
        benchmark::ClobberMemory();
    }
}

void BenchDirect(benchmark::State& state, Rings rings) {
    Prepare(rings);
    for (auto _ : state) {
        DirectDisplacement();
        benchmark::ClobberMemory();
    }
}

// Keeps the time per iteration of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the run; otherwise the one run does.
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
        for (const auto& median : medians)
            times[median.first] = median.second;
    }
    std::map<std::string, double> times; // microseconds per iteration, by run name
  private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    const Rings all[] = {Rings::SixLive, Rings::OneLive, Rings::Idle};
    for (Rings rings : all) {
        const std::string name = RingsName(rings);
        benchmark::RegisterBenchmark(("UpdateSurface/" + name).c_str(), BenchUpdateSurface, rings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("AllTerms/" + name).c_str(), BenchAllTerms, rings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Direct/" + name).c_str(), BenchDirect, rings)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-10s %10s %14s %11s %14s %17s %17s\n", "rings", "table us", "all-terms us",
                "direct us", "table/direct", "table/all-terms", "direct max diff");
    for (Rings rings : all) {
        const std::string name = RingsName(rings);
        const auto table = reporter.times.find("UpdateSurface/" + name);
        const auto plain = reporter.times.find("AllTerms/" + name);
        const auto direct = reporter.times.find("Direct/" + name);
        if (table == reporter.times.end() || plain == reporter.times.end() ||
            direct == reporter.times.end())
            continue;
        std::printf("%-10s %10.2f %14.2f %11.2f %14.4f %17.4f %17.3g\n", name.c_str(),
                    table->second, plain->second, direct->second, table->second / direct->second,
                    table->second / plain->second, DirectDeviation(rings));
    }
    return 0;
}
