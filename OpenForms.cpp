#include "OpenForms.h"

#include <utility>

#include "app/Paths.h"
#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "output/SizeText.h"
#include "output/Text.h"
#include "tool/ControlFile.h"
#include "tool/FailureText.h"
#include "tool/MagnetLink.h"
#include "tool/RunChecks.h"
#include "tool/ToolContract.h"
#include "torrent/Metainfo.h"

namespace quarvel {

namespace {

// The controls that locking disables, in order; all but the buttons are also greyed.
const char* const kLockedControls[] = {
    "FileEdit", "FileButton", "Edit1", "Edit2", "Edit3", "Edit4",      "Edit5",       "Edit6",
    "Edit7",    "Edit8",      "Edit9", "Memo1", "Memo2", "FolderEdit", "FolderButton"};

}  // namespace

TOpenForm::TOpenForm(Desktop& desktop, System& system)
    : Model(MakeMainWindow()),
      Label13(Model.Get("Label13")),
      FileEdit(Model.Get("FileEdit")),
      FileButton(Model.Get("FileButton")),
      Label1(Model.Get("Label1")),
      Label2(Model.Get("Label2")),
      Label3(Model.Get("Label3")),
      Label4(Model.Get("Label4")),
      Label5(Model.Get("Label5")),
      Label6(Model.Get("Label6")),
      Label7(Model.Get("Label7")),
      Label8(Model.Get("Label8")),
      Label9(Model.Get("Label9")),
      Edit1(Model.Get("Edit1")),
      Edit2(Model.Get("Edit2")),
      Edit3(Model.Get("Edit3")),
      Edit4(Model.Get("Edit4")),
      Edit5(Model.Get("Edit5")),
      Edit6(Model.Get("Edit6")),
      Edit7(Model.Get("Edit7")),
      Edit8(Model.Get("Edit8")),
      Edit9(Model.Get("Edit9")),
      Memo1(Model.Get("Memo1")),
      Memo2(Model.Get("Memo2")),
      FolderEdit(Model.Get("FolderEdit")),
      FolderButton(Model.Get("FolderButton")),
      ProgressBar(Model.Get("ProgressBar")),
      DownloadButton(Model.Get("DownloadButton")),
      Edit10(Model.Get("Edit10")),
      Edit12(Model.Get("Edit12")),
      Edit14(Model.Get("Edit14")),
      OpenDialog(Model.Get("OpenDialog")),
      Timer(Model.Get("Timer")),
      desktop_(desktop),
      system_(system),
      run_(system, desktop, Job),
      status_(Model, Edit14, Edit10, Edit12, ProgressBar) {
    FileButton.onClick = [this] { FileButtonClick(); };
    FolderButton.onClick = [this] { FolderButtonClick(); };
    DownloadButton.onClick = [this] { DownloadButtonClick(); };
    Label13.onClick = [this] { Label13Click(); };
}

TOpenForm::~TOpenForm() {
    desktop_.SetTimer(false, Timer.interval, nullptr);
    // A window that was never shown, or whose front end did not report the close, still
    // releases its tool.
    if (Job.PipeRead != 0 || Job.PipeWrite != 0) ReleaseRun();
    magnet_.DropFolder(system_);
}

// ---- Start-up and job state ----

void TOpenForm::FormCreate() {
    Job.ChunkSize = 10240;
    Job.AppFolder = system_.ExecutableFolder();
    Job.PipeRead = -1;
    Job.PipeWrite = -1;
    Job.MetadataWaitSeconds = kMetadataWaitSeconds;
    ResetJob();
}

void TOpenForm::FormDestroy() {
    ReleaseRun();
    magnet_.DropFolder(system_);
}

void TOpenForm::ResetJob() {
    Job.ListingText.clear();
    for (Control* edit : {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9}) {
        Model.SetText(*edit, u"");
    }
    Model.SetLines(Memo1, {});
    Model.SetLines(Memo2, {});
    Model.SetText(FolderEdit, u"");
    Job.OutputFolder.clear();
    status_.Clear();
    Job.TorrentPath.clear();
    Job.TorrentName.clear();
    bytes_.reset();
    facts_ = {};
    Model.finishedPath.clear();
    magnet_.Forget();
    SetPhase(JobPhase::NoTorrent);
    Job.TickBusy = false;
    SetTimerEnabled(false);
    Job.RunMode = rmIdle;
    ReleaseRun();
    magnet_.DropFolder(system_);
}

void TOpenForm::ReleaseRun() {
    run_.Release();
    ReleaseRunLock();
}

void TOpenForm::ReleaseRunLock() {
    system_.ReleaseNamedLock(Job.RunLock);
    Job.RunLock = 0;
}

// ---- Main window ----

void TOpenForm::SetControlsEnabled(bool enabled) {
    ColorRole color = enabled ? ColorRole::Window : ColorRole::ButtonFace;
    for (const char* name : kLockedControls) {
        Control& c = Model.Get(name);
        Model.SetEnabled(c, enabled);
        if (c.kind != ControlKind::Button) Model.SetColor(c, color);
    }
    if (enabled) Model.SetEnabled(DownloadButton, true);
    Model.RepaintAll();
    if (enabled && DownloadButton.caption != kDownloadCaption)
        Model.SetCaption(DownloadButton, kDownloadCaption);
}

void TOpenForm::SetTimerEnabled(bool enabled) {
    if (!enabled && !Timer.enabled) return;
    Timer.enabled = enabled;
    desktop_.SetTimer(enabled, Timer.interval,
                      enabled ? std::function<void()>([this] { TimerTimer(); }) : nullptr);
}

// ---- User commands ----

void TOpenForm::FileButtonClick() {
    std::optional<std::u16string> chosen = desktop_.ChooseFile(OpenDialog);
    if (chosen) OpenTorrent(*chosen);
}

void TOpenForm::OpenArguments(const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return;
    if (arguments.size() > 1) {
        desktop_.ShowMessage(MessageIcon::Information, u"Please open one torrent file at a time.");
        return;
    }
    if (LooksLikeMagnetLink(arguments[0])) {
        OpenMagnet(arguments[0]);
        return;
    }
    // A desktop may name a file by its URL.
    const std::u16string path = PathOfFileUrl(arguments[0]);
    if (!system_.FileExists(path)) {
        ShowCannotOpen(FileNamePart(path));
        return;
    }
    OpenTorrent(path);
}

bool TOpenForm::TakeText(const std::u16string& text) {
    // Refused while a run has the controls locked, as Browse is.
    if (!LooksLikeMagnetLink(text) || !FileButton.enabled) return false;
    OpenMagnet(text);
    return true;
}

bool TOpenForm::DropFile(const std::u16string& path) {
    // Refused while a run has the controls locked, as Browse is.
    if (!FileButton.enabled) return false;
    // A drop that cannot be used leaves the torrent shown as it was: what is not a file (a link
    // some desktops hand over as one) is not taken, and a file that is no torrent is refused
    // with the reason before anything is cleared.
    if (!system_.FileExists(path)) return false;
    const std::optional<MetainfoRead> bytes = ReadTorrentFile(system_, path);
    if (!bytes) return false;
    if (std::u16string refusal = BytesRefusal(*bytes, FileNamePart(path)); !refusal.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, refusal);
        return true;
    }
    OpenTorrent(path);
    return true;
}

