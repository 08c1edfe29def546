// Masking time against text length for the texts a hostile device can send: the pass is linear,
// so the time per byte stays flat from 16 KiB to 4 MiB (Google Benchmark reports the fitted order).

#include "common/LogMask.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeat(const std::string& unit, size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

void maskRepeated(benchmark::State& state, const std::string& unit)
{
    const std::string text = repeat(unit, static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zyn::maskSecrets(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_UnclosedStartTags(benchmark::State& state)
{
    maskRepeated(state, "<a");
}

void BM_UnclosedSecretElements(benchmark::State& state)
{
    maskRepeated(state, "<password>x");
}

void BM_OrdinaryReply(benchmark::State& state)
{
    maskRepeated(state,
                 "<item><userName type=\"string\"><![CDATA[bob]]></userName><password>pw</password></item>");
}

} // namespace

BENCHMARK(BM_UnclosedStartTags)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Complexity();
BENCHMARK(BM_UnclosedSecretElements)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Complexity();
BENCHMARK(BM_OrdinaryReply)->RangeMultiplier(4)->Range(16 << 10, 4 << 20)->Complexity();

BENCHMARK_MAIN();
