// TRIPLE on one large face: ear_clip over n-gons of 1,000 to 100,000 corners
// in shapes that stress it differently, each bent out of its plane so that
// the clean-up would select it:
//   circle  convex: every corner an ear
//   star    every other corner reflex, the reflex ones close to the ears
//   comb    long thin teeth: most triangles are slivers, most corners reflex
//   jagged  a circle with a seeded random radius per corner, up to one edge
//           length in or out: half the corners reflex, at random
//   spiky   the same with radii from 0.8 to 1.2: spikes a thousand times
//           longer than wide, whose long thin triangles each hold hundreds
//           of reflex corners near them (the index's worst case)
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/operations.h"

namespace {

using modhost::Vec3;

std::vector<Vec3> shape(int which, std::size_t n)
{
    std::vector<Vec3> c(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double edge = 2 * M_PI / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = edge * static_cast<double>(k);
        double r = 1.0;
        if (which == 1)
            r = k % 2 ? 0.9 : 1.0;
        else if (which == 3)
            r = 1.0 + edge * unit(rng);
        else if (which == 4)
            r = 1.0 + 0.2 * unit(rng);
        c[k] = {r * std::cos(a), r * std::sin(a), 0.05 * std::sin(5 * a)};
    }
    if (which == 2) { // teeth 100 high and 0.5 wide along x over a straight base
        const std::size_t teeth = (n - 2) / 4, base = n - 4 * teeth;
        for (std::size_t t = 0; t < teeth; ++t) {
            const double x = static_cast<double>(t);
            c[4 * t] = {x, 0, 0.01 * x};
            c[4 * t + 1] = {x, 100, 0.01 * x};
            c[4 * t + 2] = {x + 0.5, 100, 0.01 * x};
            c[4 * t + 3] = {x + 0.5, 0, 0.01 * x};
        }
        for (std::size_t k = 0; k < base; ++k) // from the right end back to the left
            c[4 * teeth + k] = {static_cast<double>(teeth) *
                                    (1.0 - static_cast<double>(k) / static_cast<double>(base - 1)),
                                -1, 0};
    }
    return c;
}

const char* const names[] = {"circle", "star", "comb", "jagged", "spiky"};

void ear_clip_ngon(benchmark::State& state)
{
    state.SetLabel(names[state.range(0)]);
    const auto c =
        shape(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    std::vector<std::uint32_t> out;
    modhost::EarClipScratch scratch;
    for (auto _ : state) {
        out.clear();
        modhost::ear_clip(c.data(), c.size(), out, scratch);
        benchmark::DoNotOptimize(out.data());
    }
    if (out.size() != 3 * (c.size() - 2))
        state.SkipWithError("not n - 2 triangles");
    state.SetComplexityN(state.range(1));
    state.counters["ns_per_corner"] = benchmark::Counter(
        static_cast<double>(c.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "corners"});
    for (int s = 0; s < 5; ++s)
        for (int n : {1000, 10000, 100000})
            b->Args({s, n});
}

} // namespace

BENCHMARK(ear_clip_ngon)->Apply(args)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
