// What judging a control file at the read limit costs, on the window's thread when a torrent is
// opened and when Download is pressed: a hostile one (pieces in flight that each claim a length
// near 4 GiB), and one a million-piece download leaves. Medians of nine, with min and max.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/ControlFiles.h"
#include "tool/ControlFile.h"

using namespace quarvel;

namespace {

void Print(const char* name, const std::string& file) {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const ControlFileVerdict verdict = JudgeControlFile(file, false, ControlFileTorrent{});
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (!verdict.takes)
            std::fprintf(stderr, "%s: not taken (%s)\n", name, verdict.refusal.c_str());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s_ms: %.2f\n%s_ms_min: %.2f\n%s_ms_max: %.2f\n", name, ms[4], name, ms.front(),
                name, ms.back());
}

}  // namespace

int main() {
    const std::string hash(20, '\xab');
    const uint32_t kHuge = 0xffffc000u;
    const std::string blocks(((uint64_t{kHuge} + 16383) / 16384 + 7) / 8, '\xff');
    std::vector<testing::InFlight> claims;
    for (uint32_t i = 0; i < 300; ++i) claims.push_back({i, kHuge, blocks});
    std::string hostile = testing::ControlFile(hash, kHuge, uint64_t{kHuge} * 300,
                                               std::string(38, '\0'), claims, 1000000);
    hostile.resize(kControlFileReadLimit);
    Print("control_file_8mb_hostile", hostile);
    // A million pieces of 1 MiB, half done, 200 in flight.
    std::string bitfield(131072, '\xaa');
    std::vector<testing::InFlight> inFlight;
    for (uint32_t i = 0; i < 200; ++i)
        inFlight.push_back({2 * i + 1, 1u << 20, std::string(8, '\xf0')});
    Print("control_file_million_pieces",
          testing::ControlFile(hash, 1u << 20, uint64_t{1} << 40, bitfield, inFlight));
    return 0;
}