void TOpenForm::OpenTorrent(const std::u16string& path) {
    OpenDialog.fileName = path;
    ResetJob();
    Model.SetText(FileEdit, path);
    Job.TorrentPath = FileEdit.text;
    Job.TorrentName = FileNamePart(Job.TorrentPath);
    if (!ToolPresent()) return;
    StartTool(rmListing);
}

void TOpenForm::FolderButtonClick() {
    std::u16string start = FolderEdit.text;
    std::optional<std::u16string> chosen = desktop_.ChooseFolder(u"Select a folder", start);
    if (chosen) Model.SetText(FolderEdit, *chosen);
}

void TOpenForm::DownloadButtonClick() {
    if (Job.RunMode == rmMetadata && DownloadButton.caption != kDownloadCaption) {
        // The fetch is cancelled: nothing of it is worth keeping.
        Model.SetCaption(DownloadButton, kDownloadCaption);
        EndRun(true);
        return;
    }
    if (DownloadButton.caption != kDownloadCaption) {
        // Pause: the next tick stops the tool.
        Model.SetText(Edit12, u"");
        Model.SetCaption(DownloadButton, kDownloadCaption);
        // A complete download that is seeding is complete, not paused.
        SetPhase(watch_.phase == JobPhase::Seeding ? JobPhase::Complete : JobPhase::Paused);
        return;
    }

    Model.SetText(FolderEdit, Trim(FolderEdit.text));
    Job.OutputFolder = FolderEdit.text;
    if (Job.TorrentPath.empty() || !system_.FileExists(Job.TorrentPath)) {
        desktop_.ShowMessage(MessageIcon::Information, u"Please input a torrent file.");
        return;
    }
    // Files the torrent asks for that this system cannot hold are refused before anything is
    // written, the folder included.
    if (const std::u16string refusal = PlanRefusal(
            facts_.plan, system_.CanonicalPath(Job.OutputFolder), system_.LongestPath());
        !refusal.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, refusal);
        return;
    }
    if (!system_.DirectoryExists(Job.OutputFolder)) {
        system_.CreateDirectory(Job.OutputFolder);
        if (!system_.DirectoryExists(Job.OutputFolder)) {
            desktop_.ShowMessage(MessageIcon::Information, u"Cannot create folder.");
            return;
        }
    }
    if (facts_.piecesTooLong) {
        desktop_.ShowMessage(MessageIcon::Error, kLongPiecesText);
        return;
    }
    if (facts_.HashDiffers()) {
        if (!facts_.webSeeds) {
            desktop_.ShowMessage(MessageIcon::Error, OtherHashRefusal(facts_));
            return;
        }
        if (!facts_.otherHashTold) {
            facts_.otherHashTold = true;
            desktop_.ShowMessage(MessageIcon::Information, OtherHashWarning(facts_));
        }
    }
    if (!ToolPresent()) return;
    Model.SetCaption(DownloadButton, kPauseCaption);
    completeTold_ = false;
    Model.finishedPath.clear();
    KeepPaddingOutOfSight(true);
    StartTool(rmDownload);
}

