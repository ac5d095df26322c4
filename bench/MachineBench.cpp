// How steady the machine was while the benchmarks ran: one memory-bound pass run over and over
// for twenty seconds, and the share of the CPU the host took away meanwhile. On a quiet machine
// every sample is near the fastest; on these virtual machines a share of them ran at half speed
// with nothing else running in the machine, and the ratios of unlike work (the reader against
// the tool) moved with that share. Prints "name: value" lines.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"

using quarvel::bench::Clock;
namespace bench = quarvel::bench;
using namespace std::chrono_literals;

namespace {

// The time this CPU had work so far, and how much of it the host took for others (steal), in
// clock ticks, from /proc/stat; zeros where the line is missing.
struct CpuTicks {
    unsigned long long steal = 0, busy = 0;
};

CpuTicks ReadCpuTicks(int cpu) {
    std::ifstream stat("/proc/stat");
    const std::string name = "cpu" + std::to_string(cpu);
    std::string line;
    while (std::getline(stat, line)) {
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        if (label != name) continue;
        CpuTicks ticks;
        unsigned long long value = 0;
        for (int i = 0; fields >> value; ++i) {
            // user nice system idle iowait irq softirq steal: guest time is counted in user.
            if (i < 8 && i != 3 && i != 4) ticks.busy += value;
            if (i == 7) ticks.steal = value;
        }
        return ticks;
    }
    return {};
}

}  // namespace

int main() {
    // The size of a 10,000-file listing as the reader holds it (UTF-16).
    std::u16string text(1200000, u'a');
    for (std::size_t i = 0; i < text.size(); i += 37) text[i] = u'|';

    const int cpu = sched_getcpu();
    const CpuTicks before = ReadCpuTicks(cpu);
    std::vector<double> samples;
    const Clock::time_point end = Clock::now() + 20s;
    while (Clock::now() < end) {
        // The best of five passes: one pass may meet an interrupt, five in a row a slow CPU.
        double best = 1e9;
        for (int pass = 0; pass < 5; ++pass) best = std::min(best, bench::ScanSeconds(text));
        samples.push_back(best);
    }
    const CpuTicks after = ReadCpuTicks(cpu);

    std::sort(samples.begin(), samples.end());
    const double fastest = samples.front();
    const auto slow =
        std::count_if(samples.begin(), samples.end(), [&](double s) { return s > 1.3 * fastest; });
    std::printf("machine_scan_fastest_ms: %.3f\n", fastest * 1000);
    std::printf("machine_scan_median_ms: %.3f\n", samples[samples.size() / 2] * 1000);
    // Samples over 1.3 times the fastest: 0 on a quiet machine.
    std::printf("machine_scan_slow_percent: %.0f\n", 100.0 * slow / samples.size());
    // Of the time this CPU had work, the share the host gave to others.
    const unsigned long long busy = after.busy - before.busy;
    std::printf("machine_steal_percent: %.1f\n",
                busy ? 100.0 * (after.steal - before.steal) / busy : 0.0);
    return 0;
}
