#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel {

// The tool's exit code for a full disk, whatever it could not write there.
constexpr uint32_t kToolDiskFull = 9;

// What the user reads when a download run ends with a non-zero exit code that the program did
// not cause: a fixed sentence chosen by the tool's documented exit codes, saying what happened
// and what to do. Nothing read from the tool's output goes into it (that text can hold a
// torrent's own words).
// file: for the codes of a file that could not be created, opened or written (15 to 18), the
// planned file or folder the tool named, in the plan's own words; empty where none is known.
std::u16string DownloadFailureText(uint32_t exitCode, std::u16string_view file = {});

// Why the output folder a download was to go into cannot be made: the folder, and the system's
// reason in its own words; or that none was given.
std::u16string FolderFailureText(std::u16string_view folder, std::u16string_view reason);

// The tool refused its control file (control) beside the download: set aside as aside (empty
// when it could not be), so that the next run checks what is on disk instead.
std::u16string ControlFileRefusedText(std::u16string_view control, std::u16string_view aside);

// The tool could not write its control file (control, in the output folder): it stopped, since
// it could not keep a record to resume from.
std::u16string ControlFileUnwrittenText(std::u16string_view control);

}  // namespace quarvel