void TOpenForm::Label13Click() {
    desktop_.OpenUrl(kMakerAddress);
}

// ---- Magnet links ----

void TOpenForm::OpenMagnet(const std::u16string& text) {
    const std::u16string link = Trim(text);
    const MagnetLink checked = CheckMagnetLink(link);
    MessageIcon icon;
    if (std::u16string refusal = MagnetFetch::Refusal(checked, icon); !refusal.empty()) {
        desktop_.ShowMessage(icon, refusal);
        return;
    }
    if (!ToolPresent()) return;
    std::u16string saveFolder = system_.DownloadFolder();
    if (saveFolder.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, u"Cannot find or create your download folder.");
        return;
    }
    std::u16string privateFolder = system_.MakePrivateFolder();
    if (privateFolder.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, u"Cannot create a temporary folder.");
        return;
    }
    ShownBefore before = TakeShown(Model, Job, watch_.phase);
    before.facts = facts_;
    ResetJob();
    magnet_.before = std::move(before);
    magnet_.Open(link, checked, std::move(privateFolder), std::move(saveFolder));
    Model.SetText(FileEdit, link);
    Model.SetCaption(DownloadButton, kPauseCaption);
    StartTool(rmMetadata);
}

void TOpenForm::AbandonMagnet(MessageIcon icon, const std::u16string& text) {
    magnet_.DropFolder(system_);
    std::optional<ShownBefore> shown = std::move(magnet_.before);
    magnet_.Forget();
    Job.RunMode = rmIdle;
    SetTimerEnabled(false);
    if (shown) {
        facts_ = shown->facts;
        const JobPhase phase = PutBack(std::move(*shown), Model, Job);
        SetControlsEnabled(true);
        SetPhase(phase);
    }
    if (!text.empty()) desktop_.ShowMessage(icon, text);
}

