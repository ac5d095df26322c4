#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/TorrentCheck.h"

// A download run's output read line by line for what its readouts do not say: a planned file
// the tool could not write, its control file refused, and the web seeds giving up the
// torrent's padding files.
namespace quarvel {

// Whether a line of a download run's output is the tool giving up a web seed's address of one
// of the torrent's padding files (paddingPaths as in TorrentFacts): most web seeds hold only
// the real files, and the tool, which knows nothing of padding, asks for it as for any file.
bool WebSeedLacksPadding(std::u16string_view line, const std::vector<std::u16string>& paddingPaths);

// The planned file or folder that a line of a download run's output says the tool could not
// create, open or write ("errorCode=15 Failed to open the file DIR/NAME/a.txt, cause: …"),
// '/'-joined below the output folder in the plan's words; empty when the line names none.
std::u16string FileTheToolCouldNotWrite(std::u16string_view line, const FilePlan& plan);

inline constexpr char16_t kPaddingGapText[] =
    u"This torrent's web seeds do not have its padding files (the zeros its maker put between "
    u"the files), and the download tool must fetch those too, so it cannot finish the download "
    u"from the web seeds alone. It goes on with the peers it finds, if any.";

class ToolLines {
  public:
    // A run with readouts starts: nothing of the last run's output is kept.
    void Restart();
    // Takes the text a drain gave. True when the web seeds have given up the padding for the
    // first time in this torrent's life (facts.paddingGapTold is set then): the tool would wait
    // on them for ever, which the user is told once.
    bool Read(std::u16string_view text, TorrentFacts& facts);
    // The planned file the run's tool said it could not write, or empty.
    const std::u16string& Unwritable() const { return unwritable_; }
    // The run's tool refused the control file beside the download (its loader's exception).
    bool ControlFileRefused() const { return controlFileRefused_; }

  private:
    std::u16string lineSoFar_;  // the output since its last line break
    std::u16string unwritable_;
    bool controlFileRefused_ = false;
};

}  // namespace quarvel
