// 10,000 getString calls on a 300-key settings file, beside the same lookups in an in-memory
// map; prints the ratio of the two.
#include "common/IniFile.h"

#include "../tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kKeys = 300;
// One pass goes round the 300 keys 33 times and then reads the first 100 once more.
constexpr int kLookups = 10000;

struct Fixture
{
    zyn::test::ScratchDir scratch{"zyn_bench"};
    std::string path;
    std::vector<std::string> keys;
    std::map<std::string, std::string> memory;

    // Writes the file and fills the map with the same entries, 100 keys to a section. Keys are
    // appended section by section, which lets section() work out the section from the index alone.
    Fixture()
    {
        path = scratch.path("bench.ini");
        std::ofstream out(path);
        for (int s = 0; s < 3; ++s) {
            out << "[Section" << s << "]\n";
            for (int k = 0; k < kKeys / 3; ++k) {
                const std::string key = "Key" + std::to_string(s) + "_" + std::to_string(k);
                const std::string value = "value-" + std::to_string(k * 7919);
                out << key << "=" << value << "\n";
                keys.push_back(key);
                // The map key joins the lower-case section and the key name with a newline, which
                // cannot occur within a line of the file. For s = 1, k = 5 it is "section1",
                // newline, "Key1_5", holding "value-39595".
                memory["section" + std::to_string(s) + "\n" + key] = value;
            }
        }
        // Closed explicitly so that the last write comes before the pause; the destructor would
        // flush only after it.
        out.close();
        // Let the file's change time fall behind the clock tick, as for any settings file that
        // is not being edited right now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Valid for indexes below kKeys: 250 / 100 gives "Section2", while 300 would read past the
    // array. Returning a reference spares the timed loop a string copy.
    static const std::string& section(std::size_t i)
    {
        static const std::string names[] = {"Section0", "Section1", "Section2"};
        return names[i / (kKeys / 3)];
    }
};

// Built on first use and shared by both benchmarks, which call it before their timed loops so that
// the file writing and the pause are not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Nanoseconds per look-up, filled in by RatioReporter; 0 means that the benchmark has not
// reported.
double g_iniNs = 0;
double g_mapNs = 0;

void BM_IniFileGetString(benchmark::State& state)
{
    Fixture& f = fixture();
    // Constructed once outside the timed loop, so only the getString calls count.
    IniFile ini(f.path);
    std::size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) % f.keys.size();
            total += ini.getString(f.keys[k], std::string(), Fixture::section(k)).size();
        }
    }
    // Keeps the compiler from dropping the look-ups as unused work.
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_MapLookup(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) % f.keys.size();
            // the same work a case-insensitive lookup needs: fold both names, then find
            std::string key = "section" + std::to_string(k / (kKeys / 3)) + "\n" + f.keys[k];
            // For k = 250 the key is "section2", newline, "Key2_50", the form the fixture stored.
            // Building that string is part of the measured time.
            auto it = f.memory.find(key);
            total += it == f.memory.end() ? 0 : it->second.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// Reports every run and keeps the per-call time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Without iterations there is no time per call, and the division below would be by
            // zero.
            if (run.iterations == 0)
                continue;
            // The accumulated time is in seconds over all iterations, whatever display unit is
            // set: 0.5 s over 100 iterations is 5 ms a pass, or 500 ns per call.
            const double ns =
                run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations) / kLookups;
            if (run.benchmark_name().find("IniFileGetString") != std::string::npos)
                g_iniNs = ns;
            else if (run.benchmark_name().find("MapLookup") != std::string::npos)
                g_mapNs = ns;
        }
    }
};

} // namespace

BENCHMARK(BM_IniFileGetString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // If a filter left either benchmark out, its figure is still 0 and no ratio is printed.
    if (g_iniNs > 0 && g_mapNs > 0)
        std::printf("getString: %.1f ns per call, map: %.1f ns per lookup, ratio %.1f\n", g_iniNs, g_mapNs,
                    g_iniNs / g_mapNs);
    return 0;
}
