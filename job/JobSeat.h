#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/JobDisplay.h"
#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "port/Desktop.h"

// What the job asks of the window it sits in: one method for each thing the window shows, and
// the one thing it reads back, the folder the user typed. The window writes its controls and
// never answers for the job's state; tests put a recording seat in its place.
namespace quarvel {

// A torrent's details as shown: Edit1..Edit9, the announce list (Memo1) and the file list
// (Memo2), each list with its caret at the start or where its last line left it.
struct TorrentDetails {
    std::array<std::u16string, kDetailFieldCount> fields;
    TextLines announceLines;
    TextLines fileLines;
    bool announceCaretAtStart = false;
    bool filesCaretAtStart = false;
};

class JobSeat {
  public:
    virtual ~JobSeat() = default;

    // What the job is about, in the file field: a torrent file (file: the next file dialog opens
    // in its folder) or a magnet link. When a torrent or link is opened, when a fetched torrent
    // is saved, and when a link that came to nothing gives back what was shown before it.
    virtual void ShowSource(const std::u16string& text, bool file) = 0;
    // The details of the torrent: once its listing has been read, and when a link gives back
    // what was shown before it.
    virtual void ShowDetails(const TorrentDetails& details) = 0;
    // Empties the details, when the job is reset.
    virtual void ClearDetails() = 0;
    // The Output Folder field: the folder proposed for a listed torrent, the user's text trimmed
    // when Download is pressed, emptied with the job.
    virtual void ShowFolder(const std::u16string& folder) = 0;
    // What the Output Folder field holds now, as the user left it: read when Download is pressed
    // and when a link is opened (to be given back if it comes to nothing).
    virtual std::u16string TypedFolder() = 0;
    // #N, Size, Speed and the bar, whenever a readout, a reset, a pause or a run's end changes
    // one of them. The bar is drawn at once, so it moves even while the window is busy.
    virtual void ShowStatus(const ProgressView& status) = 0;
    // The window's title and taskbar progress, at most once a second (the job keeps the pace).
    virtual void ShowDisplay(const JobDisplay& display) = 0;
    // The busy cursor, while a chosen torrent is read and nothing can be done but wait; at once.
    virtual void ShowBusy(bool busy) = 0;
    // A modal box with one OK button; the job goes on once it is closed.
    virtual void TellBox(MessageIcon icon, const std::u16string& text) = 0;
    // The end of a download that the user did not cause (complete, or failed), once each, for
    // a window that is not in front to draw attention to it.
    virtual void Notify(const RunNotice& notice) = 0;
    // What of the download is on disk (its file, or the torrent's folder), which the Files list
    // offers to show in its folder: when a torrent shows a download begun earlier, when a run
    // starts, finds data or ends, and when it is complete; empty while nothing is there.
    virtual void ShowContent(const std::u16string& path) = 0;
    // Locks the inputs and the details while a run lasts, and unlocks them when it ends or
    // cannot start; unlocking also gives the Download button its caption "Download".
    virtual void LockControls(bool locked) = 0;
    // Whether the Download button can be pressed: not while a chosen torrent is read (pressed
    // before the details it could only fail); unlocking the controls allows it again.
    virtual void AllowDownload(bool allowed) = 0;
    // The Download button's caption: "Pause" (pause) while a download or a fetch runs that
    // the user can stop, "Download" once the user has.
    virtual void ShowPauseCaption(bool pause) = 0;
    // The poll timer, on while a run lasts: the window calls the job's Tick every interval.
    virtual void RunTimer(bool on) = 0;
};

}  // namespace quarvel
