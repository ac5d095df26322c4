#include "job/TorrentJob.h"

#include <utility>

#include "job/SavedProgress.h"
#include "output/Paths.h"
#include "output/Text.h"
#include "tool/FailureText.h"
#include "tool/MagnetLink.h"
#include "tool/RunChecks.h"
#include "tool/ToolContract.h"

namespace quarvel {

namespace {

// Where each planned file of the user's is written below folder (the tool writes no padding).
std::vector<std::u16string> ContentFilesOf(const FilePlan& plan, const std::u16string& folder) {
    std::vector<std::u16string> files;
    files.reserve(plan.files.size());
    for (const PlannedFile& file : plan.files)
        if (!file.padding) files.push_back(PathBelow(folder, file.path));
    return files;
}

// The content's name below the output folder from the file plan's top ("NAME", or the renamed
// file), joined with the system's delimiter; without the torrent's bytes the tool's word stands:
// the content is named as the torrent.
std::u16string ContentNameOf(const std::vector<std::u16string>& top, const std::u16string& name) {
    if (top.empty()) return name;
    std::u16string joined;
    for (const std::u16string& c : top) joined = joined.empty() ? c : JoinPath(joined, c);
    return joined;
}

}  // namespace

TorrentJob::TorrentJob(JobSeat& seat, EventLoop& loop, System& system,
                       std::array<std::u16string, kDetailFieldCount> keys)
    : seat_(seat),
      loop_(loop),
      system_(system),
      keys_(std::move(keys)),
      run_(system, loop, *this) {}

TorrentJob::~TorrentJob() {
    // A window that was never shown, or whose front end did not report the close, still
    // releases its tool.
    if (PipeRead != 0 || PipeWrite != 0) ReleaseRun();
    magnet_.DropFolder(system_);
}

// ---- Start-up and job state ----

void TorrentJob::Create() {
    ChunkSize = 10240;
    AppFolder = system_.ExecutableFolder();
    PipeRead = -1;
    PipeWrite = -1;
    MetadataWaitSeconds = kMetadataWaitSeconds;
    ResetJob();
}

void TorrentJob::Destroy() {
    ReleaseRun();
    // A download whose start was still being made ready aside has a stand-in that no tool will
    // watch.
    checking_.Wait();
    system_.DropStopWatch();
    magnet_.DropFolder(system_);
}

void TorrentJob::ResetJob() {
    ListingText.clear();
    ListedLength = 0;
    shown_.details = {};
    seat_.ClearDetails();
    ShowFolder(u"");
    OutputFolder.clear();
    status_.Clear();
    statusFolder_.clear();
    ShowStatus();
    TorrentPath.clear();
    TorrentName.clear();
    bytes_.reset();
    facts_ = {};
    // What is being read aside is of the torrent gone.
    reading_.Drop();
    checking_.Drop();
    bytesRead_ = listingEnded_ = awaitingAside_ = seeded_ = false;
    seat_.ShowContent(u"");
    magnet_.Forget();
    SetPhase(JobPhase::NoTorrent);
    TickBusy = false;
    SetTicking(false);
    RunMode = rmIdle;
    ReleaseRun();
    magnet_.DropFolder(system_);
}

void TorrentJob::ReleaseRun() {
    run_.Release();
    ReleaseRunLock();
}

void TorrentJob::ReleaseRunLock() {
    system_.ReleaseNamedLock(RunLock);
    RunLock = 0;
}

// ---- What is shown ----

void TorrentJob::ShowSource(const std::u16string& text, bool file) {
    shown_.source = text;
    shown_.sourceIsFile = file;
    seat_.ShowSource(text, file);
}

void TorrentJob::ShowDetails(TorrentDetails details) {
    shown_.details = std::move(details);
    seat_.ShowDetails(shown_.details);
}

void TorrentJob::ShowFolder(const std::u16string& folder) {
    seat_.ShowFolder(folder);
}

void TorrentJob::ShowStatus() {
    seat_.ShowStatus(status_.Now());
}

void TorrentJob::ForgetStatus() {
    statusFolder_.clear();
    if (status_.Now().size.empty() && status_.Now().bar == 0) return;
    status_.Clear();
    ShowStatus();
    // What the title said of that download goes with it.
    if (watch_.phase != JobPhase::NoTorrent) SetPhase(JobPhase::Shown);
}

void TorrentJob::ShowUpdate(const ProgressUpdate& update) {
    if (status_.Show(update)) ShowStatus();
}

void TorrentJob::Lock(bool locked) {
    locked_ = locked;
    // Unlocking gives the button its caption "Download".
    if (!locked) pauseShown_ = false;
    seat_.LockControls(locked);
}

void TorrentJob::ShowPause(bool pause) {
    pauseShown_ = pause;
    seat_.ShowPauseCaption(pause);
}

void TorrentJob::SetTicking(bool on) {
    if (!on && !ticking_) return;
    ticking_ = on;
    seat_.RunTimer(on);
}

void TorrentJob::SetPhase(JobPhase phase) {
    watch_.phase = phase;
    // The cursor follows at once; the title keeps its pace.
    seat_.ShowBusy(phase == JobPhase::Reading);
    RefreshDisplay();
}

void TorrentJob::RefreshDisplay() {
    JobView view;
    view.phase = watch_.phase;
    view.name = watch_.phase == JobPhase::FetchingMetadata ? magnet_.title
                : watch_.phase == JobPhase::Reading        ? TorrentName
                                                           : ShownName();
    view.percent = status_.Now().bar;
    // A web seed that stopped answering is no lack of peers: the torrent waits for its data.
    view.noPeers = watch_.lastConnections <= 0 && !facts_.webSeeds;
    JobDisplay display = DescribeJob(view);
    if (display == shown_.display) return;
    // Only the percentage keeps the pace: a new phase (or name) shows at once.
    view.percent = shown_.display.percent;
    const bool percentOnly = DescribeJob(view) == shown_.display;
    const DisplayThrottle::Decision decision =
        percentOnly ? throttle_.Offer(now()) : throttle_.ShowNow(now());
    if (decision.showNow) {
        shown_.display = std::move(display);
        seat_.ShowDisplay(shown_.display);
    } else if (decision.retryInMs > 0) {
        // Outlives a new run, not the job.
        loop_.Post(decision.retryInMs, run_.WhileAlive([this] {
            throttle_.Retrying();
            RefreshDisplay();
        }));
    }
}

void TorrentJob::TellSoon(MessageIcon icon, std::u16string text) {
    loop_.Post(
        0, run_.WhileAlive([this, icon, text = std::move(text)] { seat_.TellBox(icon, text); }));
}

// ---- What the user does ----

void TorrentJob::OpenArguments(const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return;
    if (arguments.size() > 1) {
        seat_.TellBox(MessageIcon::Information, u"Please open one torrent file at a time.");
        return;
    }
    if (LooksLikeMagnetLink(arguments[0])) {
        OpenMagnet(arguments[0]);
        return;
    }
    // A desktop may name a file by its URL; a terminal by a path relative to where it stands,
    // which is made absolute here, where the program first takes it (a file manager asked to
    // show it later knows no current folder).
    const std::u16string path = system_.AbsolutePath(PathOfFileUrl(arguments[0]));
    if (!system_.FileExists(path)) {
        seat_.TellBox(MessageIcon::Error, CannotOpen(FileNamePart(path)));
        return;
    }
    OpenTorrent(path);
}

bool TorrentJob::TakeText(const std::u16string& text) {
    if (!LooksLikeMagnetLink(text) || !TakesTorrent()) return false;
    OpenMagnet(text);
    return true;
}

bool TorrentJob::DropFile(const std::u16string& path) {
    if (!TakesTorrent()) return false;
    // A drop that cannot be used leaves the torrent shown as it was: what is not a file (a link
    // some desktops hand over as one) is not taken, and a file that is no torrent is refused
    // with the reason before anything is cleared.
    if (!system_.FileExists(path)) return false;
    // Only whether it is a torrent: not hashed here (it is listed and read again if taken).
    const std::optional<MetainfoRead> bytes =
        ReadTorrentFile(system_, path, InfoHashing::UnlessCanonical);
    if (!bytes) return false;
    if (std::u16string refusal = BytesRefusal(*bytes, FileNamePart(path)); !refusal.empty()) {
        seat_.TellBox(MessageIcon::Error, refusal);
        return true;
    }
    OpenTorrent(path);
    return true;
}

void TorrentJob::OpenTorrent(const std::u16string& path) {
    ResetJob();
    ShowSource(path, true);
    TorrentPath = path;
    TorrentName = FileNamePart(TorrentPath);
    if (!ToolPresent()) return;
    StartTool(rmListing);
}

void TorrentJob::PressDownload() {
    if (RunMode == rmMetadata && pauseShown_) {
        // The fetch is cancelled: nothing of it is worth keeping.
        ShowPause(false);
        EndRun(true);
        return;
    }
    if (pauseShown_) {
        // Pause: the next tick stops the tool.
        if (status_.ClearSpeed()) ShowStatus();
        ShowPause(false);
        // A complete download that is seeding is complete, not paused.
        SetPhase(watch_.phase == JobPhase::Seeding ? JobPhase::Complete : JobPhase::Paused);
        return;
    }

    // Nothing starts while what the last run left is still being read aside.
    if (awaitingAside_) return;
    OutputFolder = Trim(seat_.TypedFolder());
    ShowFolder(OutputFolder);
    // The status shown is that of a download into another folder: it says nothing of this one.
    if (FolderKey(OutputFolder) != FolderKey(statusFolder_)) ForgetStatus();
    if (TorrentPath.empty() || !system_.FileExists(TorrentPath)) {
        seat_.TellBox(MessageIcon::Information, u"Please input a torrent file.");
        return;
    }
    PlanFor(OutputFolder);
    // Files the torrent asks for that this system cannot hold are refused before anything is
    // written, the folder included.
    if (const std::u16string refusal =
            PlanRefusal(*facts_.plan, system_.CanonicalPath(OutputFolder), system_.LongestPath());
        !refusal.empty()) {
        seat_.TellBox(MessageIcon::Error, refusal);
        return;
    }
    if (!system_.DirectoryExists(OutputFolder)) {
        std::u16string why;
        system_.CreateDirectory(OutputFolder, &why);
        if (!system_.DirectoryExists(OutputFolder)) {
            seat_.TellBox(MessageIcon::Warning, FolderFailureText(OutputFolder, why));
            return;
        }
    }
    if (facts_.piecesTooLong) {
        seat_.TellBox(MessageIcon::Error, kLongPiecesText);
        return;
    }
    if (facts_.HashDiffers()) {
        if (!facts_.webSeeds) {
            seat_.TellBox(MessageIcon::Error, OtherHashRefusal(facts_));
            return;
        }
        if (!facts_.otherHashTold) {
            facts_.otherHashTold = true;
            seat_.TellBox(MessageIcon::Information, OtherHashWarning(facts_));
        }
    }
    if (!ToolPresent()) return;
    ShowPause(true);
    completion_.Restart();
    seat_.ShowContent(u"");  // of this folder only
    ShowContentOnDisk();
    StartTool(rmDownload);
}

// ---- Magnet links ----

void TorrentJob::OpenMagnet(const std::u16string& text) {
    const std::u16string link = Trim(text);
    const MagnetLink checked = CheckMagnetLink(link);
    MessageIcon icon;
    if (std::u16string refusal = MagnetFetch::Refusal(checked, icon); !refusal.empty()) {
        seat_.TellBox(icon, refusal);
        return;
    }
    if (!ToolPresent()) return;
    std::u16string saveFolder = system_.DownloadFolder();
    if (saveFolder.empty()) {
        seat_.TellBox(MessageIcon::Error, u"Cannot find or create your download folder.");
        return;
    }
    // Fetched and saved before: that torrent, and the download beside it, are the link's.
    if (const std::u16string saved =
            FindSavedTorrent(system_, saveFolder, checked.v1Hash, checked.name);
        !saved.empty()) {
        OpenTorrent(saved);
        return;
    }
    std::u16string privateFolder = system_.MakePrivateFolder();
    if (privateFolder.empty()) {
        seat_.TellBox(MessageIcon::Error, u"Cannot create a temporary folder.");
        return;
    }
    ShownBefore before = TakeShown();
    ResetJob();
    magnet_.before = std::move(before);
    magnet_.Open(link, checked, std::move(privateFolder), std::move(saveFolder));
    ShowSource(link, false);
    ShowPause(true);
    StartTool(rmMetadata);
}

ShownBefore TorrentJob::TakeShown() {
    ShownBefore shown;
    shown.source = shown_.source;
    shown.sourceIsFile = shown_.sourceIsFile;
    shown.details = std::move(shown_.details);  // the job is reset next
    shown.folder = seat_.TypedFolder();
    shown.status = status_.Now();
    shown.statusFolder = statusFolder_;
    shown.phase = watch_.phase;
    shown.torrentPath = TorrentPath;
    shown.torrentName = TorrentName;
    shown.outputFolder = OutputFolder;
    shown.facts = facts_;
    return shown;
}

void TorrentJob::PutBack(ShownBefore before) {
    ShowSource(before.source, before.sourceIsFile);
    ShowDetails(std::move(before.details));
    ShowFolder(before.folder);
    status_.Restore(std::move(before.status));
    statusFolder_ = std::move(before.statusFolder);
    ShowStatus();
    TorrentPath = std::move(before.torrentPath);
    TorrentName = std::move(before.torrentName);
    OutputFolder = std::move(before.outputFolder);
    facts_ = std::move(before.facts);
}

void TorrentJob::AbandonMagnet(MessageIcon icon, const std::u16string& text) {
    magnet_.DropFolder(system_);
    std::optional<ShownBefore> shown = std::move(magnet_.before);
    magnet_.Forget();
    RunMode = rmIdle;
    SetTicking(false);
    if (shown) {
        const JobPhase phase = shown->phase;
        PutBack(std::move(*shown));
        Lock(false);
        SetPhase(phase);
    }
    if (!text.empty()) seat_.TellBox(icon, text);
}

void TorrentJob::EndMetadataRun(bool cancelled) {
    if (cancelled) {
        AbandonMagnet(MessageIcon::Information, u"");
        return;
    }
    FetchEnd end = JudgeFetch(ToolExitCode, system_.FileExists(magnet_.file));
    if (!end.listSaved) {
        AbandonMagnet(end.icon, end.text);
        return;
    }
    // The fetched torrent is listed as a chosen file is, then checked and saved.
    TorrentPath = magnet_.file;
    TorrentName = magnet_.title;
    StartTool(rmListing);
}

void TorrentJob::SaveFetchedTorrent() {
    const ListingResult listing = ReadListing(ListingText, keys_, TorrentPath);
    std::u16string problem;
    const std::u16string saved = magnet_.Save(system_, listing, ToolExitCode, problem);
    if (saved.empty()) {
        AbandonMagnet(MessageIcon::Error, problem);
        return;
    }
    magnet_.DropFolder(system_);
    // From here on it is a chosen file: listed, shown, downloaded into a folder beside it.
    magnet_.Forget();
    status_.Clear();
    ShowStatus();
    ShowSource(saved, true);
    TorrentPath = saved;
    TorrentName = FileNamePart(saved);
    ShowListing();
}

// ---- The tool's runs ----

bool TorrentJob::ToolPresent() {
    if (system_.FileExists(AppFolder + kToolFileName)) return true;
    seat_.TellBox(MessageIcon::Error, u"Please reinstall.");
    return false;
}

ToolSetup TorrentJob::Setup() {
    ToolSetup setup{AppFolder + kToolFileName, {}, system_.ToolStateFolder()};
    if (const std::u16string config = AppFolder + kToolConfigName; system_.FileExists(config))
        setup.config = config;
    return setup;
}

bool TorrentJob::StartTool(int32_t mode, bool keepStatus) {
    Lock(true);
    RunMode = mode;
    // One tool at a time: whatever the last run holds is given back first, and a tool still
    // running (a paused one whose tick has not come) is stopped with its state saved.
    ReleaseRun();
    run_.Begin();
    // What the last run left to check is of no use to this one.
    checking_.Drop();
    seeded_ = false;
    if (mode != rmListing) {
        // A run with readouts: they carry its own id.
        progressStartsLine_ = true;
        toolLines_.Restart();
        RunId = NewRunId();
    }
    if (mode == rmMetadata) {
        watch_.lastConnections = -1;
        magnet_.speed.clear();
        SetPhase(JobPhase::FetchingMetadata);
    }
    if (mode == rmDownload) {
        // Each download run shows its own progress from the start; the tool's first readout
        // brings a resumed download's figures back.
        if (!keepStatus) {
            status_.Clear();
            ShowStatus();
        }
        statusFolder_ = OutputFolder;
        watch_.DownloadStarted(now(), keepStatus);
        RefreshDisplay();
        // Named from what the folder is, not how it is spelled: a link, "..", another case, a
        // short name or a bind mount is still the same folder, and the same files.
        const std::u16string& hash = shown_.details.fields[kInfoHash];
        RunLock = system_.AcquireNamedLock(
            RunLockName(hash.empty() ? TorrentPath : hash, system_.FolderIdentity(OutputFolder)));
        if (RunLock == 0) {
            Lock(false);
            SetPhase(JobPhase::Shown);
            seat_.TellBox(MessageIcon::Information,
                          u"This torrent is already being downloaded into this folder by another "
                          u"Quarvel window.");
            return false;
        }
    }
    if (mode == rmListing) {
        // Room for the listing at once (about three units of text for each byte of the
        // torrent; room never written costs no memory), not doubled towards it with a copy of
        // tens of megabytes held twice at each step.
        const int64_t bytes = system_.FileLength(TorrentPath);
        if (bytes > 0 && static_cast<uint64_t>(bytes) <= kMaxTorrentBytes)
            ListingText.reserve(static_cast<std::size_t>(bytes) * 4);
        return LaunchTool(mode, ListingArguments(Setup(), TorrentPath));
    }
    if (mode == rmMetadata)
        return LaunchTool(mode, MetadataArguments(Setup(), magnet_.link, magnet_.folder, RunId,
                                                  MetadataWaitSeconds));
    // What the tool is told of the content on disk (for a resumed download, when each of its
    // files was last written) is looked at aside, with the timer on as for the run.
    awaitingAside_ = true;
    SetTicking(true);
    struct OnDisk {
        bool verify = false;
        std::vector<std::u16string> renames;
        uint32_t stopWatch = 0;
    };
    checking_.Start(
        [&system = system_, folder = OutputFolder, plan = facts_.plan, torrent = facts_.controlFile,
         content = ContentName(facts_.plan->top), control = ContentName(facts_.plan->controlTop)] {
            OnDisk disk;
            disk.verify = ResumeNeedsCheck(system, folder, content, control, torrent,
                                           [&] { return ContentFilesOf(*plan, folder); });
            disk.renames = IndexOutArguments(*plan);
            // Where the system makes a stand-in process for the tool to watch, that is as slow as
            // starting the tool (under Wine some 20 ms, twice over with its guard): not on the
            // window's thread.
            disk.stopWatch = system.StopWatchProcessId();
            return disk;
        },
        [this](OnDisk disk) {
            awaitingAside_ = false;
            // Paused meanwhile: the run ends before it began.
            if (Paused()) {
                system_.DropStopWatch();
                EndRun();
                return;
            }
            LaunchTool(rmDownload,
                       DownloadArguments(Setup(), TorrentPath, OutputFolder, disk.stopWatch,
                                         disk.verify, RunId, disk.renames,
                                         facts_.plan->controlTop.empty()
                                             ? u""
                                             : ContentName(facts_.plan->controlTop) + u".aria2"));
        });
    return true;
}

bool TorrentJob::LaunchTool(int32_t mode, const std::vector<std::u16string>& arguments) {
    loop_.ProcessMessages();

    // The tool holds its progress readout back while its output is a pipe; a run with readouts
    // asks for it line by line so the status moves as the run does. When the pipe ends, a tick
    // comes at once instead of up to 100 ms later.
    if (!run_.Start(arguments, mode != rmListing, [this] { TickNow(); })) {
        if (magnet_.IsOpen()) {
            AbandonMagnet(MessageIcon::Error, u"Failed.");
            return false;
        }
        // A download's timer and lock were taken before its tool was started.
        SetTicking(false);
        ReleaseRunLock();
        Lock(false);
        if (mode == rmDownload) SetPhase(JobPhase::Failed);
        seat_.TellBox(MessageIcon::Error, u"Failed.");
        return false;
    }
    SetTicking(true);
    if (mode == rmListing && !magnet_.IsOpen()) {
        // Download waits for the details: pressed before them it could only fail.
        seat_.AllowDownload(false);
        SetPhase(JobPhase::Reading);
    }
    if (mode == rmListing) {
        // The pipe's bytes get the room the listing's text has: a byte gives at most one unit.
        run_.ExpectOutput(ListingText.capacity());
        // Read while the tool lists the same file, in the time the listing takes anyway.
        bytes_.reset();
        bytesRead_ = listingEnded_ = false;
        reading_.Start(
            [&system = system_, path = TorrentPath] {
                return ReadTorrentFile(system, path, InfoHashing::UnlessCanonical);
            },
            [this](std::optional<MetainfoRead> bytes) {
                bytes_ = std::move(bytes);
                bytesRead_ = true;
                if (listingEnded_) EndListingRun();
            });
    }
    return true;
}

std::u16string TorrentJob::DrainOutput() {
    return run_.Drain();
}

// ---- The poll timer ----

bool TorrentJob::Paused() const {
    return RunMode == rmDownload && !pauseShown_;
}

bool TorrentJob::TakeOutput(std::u16string& text) {
    if (RunMode == rmListing) {
        // Decoded straight onto the listing: its megabytes are held once, not also as the text
        // of each drain.
        const std::size_t had = ListingText.size();
        run_.DrainOnto(ListingText);
        return ListingText.size() != had;
    }
    text = DrainOutput();
    return !text.empty();
}

void TorrentJob::HandOver(const std::u16string& text) {
    if (RunMode == rmDownload) {
        ShowProgress(text);
    } else if (RunMode == rmMetadata) {
        ShowMetadataProgress(text);
    }
}

void TorrentJob::Tick() {
    // A run whose end is being read aside has nothing more to tick.
    if (RunMode == rmIdle || TickBusy || awaitingAside_) return;
    TickBusy = true;
    struct ClearBusy {
        bool& busy;
        ~ClearBusy() { busy = false; }
    };
    loop_.ProcessMessages();
    ClearBusy clear{TickBusy};

    std::u16string text;
    const bool took = !Paused() && TakeOutput(text);
    if (RunMode == rmDownload && !Paused()) {
        switch (watch_.OnTick(now())) {
            case RunWatch::Verdict::Stalled:
                SetPhase(JobPhase::Stalled);
                break;
            case RunWatch::Verdict::Restart:
                // Stopped with its state saved and started again, as Pause and Download would.
                StartTool(rmDownload, true);
                break;
            case RunWatch::Verdict::Nothing:
                break;
        }
    }
    if (took) {
        HandOver(text);
        // The pipe has ended and all of it is handed over: the end test comes on the next
        // turn of the loop, not a tick later.
        if (run_.OutputEnded() && ticking_) loop_.Post(0, run_.ForThisRun([this] { TickNow(); }));
        return;
    }
    if (ToolProcess == 0) return;

    if (run_.ReadExitCode() == kStillActive && !Paused()) {
        // The output has ended but the tool has not exited yet: tick again as soon as it has.
        if (run_.OutputEnded() && !run_.WatchingExit()) run_.WhenExited([this] { TickNow(); });
        return;
    }

    if (!Paused()) {
        // Output that reached the pipe after the drain above is read before the run ends.
        while (TakeOutput(text)) HandOver(text);
    }
    EndRun();
}

void TorrentJob::TickNow() {
    if (ticking_) Tick();
}

void TorrentJob::EndRun(bool cancelled) {
    // The tool is asked to stop; it saves its state and exits on its own, and is reaped (or
    // killed after the grace time) from the event loop, so the window goes on answering. The
    // run's lock is held until then: the tool may still be writing as it saves.
    run_.Stop([this] {
        ReleaseRunLock();
        // A link still open needs what its fetch saved; one given up is cleared away.
        if (!magnet_.IsOpen()) magnet_.DropFolder(system_);
    });

    const bool stoppedByUser = Paused();
    // What a listing, or a download the tool calls complete, leaves to be read is read aside;
    // until then the controls stay locked and the timer on, as while the tool ran.
    if (RunMode == rmListing) {
        awaitingAside_ = true;
        listingEnded_ = true;
        if (bytesRead_) EndListingRun();
        return;
    }
    if (RunMode == rmDownload && !stoppedByUser && ToolExitCode == 0) {
        awaitingAside_ = true;
    } else {
        Lock(false);
        SetTicking(false);
    }
    if (RunMode == rmMetadata) {
        EndMetadataRun(cancelled);
    } else if (RunMode == rmDownload) {
        EndDownloadRun(stoppedByUser);
    }
}

void TorrentJob::EndAside() {
    awaitingAside_ = false;
    Lock(false);
    SetTicking(false);
}

void TorrentJob::EndListingRun() {
    if (magnet_.IsOpen()) {
        EndAside();
        SaveFetchedTorrent();
        return;
    }
    if (ToolExitCode != 0) {
        EndAside();
        // The tool says only that it cannot; the bytes' own reading says why, where it can.
        const std::string reason = bytes_ && !bytes_->info ? bytes_->fault : std::string();
        bytes_.reset();
        ForgetTorrent();
        seat_.TellBox(MessageIcon::Error, CannotOpen(TorrentName, reason));
        return;
    }
    ShowListing();
}

void TorrentJob::EndDownloadRun(bool stoppedByUser) {
    if (status_.ClearSpeed()) ShowStatus();
    ShowContentOnDisk();
    // A pause is the user's; otherwise the tool ended by itself, and its exit code says how
    // the download stands.
    if (stoppedByUser) return;
    if (ToolExitCode == 0) {
        // A run that seeded had the tool's word that the content is whole, and it keeps its
        // control file while it seeds (until its next save).
        CheckWhole(seeded_ ? u"" : ControlFile(), [this](bool whole) {
            EndAside();
            if (!whole) return;
            if (status_.ShowComplete(shown_.details.fields[kTotalLength])) ShowStatus();
            SetPhase(JobPhase::Complete);
            TellComplete();
        });
    } else if (ToolExitCode != kStillActive) {
        // A full disk is said as such whatever could not be written on it: the user frees space.
        const std::u16string sentence =
            toolLines_.ControlFileUnwritten() && ToolExitCode != kToolDiskFull
                ? ControlFileUnwrittenText(FileNamePart(ControlFile()))
            : toolLines_.ControlFileRefused()
                ? SetControlFileAside()
                : DownloadFailureText(ToolExitCode, toolLines_.Unwritable());
        ShowSizeOnDisk();
        TellFailed(sentence);
        seat_.TellBox(MessageIcon::Error, sentence);
    }
}

void TorrentJob::ShowSizeOnDisk() {
    // The last readout can be a second behind what the tool wrote before it failed; the control
    // file it saved as it stopped is not. Where it could not save (a full disk), the size on
    // disk is known only to the check the next Download makes: none is shown. (A pause keeps
    // the last readout: the tool saves after the tick that stops it.)
    const std::optional<ProgressUpdate> saved =
        SavedProgress(system_, OutputFolder, ContentName(facts_.plan->top),
                      ContentName(facts_.plan->controlTop), facts_.controlFile,
                      [this] { return ContentFiles(); });
    if (saved) {
        ShowUpdate(*saved);
    } else if (status_.ClearSize()) {
        ShowStatus();
    }
}

void TorrentJob::TellFailed(const std::u16string& sentence) {
    SetPhase(JobPhase::Failed);
    seat_.Notify({true, ShownName() + u" failed: " + sentence, {}});
}

std::u16string TorrentJob::SetControlFileAside() {
    // Nothing on disk is lost with it: without it, the next run checks what is there first.
    const std::u16string control = ControlFile();
    const std::u16string aside = control + u".refused";
    const bool moved = system_.RenameFile(control, aside) || !system_.FileExists(control);
    return ControlFileRefusedText(FileNamePart(control), moved ? FileNamePart(aside) : u"");
}

std::vector<std::u16string> TorrentJob::ContentFiles() const {
    return ContentFilesOf(*facts_.plan, OutputFolder);
}

std::u16string TorrentJob::ControlFile() const {
    return JoinPath(OutputFolder, ContentName(facts_.plan->controlTop)) + u".aria2";
}

void TorrentJob::CheckWhole(const std::u16string& controlFile, std::function<void(bool)> then) {
    // The work holds the plan it checks: the job may plan the torrent again meanwhile.
    checking_.Start(
        [&system = system_, completion = completion_, folder = OutputFolder,
         plan = facts_.plan, controlFile] {
            return completion.Fault(system, folder, plan->files, controlFile);
        },
        [this, then = std::move(then)](std::optional<std::u16string> fault) {
            if (fault) {
                TellFailed(*fault);
                // Told after this tick: a run that seeds is still being read.
                TellSoon(MessageIcon::Error, *fault);
            }
            then(!fault);
        });
}

void TorrentJob::TellComplete() {
    if (!completion_.Tell()) return;
    const std::u16string written = JoinPath(OutputFolder, ContentName(facts_.plan->top));
    seat_.ShowContent(written);
    seat_.Notify({false, ShownName() + u" is complete.", written});
}

void TorrentJob::ShowContentOnDisk() {
    const std::u16string content = JoinPath(OutputFolder, ContentName(facts_.plan->top));
    if (!OutputFolder.empty() && (system_.FileExists(content) || system_.DirectoryExists(content)))
        seat_.ShowContent(content);
}

void TorrentJob::ForgetTorrent() {
    // Nothing can be downloaded from a torrent that could not be read.
    TorrentPath.clear();
    ShowFolder(u"");
    OutputFolder.clear();
    SetPhase(JobPhase::NoTorrent);
}

void TorrentJob::PlanFor(const std::u16string& folder) {
    const NameFold* fold = system_.FolderNameFold(folder);
    if (fold == planFold_ || facts_.plan->files.empty()) return;
    const std::optional<MetainfoRead> bytes = ReadTorrentFile(system_, TorrentPath);
    // A file changed since it was listed keeps the plan it was shown with.
    if (!bytes || !bytes->info || HexDigest(InfoHashOf(*bytes->info)) != facts_.infoHash) return;
    auto plan = std::make_shared<const FilePlan>(PlanFiles(*bytes->info, fold, TorrentName));
    planFold_ = fold;
    // The Files list shows where each file now goes.
    TorrentDetails details = shown_.details;
    ShowReplannedPaths(*facts_.plan, *plan, details.fileLines);
    facts_.plan = std::move(plan);
    ShowDetails(std::move(details));
}

std::u16string TorrentJob::TakeListingText() {
    ListedLength = ListingText.size();
    return std::exchange(ListingText, {});
}

// ---- Readers ----

void TorrentJob::ShowListing() {
    // Read, checked and planned aside (for a hundred thousand files, longer than the window may
    // wait), with the controls locked and the window showing that it reads.
    awaitingAside_ = true;
    if (!locked_) Lock(true);  // a fetched torrent's, given back as it was saved
    SetTicking(true);
    SetPhase(JobPhase::Reading);
    // A file that could not be read is left to the tool's word. Its files are planned for the
    // folder proposed for it, as that folder's file system tells names apart.
    planFold_ = system_.FolderNameFold(ProposedFolder(TorrentPath));
    checking_.Start(
        [&system = system_, keys = keys_, path = TorrentPath, name = TorrentName, fold = planFold_,
         text = TakeListingText(), bytes = std::move(bytes_)]() mutable {
            return ReadListed(system, keys, path, name, fold, std::move(text), std::move(bytes));
        },
        [this](ListingRead read) { ShowRead(std::move(read)); });
}

TorrentJob::ListingRead TorrentJob::ReadListed(
    System& system, const std::array<std::u16string, kDetailFieldCount>& keys,
    const std::u16string& path, const std::u16string& name, const NameFold* fold,
    std::u16string text, std::optional<MetainfoRead> bytes) {
    ListingRead read;
    read.result = ReadListing(text, keys, path);
    // What the listing says is read: its text is not needed again (where the files are
    // written is planned anew from the plan and the lines shown), and goes before the plan is
    // made beside the torrent's own reading.
    std::u16string().swap(text);
    // The room kept for the lines as they were read, given back now that the text is.
    read.result.fileLines.Fit();
    // Bytes read without their hash need the listing's; where it gives none whole, they are
    // read again, hashed.
    if (bytes && bytes->info && !bytes->info->infoHash && !ListsTheHash(read.result))
        bytes = ReadTorrentFile(system, path);
    read.checked = CheckListing(read.result, bytes, name, fold);
    bytes.reset();
    // How far a download begun earlier into the proposed folder got.
    if (read.checked.outcome != ListingOutcome::Refused && !read.result.notATorrent &&
        read.result.proposedFolder) {
        const TorrentFacts& facts = read.checked.facts;
        const std::u16string folder = ProposedFolder(path);
        const std::u16string shownName =
            read.result.fields[kName] ? *read.result.fields[kName] : u"";
        read.saved = SavedProgress(system, folder, ContentNameOf(facts.plan->top, shownName),
                                   ContentNameOf(facts.plan->controlTop, shownName),
                                   facts.controlFile,
                                   [&] { return ContentFilesOf(*facts.plan, folder); });
    }
    return read;
}

void TorrentJob::ShowRead(ListingRead read) {
    EndAside();
    ListingResult& result = read.result;
    CheckedListing& checked = read.checked;
    // A file the tool could not read (though it exited with 0), or one whose bytes are not a
    // torrent the tool can download, is reported with no details and no folder.
    if (checked.outcome == ListingOutcome::Refused) {
        ForgetTorrent();
        seat_.TellBox(MessageIcon::Error, checked.sentence);
        return;
    }
    facts_ = std::move(checked.facts);
    // Only the fields the listing has are written; after the job's reset the others are empty.
    TorrentDetails details = shown_.details;
    for (std::size_t i = 0; i < kDetailFieldCount; ++i) {
        if (result.fields[i]) details.fields[i] = std::move(*result.fields[i]);
    }
    if (!result.announceLines.empty()) details.announceLines = std::move(result.announceLines);
    if (!result.fileLines.empty()) details.fileLines = std::move(result.fileLines);
    details.announceCaretAtStart = result.announceCaretAtStart;
    details.filesCaretAtStart = result.filesCaretAtStart;
    ShowDetails(std::move(details));
    if (result.notATorrent) {
        ForgetTorrent();
        seat_.TellBox(MessageIcon::Error, std::u16string(kNotATorrentText));
        return;
    }
    if (result.proposedFolder) {
        // The reader's proposal, with the name cut where it would be too long to be made.
        OutputFolder = ProposedFolder(TorrentPath);
        ShowFolder(OutputFolder);
    }
    SetPhase(JobPhase::Shown);
    // A download begun earlier into the proposed folder shows how far it got.
    if (!read.saved) return;
    statusFolder_ = OutputFolder;
    ShowContentOnDisk();
    ShowUpdate(*read.saved);
    SetPhase(JobPhase::Paused);
}

std::u16string TorrentJob::ContentName(const std::vector<std::u16string>& top) const {
    return ContentNameOf(top, ShownName());
}

void TorrentJob::ShowMetadataProgress(const std::u16string& text) {
    ProgressUpdate update =
        ReadProgress(text, status_.Now(), progressStartsLine_, RunNumber(RunId));
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    // The size is the metadata's; the speed field also counts the peers.
    if (update.speed) magnet_.speed = *update.speed;
    if (update.connections) watch_.lastConnections = *update.connections;
    if (update.speed || update.connections)
        update.speed = FetchSpeedText(magnet_.speed, watch_.lastConnections);
    if (update.size && *update.size != kWaitingText) update.size = FetchSizeText(*update.size);
    ShowUpdate(update);
}

void TorrentJob::ShowProgress(const std::u16string& text) {
    const ProgressView shown = status_.Now();
    const std::u16string runNumber = RunNumber(RunId);
    toolLines_.Read(text, *facts_.plan);
    ProgressUpdate update = ReadProgress(text, shown, progressStartsLine_, runNumber);
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    const bool dataArrived = ReadoutShowsWork(text, runNumber, update, shown.size);
    bool changed = status_.Show(update);
    // Complete (the tool seeds now), though no readout gave the size.
    if (status_.Full() && status_.Now().size.find(u'/') == std::u16string::npos)
        changed |= status_.ShowComplete(shown_.details.fields[kTotalLength]);
    if (changed) ShowStatus();
    const JobPhase phase = watch_.AfterReadout(update, dataArrived, status_.Full(), now());
    // The download is complete when the tool starts to share it, which it may do for hours
    // before its run ends.
    if (phase == JobPhase::Seeding && watch_.phase != JobPhase::Seeding) {
        // The tool's word is checked aside; the download is complete once that says so.
        seeded_ = true;
        if (!checking_.Busy()) {
            CheckWhole(u"", [this](bool whole) {
                if (!whole) {
                    // Stopped as a pause would stop it, with the failure shown.
                    if (status_.ClearSpeed()) ShowStatus();
                    if (pauseShown_) ShowPause(false);
                    return;
                }
                TellComplete();
                // Paused while it was checked: complete, not paused.
                SetPhase(pauseShown_ ? JobPhase::Seeding : JobPhase::Complete);
            });
        }
        RefreshDisplay();
        return;
    }
    if (phase == watch_.phase) {
        RefreshDisplay();  // the percentage may have moved
        return;
    }
    // Data has come (or the tool checks what is there): the content is on disk now.
    if (phase == JobPhase::Downloading) ShowContentOnDisk();
    SetPhase(phase);
}

}  // namespace quarvel
