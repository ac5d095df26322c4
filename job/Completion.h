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

inline constexpr char16_t kStoppedUnexpectedlyText[] =
    u"The download tool stopped unexpectedly before the download was complete. Press Download to "
    u"go on from what is already downloaded.";

class Completion {
  public:
    // A download run is started from Download: its completion is told again.
    void Restart() { told_ = false; }
    // What keeps the download the tool calls complete from being so, as the sentence for the
    // user; nothing when it is. controlFile: where the tool's control file would stand, at the
    // end of a run (empty while the tool seeds, which keeps it until its next save). The tool
    // removes it once the content is whole, so while it stands the tool stopped before that
    // (killed, crashed, its machine gone down: some systems report that as a success), whatever
    // the lengths on disk say. Else every planned file of the user's must be there, whole.
    std::optional<std::u16string> Fault(System& system, const std::u16string& folder,
                                        const std::vector<PlannedFile>& files,
                                        const std::u16string& controlFile = {}) const;
    // Whether this completion is to be told: the first since the last Restart.
    bool Tell() { return !std::exchange(told_, true); }

  private:
    bool told_ = false;
};

}  // namespace quarvel
