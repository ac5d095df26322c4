#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/JobState.h"
#include "app/WindowModel.h"
#include "output/ListingReader.h"
#include "platform/Desktop.h"
#include "platform/System.h"
#include "tool/OutputPump.h"

namespace quarvel {

// The maker's web address, shown by Label13 and opened by a click on it.
inline constexpr char16_t kMakerAddress[] = u"https://quarvel.org";

inline constexpr char16_t kDownloadCaption[] = u"Download";
inline constexpr char16_t kPauseCaption[] = u"Pause";

// A download run that gets no data for this long is shown as waiting. Long enough that a slow
// source between two readouts is not called stalled; short enough to tell the user soon.
inline constexpr int kStallMs = 10000;
// A download run that has had no connection and no data for kRestartStalledMs is started again,
// and again every kRestartStalledMs while that lasts. The tool gives a source up for good after
// a few failed tries in a row (it retries a refused connection at once, with no wait between),
// and stops announcing once every tracker has failed, so a web seed or tracker that comes back
// would otherwise never be used again in that run; a new run tries them all afresh, goes on from
// the control file, and announces again. Under a minute from a source's return to its use; no
// more than one announce per tracker in that time.
inline constexpr int kRestartStalledMs = 30000;
// A magnet link's fetch ends when no data has come for this long: time for the tool to ask the
// link's trackers and (where it is on) the DHT, whose first lookups take tens of seconds, and for
// a peer that answers late; a user waits no longer than that for a link no one shares.
inline constexpr int kMetadataWaitSeconds = 120;
inline constexpr char16_t kNoPeerText[] =
    u"No peer had the torrent's metadata. The link may be shared by no one at the moment; try "
    u"again later.";

// The title changes at most this often, so a taskbar or window switcher does not flicker.
inline constexpr int kDisplayIntervalMs = 1000;

// The main window's controls, in creation order, made from the form definition.
WindowModel MakeMainWindow();

// The main window: its controls, the job state, the handlers and the operations behind them.
class TOpenForm {
  public:
    TOpenForm(Desktop& desktop, System& system);
    ~TOpenForm();
    TOpenForm(const TOpenForm&) = delete;
    TOpenForm& operator=(const TOpenForm&) = delete;

    WindowModel Model;
    JobState Job;

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void FileButtonClick();
    void FolderButtonClick();
    void DownloadButtonClick();
    void Label13Click();
    void TimerTimer();

    // A torrent given from outside the window: the program's arguments (one file at most), or
    // a file dropped onto the window (refused, with false, while a run is in progress).
    void OpenArguments(const std::vector<std::u16string>& arguments);
    bool DropFile(const std::u16string& path);
    // A magnet link from outside: checked (a link refused says why, and nothing is started),
    // its torrent fetched from peers, saved as a file in the user's download folder, and that
    // file opened as if chosen with Browse.
    void OpenMagnet(const std::u16string& link);
    // Text pasted into or dropped onto the window. A magnet link is opened; false when the text
    // is not one, or a run is in progress, and nothing was done.
    bool TakeText(const std::u16string& text);

    // Operations.
    // Opens a torrent as if it had been chosen with Browse.
    void OpenTorrent(const std::u16string& path);
    void ResetJob();
    void ReleaseRun();
    void SetControlsEnabled(bool enabled);
    bool ToolPresent();
    // keepStatus: the run goes on where the last one left off (a stalled run started again), so
    // the status fields and the bar stay as they are until the tool reports.
    bool StartTool(int32_t mode, bool keepStatus = false);
    std::u16string DrainOutput();
    void ShowListing();
    void ShowProgress(const std::u16string& text);
    void ShowMetadataProgress(const std::u16string& text);
    // Brings the window's title and taskbar progress in line with the job, at most once a
    // second (kDisplayIntervalMs); a change that must wait is shown when the second is up.
    void RefreshDisplay();

