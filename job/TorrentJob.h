#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/StatusFields.h"
#include "app/TorrentCheck.h"
#include "job/AsideWork.h"
#include "job/Completion.h"
#include "job/JobSeat.h"
#include "job/MagnetFetch.h"
#include "job/RunWatch.h"
#include "job/ToolLines.h"
#include "output/ListingReader.h"
#include "port/Desktop.h"
#include "port/System.h"
#include "tool/JobState.h"
#include "tool/ToolContract.h"
#include "tool/ToolRun.h"

namespace quarvel {

// One torrent from chosen to complete: opening it (a file, or a magnet link fetched from peers),
// listing it, downloading it, pausing, the poll timer's tick, the end of each run. Its fields
// (JobState) are the job state the window holds; what it shows goes to the window through its
// seat, and the window's controls are never read back for it.
class TorrentJob : public JobState {
  public:
    // keys: the captions the listing is read by (Label1..Label9's).
    TorrentJob(JobSeat& seat, EventLoop& loop, System& system,
               std::array<std::u16string, kDetailFieldCount> keys);
    ~TorrentJob();
    TorrentJob(const TorrentJob&) = delete;
    TorrentJob& operator=(const TorrentJob&) = delete;

    // What the run's watch and the title's pace read the time from; tests set a clock of their
    // own, so that stalls and restarts need no waiting.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The window's creation and destruction.
    void Create();
    void Destroy();

    // What the user does.
    // A torrent file chosen (Browse), or given from outside as if chosen.
    void OpenTorrent(const std::u16string& path);
    // The program's arguments: one torrent file or magnet link at most.
    void OpenArguments(const std::vector<std::u16string>& arguments);
    // A file dropped onto the window: false when it is not taken (a run is in progress, or it
    // is no file); a file that is no torrent is refused with the reason, the torrent shown kept.
    bool DropFile(const std::u16string& path);
    // A magnet link: checked (a link refused says why, and nothing is started), its torrent
    // fetched from peers, saved in the user's download folder, and that file opened.
    void OpenMagnet(const std::u16string& link);
    // Text pasted or dropped: a magnet link is opened; false when it is not one, or a run is in
    // progress, and nothing was done.
    bool TakeText(const std::u16string& text);
    // Whether a torrent given from outside would be taken now: not while a run has the controls
    // locked, as Browse is not.
    bool TakesTorrent() const { return !locked_; }
    // The Download button: Download, or Pause while a run can be paused (a fetch is cancelled).
    void PressDownload();
    // One tick of the poll timer.
    void Tick();

    // Operations.
    void ResetJob();
    void ReleaseRun();
    bool ToolPresent();
    // keepStatus: the run goes on where the last one left off (a stalled run started again), so
    // the status stays as it is until the tool reports.
    bool StartTool(int32_t mode, bool keepStatus = false);
    std::u16string DrainOutput();
    void ShowListing();
    void ShowProgress(const std::u16string& text);
    void ShowMetadataProgress(const std::u16string& text);
    // Brings the title and taskbar in line with the job, at most once a second
    // (kDisplayIntervalMs); a change that must wait is shown when the second is up.
    void RefreshDisplay();

    // What the job shows now.
    const ProgressView& Status() const { return status_.Now(); }
    JobPhase Phase() const { return watch_.phase; }
    const TorrentDetails& Details() const { return shown_.details; }

  private:
    // A listing as read aside: the reader's result, the check of it against the file's bytes,
    // and how far a download begun earlier into the proposed folder got.
    struct ListingRead {
        ListingResult result;
        CheckedListing checked;
        std::optional<ProgressUpdate> saved;
    };
    // Reads a listing aside: what ShowListing's work runs, touching nothing of the job's (a
    // function of its own, never inlined, so that the instruction benchmark counts it by name).
    // The listing's text, handed to its reading (ListingText is left empty).
    std::u16string TakeListingText();
    [[gnu::noinline]] static ListingRead ReadListed(
        System& system, const std::array<std::u16string, kDetailFieldCount>& keys,
        const std::u16string& path, const std::u16string& name, const NameFold* fold,
        std::u16string text, std::optional<MetainfoRead> bytes);
    // Shows a listing read aside.
    void ShowRead(ListingRead read);

    // What the job has shown, as it told the seat.
    struct Shown {
        std::u16string source;
        bool sourceIsFile = false;
        TorrentDetails details;
        JobDisplay display;
    };