void TOpenForm::EndMetadataRun(bool cancelled) {
    if (cancelled) {
        AbandonMagnet(MessageIcon::Information, u"");
        return;
    }
    FetchEnd end = JudgeFetch(Job.ToolExitCode, system_.FileExists(magnet_.file));
    if (!end.listSaved) {
        AbandonMagnet(end.icon, end.text);
        return;
    }
    // The fetched torrent is listed as a chosen file is, then checked and saved.
    Job.TorrentPath = magnet_.file;
    Job.TorrentName = magnet_.title;
    StartTool(rmListing);
}

void TOpenForm::SaveFetchedTorrent() {
    const ListingResult listing = ReadListing(Job.ListingText, DetailKeys(), Job.TorrentPath);
    std::u16string problem;
    const std::u16string saved = magnet_.Save(system_, listing, Job.ToolExitCode, problem);
    if (saved.empty()) {
        AbandonMagnet(MessageIcon::Error, problem);
        return;
    }
    magnet_.DropFolder(system_);
    // From here on it is a chosen file: listed, shown, downloaded into a folder beside it.
    magnet_.Forget();
    status_.Clear();
    OpenDialog.fileName = saved;
    Model.SetText(FileEdit, saved);
    Job.TorrentPath = saved;
    Job.TorrentName = FileNamePart(saved);
    ShowListing();
}

// ---- Tool runner ----

bool TOpenForm::ToolPresent() {
    if (system_.FileExists(Job.AppFolder + kToolFileName)) return true;
    desktop_.ShowMessage(MessageIcon::Error, u"Please reinstall.");
    return false;
}

bool TOpenForm::StartTool(int32_t mode, bool keepStatus) {
    SetControlsEnabled(false);
    Job.RunMode = mode;
    // One tool at a time: whatever the last run holds is given back first, and a tool still
    // running (a paused one whose tick has not come) is stopped with its state saved.
    ReleaseRun();
    run_.Begin();
    if (mode != rmListing) {
        // A run with readouts: they carry its own id.
        progressStartsLine_ = true;
        lineSoFar_.clear();
        unwritable_.clear();
        Job.RunId = NewRunId();
    }
    if (mode == rmMetadata) {
        watch_.lastConnections = -1;
        magnet_.speed.clear();
        SetPhase(JobPhase::FetchingMetadata);
    }
    if (mode == rmDownload) {
        // Each download run shows its own progress from the start; the tool's first readout
        // brings a resumed download's figures back.
        if (!keepStatus) status_.Clear();
        watch_.DownloadStarted(Clock::now(), keepStatus);
        RefreshDisplay();
        // Named from the folder's one spelling: a link, "..", another case or a short name is
        // still the same folder, and the same files.
        Job.RunLock =
            system_.AcquireNamedLock(RunLockName(Edit8.text.empty() ? Job.TorrentPath : Edit8.text,
                                                 system_.CanonicalPath(Job.OutputFolder)));
        if (Job.RunLock == 0) {
            SetControlsEnabled(true);
            SetPhase(JobPhase::Shown);
            desktop_.ShowMessage(MessageIcon::Information,
                                 u"This torrent is already being downloaded into this folder "
                                 u"by another Quarvel window.");
            return false;
        }
    }

    const std::u16string toolPath = Job.AppFolder + kToolFileName;
    std::vector<std::u16string> arguments =
        mode == rmListing ? ListingArguments(toolPath, Job.TorrentPath)
        : mode == rmMetadata
            ? MetadataArguments(toolPath, magnet_.link, magnet_.folder, Job.RunId,
                                Job.MetadataWaitSeconds)
            : DownloadArguments(
                  toolPath, Job.TorrentPath, Job.OutputFolder, system_.StopWatchProcessId(),
                  ResumeNeedsCheck(system_, Job.OutputFolder, ContentName(facts_.plan.top),
                                   ContentName(facts_.plan.controlTop), facts_.toolInfoHash),
                  Job.RunId, IndexOutArguments(facts_.plan));
    desktop_.ProcessMessages();

    // The tool holds its progress readout back while its output is a pipe; a run with readouts
    // asks for it line by line so the status moves as the run does. When the pipe ends, a tick
    // comes at once instead of up to 100 ms later.
    if (!run_.Start(arguments, mode != rmListing, [this] { TickNow(); })) {
        if (magnet_.IsOpen()) {
            AbandonMagnet(MessageIcon::Error, u"Failed.");
            return false;
        }
        SetControlsEnabled(true);
        if (mode == rmDownload) SetPhase(JobPhase::Failed);
        desktop_.ShowMessage(MessageIcon::Error, u"Failed.");
        return false;
    }
    SetTimerEnabled(true);
    if (mode == rmListing && !magnet_.IsOpen()) {
        // Download waits for the details: pressed before them it could only fail.
        Model.SetEnabled(DownloadButton, false);
        SetPhase(JobPhase::Reading);
    }
    if (mode == rmListing) {
        // Read while the tool lists the same file, in the time the listing takes anyway.
        bytes_ = ReadTorrentFile(system_, Job.TorrentPath);
    }
    return true;
}

