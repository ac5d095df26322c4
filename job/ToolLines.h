#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/FilePlan.h"

// A download run's output read line by line for what its readouts do not say: a planned file
// the tool could not write, and its control file refused or not written.
namespace quarvel {

// The planned file or folder that a line of a download run's output says the tool could not
// create, open or write ("errorCode=15 Failed to open the file DIR/NAME/a.txt, cause: …"),
// '/'-joined below the output folder in the plan's words; empty when the line names none.
std::u16string FileTheToolCouldNotWrite(std::u16string_view line, const FilePlan& plan);

class ToolLines {
  public:
    // A run with readouts starts: nothing of the last run's output is kept.
    void Restart();
    // Takes the text a drain gave; plan: where the torrent's files are written.
    void Read(std::u16string_view text, const FilePlan& plan);
    // The planned file the run's tool said it could not write, or empty.
    const std::u16string& Unwritable() const { return unwritable_; }
    // The run's tool refused the control file beside the download (its loader's exception), or
    // could not write it (so it cannot resume from what it wrote).
    bool ControlFileRefused() const { return controlFileRefused_; }
    bool ControlFileUnwritten() const { return controlFileUnwritten_; }

  private:
    std::u16string lineSoFar_;  // the output since its last line break
    std::u16string unwritable_;
    bool controlFileRefused_ = false;
    bool controlFileUnwritten_ = false;
};

}  // namespace quarvel