    const std::u16string& ShownName() const { return shown_.details.fields[kName]; }
    // The content's name below the output folder from the file plan's top ("NAME", or the
    // renamed file), joined with the system's delimiter.
    std::u16string ContentName(const std::vector<std::u16string>& top) const;
    void ShowSource(const std::u16string& text, bool file);
    void ShowDetails(TorrentDetails details);
    void ShowFolder(const std::u16string& folder);
    void ShowStatus();
    void ShowUpdate(const ProgressUpdate& update);
    // Empties a status that is of a download into another folder than the one now chosen.
    void ForgetStatus();
    void Lock(bool locked);
    void ShowPause(bool pause);
    void SetTicking(bool on);
    void SetPhase(JobPhase phase);
    bool Paused() const;
    // Tells the user after this tick, so that the run goes on being read while the box is up.
    void TellSoon(MessageIcon icon, std::u16string text);
    // What the tool wrote since the last drain: a listing's onto ListingText, the rest into
    // text for HandOver. Whether there was any.
    bool TakeOutput(std::u16string& text);
    void HandOver(const std::u16string& text);
    // A tick now, for a run that is still in progress.
    void TickNow();
    // cancelled: the user ended a magnet link's fetch.
    void EndRun(bool cancelled = false);
    void EndDownloadRun(bool stoppedByUser);
    // A listing run has ended and the file's own bytes are read: its end is told, or the
    // listing read.
    void EndListingRun();
    // What a run's end left to read aside is read: the controls are given back.
    void EndAside();
    // Whether the download is complete, as the tool says when it ends (controlFile: where its
    // control file would stand) or starts to seed, checked aside; when not, the end is told as
    // a failure saying why (see Completion::Fault). Then then(whole), unless another run or
    // torrent came first.
    void CheckWhole(const std::u16string& controlFile, std::function<void(bool)> then);
    // Where the tool keeps its control file for this torrent.
    std::u16string ControlFile() const;
    // The control file the tool refused, renamed out of its way; the sentence that says so.
    std::u16string SetControlFileAside();
    // Where each planned file of the user's is written (the tool writes no padding).
    std::vector<std::u16string> ContentFiles() const;
    // Tells a user looking elsewhere that the download is complete, once for each Download.
    void TellComplete();
    void TellFailed(const std::u16string& sentence);
    // Offers what of the download is in the output folder to be shown there, once it is.
    void ShowContentOnDisk();
    // The files planned for the folder they go into: where its file system tells names apart
    // otherwise than the one the plan was made for (a FAT stick chosen for a torrent listed
    // beside it on ext4), the plan is made again, and the Files list with it.
    void PlanFor(const std::u16string& folder);
    // After a run that failed: Size (and the bar) as the saved control file says.
    void ShowSizeOnDisk();
    // A listing failed: the job holds no torrent to download.
    void ForgetTorrent();
    void ReleaseRunLock();
    ToolSetup Setup();
    // Starts the tool with these arguments, for a run StartTool has prepared.
    bool LaunchTool(int32_t mode, const std::vector<std::u16string>& arguments);


    // A magnet link's fetch.
    ShownBefore TakeShown();
    void PutBack(ShownBefore before);
    // Ends a fetch that came to nothing: the window as before, then the message.
    void AbandonMagnet(MessageIcon icon, const std::u16string& text);
    void EndMetadataRun(bool cancelled);
    // The listing of the fetched torrent: checked against the link, saved, then shown.
    void SaveFetchedTorrent();

    JobSeat& seat_;
    EventLoop& loop_;
    System& system_;
    const std::array<std::u16string, kDetailFieldCount> keys_;
    ToolRun run_;
    RunWatch watch_;
    DisplayThrottle throttle_;
    MagnetFetch magnet_;
    StatusFields status_;
    std::u16string statusFolder_;  // the folder of the download the status is of
    Completion completion_;
    ToolLines toolLines_;
    Shown shown_;
    bool locked_ = false;      // the inputs are locked while a run lasts
    bool pauseShown_ = false;  // the Download button reads "Pause"
    bool ticking_ = false;     // the poll timer runs
    // The listed file's own bytes, read while the tool lists it; nothing when it could not be
    // read.
    std::optional<MetainfoRead> bytes_;
    // The torrent shown: what its bytes say beyond the listing.
    TorrentFacts facts_;
    const NameFold* planFold_ = nullptr;  // the fold facts_.plan was made with
    // Whether the next drain of a run with readouts starts a line of the tool's output.
    bool progressStartsLine_ = true;
    bool bytesRead_ = false;      // bytes_ holds what reading the listed file gave
    bool listingEnded_ = false;   // the listing run has ended
    bool awaitingAside_ = false;  // a run being started or ended is read aside; ticks wait
    bool seeded_ = false;         // the tool said in this run that it seeds the whole content
    // Last, so that they are waited for before anything else goes: the file's bytes read while
    // it is listed; a listing read and checked, or a download's content checked.
    AsideWork reading_{loop_};
    AsideWork checking_{loop_};
};

}  // namespace quarvel
