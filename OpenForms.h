#pragma once

// The main window, TOpenForm: the form definition, the job, and the handlers that turn what the
// user does into calls on the units below, then show what they return.
//
//   TOpenForm (OpenForms)          the controls, the job state, the handlers; the table of
//                                  controls is OpenFormsDefinition.cpp
//     tool/ToolRun                 one run of the tool: pipe, process, output (OutputPump),
//                                  exit watch, stop with the state saved; callbacks of old runs
//                                  made harmless
//     tool/ToolContract            the arguments of each kind of run
//     tool/RunChecks               before a download: the resume check (ControlFile), the
//                                  run-lock name
//     tool/FailureText             the sentence for the tool's exit code
//     tool/MagnetLink              a link checked before use
//     app/MagnetFetch              a link's fetch: what the window showed before, the private
//                                  folder, the verdict on what arrived, saving it under a free name
//     app/StatusFields             #N, Size, Speed and the bar, written from readouts
//     app/RunWatch                 phase, stall, restart and the title's pace, as functions of the
//                                  clock; app/JobDisplay turns the phase into title and taskbar
//     app/Paths                    the path rules that differ between the systems
//     output/ListingReader         the tool's listing read into the details (its parts:
//                                  ListingLines, ListingBlock)
//     output/ProgressReader        a run's readouts read into the status
//     torrent/Metainfo             the torrent's own bytes (torrent/Bencode): its true hash,
//                                  version, piece length and files
//     app/TorrentCheck             the listing and the bytes put together: what is shown, what
//                                  is refused and why
//   The window model (app/WindowModel) is what the front ends draw; Desktop and System
//   (platform/) are what the core asks of the GUI and of the operating system.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/JobState.h"
#include "app/MagnetFetch.h"
#include "app/RunWatch.h"
#include "app/StatusFields.h"
#include "app/TorrentCheck.h"
#include "app/WindowModel.h"
#include "output/ListingReader.h"
#include "platform/Desktop.h"
#include "platform/System.h"
#include "tool/ToolRun.h"

namespace quarvel {

// The maker's web address, shown by Label13 and opened by a click on it: the project's home,
// stated once in CMakeLists.txt, as the packages' metadata states it.
inline constexpr char16_t kMakerAddress[] = u"" QUARVEL_HOMEPAGE;

inline constexpr char16_t kDownloadCaption[] = u"Download";
inline constexpr char16_t kPauseCaption[] = u"Pause";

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
    // The content's name below the output folder from the file plan's top ("NAME", or the
    // renamed file), joined with the system's delimiter.
    std::u16string ContentName(const std::vector<std::u16string>& top) const;
    // The captions of Label1..Label9: the keys the listing is read by.
    std::array<std::u16string, kDetailFieldCount> DetailKeys() const;
    void SetTimerEnabled(bool enabled);
    void HandOver(const std::u16string& text);
    // cancelled: the user ended a magnet link's fetch.
    void EndRun(bool cancelled = false);
    void EndDownloadRun(bool stoppedByUser);
    // The torrent's padding in the output folder kept out of sight: its folders made and hidden
    // before a run (makeFolders), padding files among the user's hidden once the tool made them.
    void KeepPaddingOutOfSight(bool makeFolders);
    // Tells a user looking elsewhere that the download is complete, once for each Download.
    void TellComplete();
    // Whether every file of the torrent is in the output folder whole, as the tool says when it
    // ends or starts to seed; when not, the end is told as a failure naming the file.
    bool ContentIsWhole();
    // Reads a download run's output line by line for what the readouts do not say: the web
    // seeds giving up the padding files, told once per torrent since the tool would wait on
    // them for ever, and a planned file the tool could not write.
    void WatchToolLines(const std::u16string& text);
    void ShowCannotOpen(const std::u16string& name);
    // A download begun earlier into the proposed folder shows how far it got.
    void ShowSavedProgress();
    // A listing failed: the job holds no torrent to download.
    void ForgetTorrent();
    void ReleaseRunLock();
    void SetPhase(JobPhase phase);
    bool Paused() const;
    // A tick now, for a run that is still in progress.
    void TickNow();

    // A magnet link's fetch.
    // Ends a fetch that came to nothing: the window as before, then the message.
    void AbandonMagnet(MessageIcon icon, const std::u16string& text);
    void EndMetadataRun(bool cancelled);
    // The listing of the fetched torrent: checked against the link, saved, then shown.
    void SaveFetchedTorrent();

    Desktop& desktop_;
    System& system_;
    ToolRun run_;
    RunWatch watch_;
    DisplayThrottle throttle_;
    MagnetFetch magnet_;
    StatusFields status_;
    bool completeTold_ = false;
    // The listed file's own bytes, read while the tool lists it; nothing when it could not be
    // read.
    std::optional<MetainfoRead> bytes_;
    // The torrent shown: what its bytes say beyond the listing.
    TorrentFacts facts_;
    // Whether the next drain of a run with readouts starts a line of the tool's output.
    bool progressStartsLine_ = true;
    // The download run's output since its last line break (see WatchToolLines).
    std::u16string lineSoFar_;
    std::u16string unwritable_;  // the planned file the run's tool could not write, if it said
};

}  // namespace quarvel