std::u16string TOpenForm::DrainOutput() {
    return run_.Drain();
}

// ---- Poll timer ----

bool TOpenForm::Paused() const {
    return Job.RunMode == rmDownload && DownloadButton.caption == kDownloadCaption;
}

void TOpenForm::HandOver(const std::u16string& text) {
    if (Job.RunMode == rmListing) {
        Job.ListingText += text;
    } else if (Job.RunMode == rmDownload) {
        ShowProgress(text);
    } else if (Job.RunMode == rmMetadata) {
        ShowMetadataProgress(text);
    }
}

void TOpenForm::TimerTimer() {
    if (Job.RunMode == rmIdle || Job.TickBusy) return;
    Job.TickBusy = true;
    struct ClearBusy {
        bool& busy;
        ~ClearBusy() { busy = false; }
    };
    desktop_.ProcessMessages();
    ClearBusy clear{Job.TickBusy};

    std::u16string text;
    if (!Paused()) text = DrainOutput();
    if (Job.RunMode == rmDownload && !Paused()) {
        switch (watch_.OnTick(Clock::now())) {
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
    if (!text.empty()) {
        HandOver(text);
        // The pipe has ended and all of it is handed over: the end test comes on the next
        // turn of the loop, not a tick later.
        if (run_.OutputEnded() && Timer.enabled)
            desktop_.Post(0, run_.ForThisRun([this] { TickNow(); }));
        return;
    }
    if (Job.ToolProcess == 0) return;

    if (run_.ReadExitCode() == kStillActive && !Paused()) {
        // The output has ended but the tool has not exited yet: tick again as soon as it has.
        if (run_.OutputEnded() && !run_.WatchingExit()) run_.WhenExited([this] { TickNow(); });
        return;
    }

    if (!Paused()) {
        // Output that reached the pipe after the drain above is read before the run ends.
        for (text = DrainOutput(); !text.empty(); text = DrainOutput()) HandOver(text);
    }
    EndRun();
}

void TOpenForm::EndRun(bool cancelled) {
    // The tool is asked to stop; it saves its state and exits on its own, and is reaped (or
    // killed after the grace time) from the event loop, so the window goes on answering. The
    // run's lock is held until then: the tool may still be writing as it saves.
    run_.Stop([this] {
        ReleaseRunLock();
        // A link still open needs what its fetch saved; one given up is cleared away.
        if (!magnet_.IsOpen()) magnet_.DropFolder(system_);
    });

    const bool stoppedByUser = Paused();
    SetControlsEnabled(true);
    SetTimerEnabled(false);
    if (Job.RunMode == rmMetadata) {
        EndMetadataRun(cancelled);
    } else if (Job.RunMode == rmListing && magnet_.IsOpen()) {
        SaveFetchedTorrent();
    } else if (Job.RunMode == rmListing) {
        if (Job.ToolExitCode != 0) {
            ForgetTorrent();
            ShowCannotOpen(Job.TorrentName);
        } else {
            ShowListing();
        }
    } else if (Job.RunMode == rmDownload) {
        EndDownloadRun(stoppedByUser);
    }
}

void TOpenForm::EndDownloadRun(bool stoppedByUser) {
    Model.SetText(Edit12, u"");
    KeepPaddingOutOfSight(false);
    // A pause is the user's; otherwise the tool ended by itself, and its exit code says how
    // the download stands.
    if (stoppedByUser) return;
    if (Job.ToolExitCode == 0) {
        if (!ContentIsWhole()) return;
        status_.ShowComplete(Edit2.text);
        SetPhase(JobPhase::Complete);
        TellComplete();
    } else if (Job.ToolExitCode != kStillActive) {
        SetPhase(JobPhase::Failed);
        const std::u16string sentence = DownloadFailureText(Job.ToolExitCode, unwritable_);
        Model.NoticeRunEnded({true, Edit1.text + u" failed: " + sentence, {}});
        desktop_.ShowMessage(MessageIcon::Error, sentence);
    }
}

void TOpenForm::KeepPaddingOutOfSight(bool makeFolders) {
    for (const auto& folder : facts_.paddingFolders) {
        if (makeFolders) {
            std::u16string path = Job.OutputFolder;
            for (const std::u16string& c : folder) {
                path = JoinPath(path, c);
                if (!system_.DirectoryExists(path) && !system_.CreateDirectory(path)) break;
            }
        }
        const std::u16string path = PathBelow(Job.OutputFolder, folder);
        if (system_.DirectoryExists(path)) system_.HidePath(path);
    }
    for (const auto& file : facts_.paddingFiles) {
        const std::u16string path = PathBelow(Job.OutputFolder, file);
        if (system_.FileExists(path)) system_.HidePath(path);
    }
}

void TOpenForm::WatchToolLines(const std::u16string& text) {
    const bool padding = !facts_.paddingGapTold && !facts_.paddingPaths.empty() && facts_.webSeeds;
    lineSoFar_ += text;
    std::size_t start = 0;
    for (std::size_t end = lineSoFar_.find(u'\n'); end != std::u16string::npos;
         start = end + 1, end = lineSoFar_.find(u'\n', start)) {
        const std::u16string_view line = std::u16string_view(lineSoFar_).substr(start, end - start);
        if (unwritable_.empty()) unwritable_ = FileTheToolCouldNotWrite(line, facts_.plan);
        if (!padding || facts_.paddingGapTold || !WebSeedLacksPadding(line, facts_.paddingPaths))
            continue;
        facts_.paddingGapTold = true;
        // Told after this tick, so that the run goes on being read while the box is up.
        desktop_.Post(0, run_.WhileAlive([this] {
            desktop_.ShowMessage(MessageIcon::Information, kPaddingGapText);
        }));
    }
    lineSoFar_.erase(0, start);
    // A line that long is no line the program looks for.
    constexpr std::size_t kLongestLine = 8192;
    if (lineSoFar_.size() > kLongestLine) lineSoFar_.erase(0, lineSoFar_.size() - kLongestLine);
}

bool TOpenForm::ContentIsWhole() {
    const MissingFiles missing = FindMissingFiles(system_, Job.OutputFolder, facts_.plan.files);
    if (missing.count == 0) return true;
    SetPhase(JobPhase::Failed);
    const std::u16string sentence = MissingFilesText(missing);
    Model.NoticeRunEnded({true, Edit1.text + u" failed: " + sentence, {}});
    // Told after this tick: a run that seeds is still being read.
    desktop_.Post(0, run_.WhileAlive(
                         [this, sentence] { desktop_.ShowMessage(MessageIcon::Error, sentence); }));
    return false;
}

void TOpenForm::TellComplete() {
    KeepPaddingOutOfSight(false);
    if (completeTold_) return;
    completeTold_ = true;
    Model.finishedPath = JoinPath(Job.OutputFolder, ContentName(facts_.plan.top));
    Model.NoticeRunEnded({false, Edit1.text + u" is complete.", Model.finishedPath});
}

void TOpenForm::SetPhase(JobPhase phase) {
    watch_.phase = phase;
    // The cursor follows at once; the title keeps its pace.
    Model.SetBusy(phase == JobPhase::Reading);
    RefreshDisplay();
}

void TOpenForm::RefreshDisplay() {
    JobView view;
    view.phase = watch_.phase;
    view.name = watch_.phase == JobPhase::FetchingMetadata ? magnet_.title
                : watch_.phase == JobPhase::Reading        ? Job.TorrentName
                                                           : Edit1.text;
    view.percent = ProgressBar.position;
    // A web seed that stopped answering is no lack of peers: the torrent waits for its data.
    view.noPeers = watch_.lastConnections <= 0 && !facts_.webSeeds;
    JobDisplay display = DescribeJob(view);
    if (display == Model.display) return;
    const DisplayThrottle::Decision decision = throttle_.Offer(Clock::now());
    if (decision.showNow) {
        Model.SetDisplay(std::move(display));
    } else if (decision.retryInMs > 0) {
        // Outlives a new run, not the window.
        desktop_.Post(decision.retryInMs, run_.WhileAlive([this] {
            throttle_.Retrying();
            RefreshDisplay();
        }));
    }
}

void TOpenForm::ForgetTorrent() {
    // Nothing can be downloaded from a torrent that could not be read.
    Job.TorrentPath.clear();
    Model.SetText(FolderEdit, u"");
    Job.OutputFolder.clear();
    SetPhase(JobPhase::NoTorrent);
}

void TOpenForm::ShowCannotOpen(const std::u16string& name) {
    desktop_.ShowMessage(MessageIcon::Error, CannotOpen(name));
}

void TOpenForm::TickNow() {
    if (Timer.enabled) TimerTimer();
}

// ---- Readers ----

std::array<std::u16string, kDetailFieldCount> TOpenForm::DetailKeys() const {
    return {Label1.caption, Label2.caption, Label3.caption, Label4.caption, Label5.caption,
            Label6.caption, Label7.caption, Label8.caption, Label9.caption};
}

void TOpenForm::ShowListing() {
    ListingResult result = ReadListing(Job.ListingText, DetailKeys(), OpenDialog.fileName);
    // A file that could not be read is left to the tool's word.
    CheckedListing checked = CheckListing(result, bytes_, Job.TorrentName);
    bytes_.reset();
    // A file the tool could not read (though it exited with 0), or one whose bytes are not a
    // torrent the tool can download, is reported with no details and no folder.
    if (checked.outcome == ListingOutcome::Refused) {
        ForgetTorrent();
        desktop_.ShowMessage(MessageIcon::Error, checked.sentence);
        return;
    }
    facts_ = std::move(checked.facts);
    Control* fields[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9};
    for (std::size_t i = 0; i < kDetailFieldCount; ++i) {
        if (result.fields[i]) Model.SetText(*fields[i], std::move(*result.fields[i]));
    }
    if (!result.announceLines.empty()) Model.SetLines(Memo1, std::move(result.announceLines));
    if (!result.fileLines.empty()) Model.SetLines(Memo2, std::move(result.fileLines));
    if (result.announceCaretAtStart) Model.SetSelection(Memo1, 0, 0);
    if (result.filesCaretAtStart) Model.SetSelection(Memo2, 0, 0);
    if (result.notATorrent) {
        ForgetTorrent();
        desktop_.ShowMessage(MessageIcon::Error, std::u16string(kNotATorrentText));
        return;
    }
    if (result.proposedFolder) {
        // The reader's proposal, with the name cut where it would be too long to be made.
        Model.SetText(FolderEdit, ProposedFolder(OpenDialog.fileName));
        Job.OutputFolder = FolderEdit.text;
    }
    SetPhase(JobPhase::Shown);
    ShowSavedProgress();
}

std::u16string TOpenForm::ContentName(const std::vector<std::u16string>& top) const {
    // Without the torrent's bytes the tool's word stands: the content is named as the torrent.
    if (top.empty()) return Edit1.text;
    std::u16string name;
    for (const std::u16string& c : top) name = name.empty() ? c : JoinPath(name, c);
    return name;
}

void TOpenForm::ShowSavedProgress() {
    const std::u16string name = ContentName(facts_.plan.top);
    if (Job.OutputFolder.empty() || name.empty()) return;
    const std::u16string content = JoinPath(Job.OutputFolder, name);
    // The tool's control file beside the content says what it holds; without the content it
    // would start over.
    if (!system_.FileExists(content) && !system_.DirectoryExists(content)) return;
    std::string bytes;
    const std::u16string control =
        JoinPath(Job.OutputFolder, ContentName(facts_.plan.controlTop)) + u".aria2";
    if (!system_.ReadFileStart(control, kControlFileReadLimit, bytes)) return;
    const std::optional<ControlFileProgress> saved = ControlFileDone(bytes, facts_.toolInfoHash);
    if (!saved || saved->total == 0 || saved->total > INT64_MAX || saved->done > saved->total)
        return;
    ProgressUpdate update;
    update.size = NormalizeSize(ToolSizeText(static_cast<int64_t>(saved->done)) + u'/' +
                                ToolSizeText(static_cast<int64_t>(saved->total)));
    // Whole percents, as the tool counts them.
    update.bar =
        static_cast<int>(saved->done <= UINT64_MAX / 100 ? saved->done * 100 / saved->total
                                                         : saved->done / (saved->total / 100));
    status_.Show(update);
    SetPhase(JobPhase::Paused);
}

void TOpenForm::ShowMetadataProgress(const std::u16string& text) {
    ProgressUpdate update =
        ReadProgress(text, status_.Now(), progressStartsLine_, RunNumber(Job.RunId));
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    // The size is the metadata's; the speed field also counts the peers.
    if (update.speed) magnet_.speed = *update.speed;
    if (update.connections) watch_.lastConnections = *update.connections;
    if (update.speed || update.connections)
        Model.SetText(Edit12, FetchSpeedText(magnet_.speed, watch_.lastConnections));
    if (update.size && *update.size != kWaitingText) update.size = FetchSizeText(*update.size);
    status_.Show(update, false);
}

void TOpenForm::ShowProgress(const std::u16string& text) {
    const ProgressView now = status_.Now();
    const std::u16string runNumber = RunNumber(Job.RunId);
    WatchToolLines(text);
    ProgressUpdate update = ReadProgress(text, now, progressStartsLine_, runNumber);
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    const bool dataArrived = ReadoutShowsWork(text, runNumber, update, now.size);
    status_.Show(update);
    // Complete (the tool seeds now), though no readout gave the size.
    if (status_.Full() && Edit10.text.find(u'/') == std::u16string::npos)
        status_.ShowComplete(Edit2.text);
    const JobPhase phase = watch_.AfterReadout(update, dataArrived, status_.Full(), Clock::now());
    // The download is complete when the tool starts to share it, which it may do for hours
    // before its run ends.
    if (phase == JobPhase::Seeding && watch_.phase != JobPhase::Seeding) {
        if (!ContentIsWhole()) {
            // Stopped as a pause would stop it, with the failure shown.
            Model.SetText(Edit12, u"");
            Model.SetCaption(DownloadButton, kDownloadCaption);
            return;
        }
        TellComplete();
    }
    if (phase != watch_.phase)
        SetPhase(phase);
    else
        RefreshDisplay();  // the percentage may have moved
}

}  // namespace quarvel