    // The controls the logic names.
    Control& Label13;
    Control& FileEdit;
    Control& FileButton;
    Control& Label1;
    Control& Label2;
    Control& Label3;
    Control& Label4;
    Control& Label5;
    Control& Label6;
    Control& Label7;
    Control& Label8;
    Control& Label9;
    Control& Edit1;
    Control& Edit2;
    Control& Edit3;
    Control& Edit4;
    Control& Edit5;
    Control& Edit6;
    Control& Edit7;
    Control& Edit8;
    Control& Edit9;
    Control& Memo1;
    Control& Memo2;
    Control& FolderEdit;
    Control& FolderButton;
    Control& ProgressBar;
    Control& DownloadButton;
    Control& Edit10;
    Control& Edit12;
    Control& Edit14;
    Control& OpenDialog;
    Control& Timer;

  private:
    // What the window showed before a magnet link was opened, put back when the link comes to
    // nothing (cancelled, no peer, a failure).
    struct Shown {
        std::vector<Control> controls;
        std::u16string torrentPath, torrentName, outputFolder, listingText;
        JobPhase phase = JobPhase::NoTorrent;
    };
    Shown CurrentShown() const;
    void RestoreShown();
    // The magnet link's part of the job, and what the window showed before it.
    void ForgetMagnet();
    // Empties #N, Size, Speed and the bar.
    void ClearStatus();
    // The captions of Label1..Label9: the keys the listing is read by.
    std::array<std::u16string, kDetailFieldCount> DetailKeys() const;
    // Ends a magnet link's fetch that came to nothing: the window as before, then the message.
    void AbandonMagnet(MessageIcon icon, const std::u16string& text);
    void EndMetadataRun(bool cancelled);
    // The listing of the fetched torrent: checked against the link, saved, then shown.
    void SaveFetchedTorrent();
    void DropMetadataFolder();

    void SetTimerEnabled(bool enabled);
    void HandOver(const std::u16string& text);
    // cancelled: the user ended a magnet link's fetch.
    void EndRun(bool cancelled = false);
    void ShowCannotOpen(const std::u16string& name);
    // Whether a download run is to check what is on disk before it fetches anything: content
    // is there without a control file the tool can resume from (one it cannot use is removed).
    bool ResumeNeedsCheck();
    // A listing failed: the job holds no torrent to download.
    void ForgetTorrent();
    // The status of a run whose content is complete.
    void ShowComplete();
    // The name of the lock a download run holds, so that no two runs of any window write the
    // same torrent into the same folder at once.
    std::u16string RunLockName() const;
    void ReleaseRunLock();
    void SetPhase(JobPhase phase);
    // Called every tick of a download run: a run that has got no data for kStallMs is stalled.
    void CheckStall();
    bool WatchExit(ProcessHandle process, std::function<void()> onExit);
    void WatchStoppingTool(ProcessHandle process);
    void ForgetExitWatch();
    bool Paused() const;
    // A tick now, for a run that is still in progress.
    void TickNow();
    // The callback, made to do nothing once the window is gone or the run it was made for has
    // been replaced: what the event loop calls later goes through this.
    std::function<void()> ForThisRun(std::function<void()> callback);

    Desktop& desktop_;
    System& system_;
    OutputPump pump_;
    // Counts the runs; callbacks hold it weakly (see ForThisRun).
    std::shared_ptr<uint64_t> runSerial_ = std::make_shared<uint64_t>(0);
    int exitWatchFd_ = -1;  // the tool's exit descriptor while watched
    // Whether the next drain of a download run starts a line of the tool's output.
    bool progressStartsLine_ = true;

    using Clock = std::chrono::steady_clock;
    JobPhase phase_ = JobPhase::NoTorrent;
    Clock::time_point lastData_{};       // when the size last moved in this run
    Clock::time_point lastStart_{};      // when the last download run started
    int lastConnections_ = -1;          // the last readout's connection count; -1: none yet
    Clock::time_point displayShownAt_{};  // when the title last changed
    bool displayPending_ = false;         // a later refresh is posted
    std::optional<Shown> shownBefore_;    // while a magnet link is open
    std::u16string speedShown_;           // a fetch's last speed readout
    // What the tool saves in Job.MetadataFolder, kept until the folder is gone.
    std::u16string metadataFile_;
};

}  // namespace quarvel
