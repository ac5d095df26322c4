#pragma once

#include <cstdint>
#include <string>

#include "port/Process.h"
#include "tool/ToolContract.h"  // RunMode

namespace quarvel {

// The current torrent and its run. Every field starts at zero, false or empty; the window's
// creation sets the first values.
struct JobState {
    std::u16string AppFolder;  // ends with a path delimiter
    bool TickBusy = false;
    int32_t RunMode = rmIdle;   // kind of the run last started
    int32_t ChunkSize = 0;      // bytes taken from the pipe by one read
    uint32_t ToolExitCode = 0;  // kStillActive while the tool runs
    std::u16string TorrentPath;
    std::u16string TorrentName;
    std::u16string OutputFolder;
    // The listing run's text as it comes; once read, it is not kept (a large torrent's is tens
    // of megabytes), and ListedLength says how long it was.
    std::u16string ListingText;
    std::size_t ListedLength = 0;
    std::u16string RunId;  // the download run's id, new for each run; its readouts carry it
    std::uintptr_t RunLock = 0;  // held by a download run until its tool has ended
    int MetadataWaitSeconds = 0;  // a fetch that gets no data for this long ends
    ProcessHandle ToolProcess = 0;
    int PipeRead = 0;   // -1: none
    int PipeWrite = 0;  // -1: none
};

}  // namespace quarvel
