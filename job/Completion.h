#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FilePlan.h"
#include "port/System.h"

// Whether a download the tool calls complete is: every planned file of the user's in the output
// folder, whole. The user hears of a completion once for each Download pressed.
namespace quarvel {

// The planned files, padding aside, that are not in the folder whole: none, or how many and the
// first one.
struct MissingFiles {
    std::size_t count = 0;
    std::u16string first;  // '/'-joined, as the Files list shows it
};
MissingFiles FindMissingFiles(System& system, const std::u16string& folder,
                              const std::vector<PlannedFile>& files);
// The sentence for a download the tool called complete with files missing or short.
std::u16string MissingFilesText(const MissingFiles& missing);

class Completion {
  public:
    // A download run is started from Download: its completion is told again.
    void Restart() { told_ = false; }
    // What keeps the download the tool calls complete from being so: the sentence naming what
    // is missing, or nothing when it is whole.
    std::optional<std::u16string> Fault(System& system, const std::u16string& folder,
                                        const std::vector<PlannedFile>& files) const;
    // Whether this completion is to be told: the first since the last Restart.
    bool Tell() { return !std::exchange(told_, true); }

  private:
    bool told_ = false;
};

}  // namespace quarvel
