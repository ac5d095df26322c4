#include "OpenForms.h"

#include <utility>

#include "app/Paths.h"
#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "output/Text.h"
#include "tool/FailureText.h"
#include "tool/MagnetLink.h"
#include "tool/RunChecks.h"
#include "tool/ToolContract.h"

namespace quarvel {

namespace {

// One row of the form definition. Positions are design pixels at 120 DPI within the parent.
struct ControlDefinition {
    const char* name;
    ControlKind kind;
    const char* parent;
    Bounds bounds;
    const char16_t* caption;
    int tabOrder;
    bool readOnly;
    Alignment alignment;
};

constexpr ControlKind kLabel = ControlKind::Label;
constexpr ControlKind kGroup = ControlKind::GroupBox;
constexpr ControlKind kEdit = ControlKind::Edit;
constexpr ControlKind kMemo = ControlKind::Memo;
constexpr ControlKind kButton = ControlKind::Button;
constexpr Alignment kRight = Alignment::Right;
constexpr Alignment kLeft = Alignment::Left;

// The window's controls in the order it creates them.
const ControlDefinition kFormDefinition[] = {
    {"Label13", kLabel, "", {12, 633, 141, 16}, kMakerAddress, -1, false, kLeft},
    {"FileGroupBox", kGroup, "", {12, 8, 545, 62}, u"Torrent File", 0, false, kLeft},
    {"FileEdit", kEdit, "FileGroupBox", {16, 24, 434, 24}, u"", 0, true, kLeft},
    {"FileButton", kButton, "FileGroupBox", {456, 23, 75, 27}, u"Browse", 1, false, kLeft},
    {"DetailGroupBox", kGroup, "", {12, 76, 545, 349}, u"Torrent Detail", 1, false, kLeft},
    {"Label1", kLabel, "DetailGroupBox", {59, 28, 38, 16}, u"Name:", -1, false, kRight},
    {"Label2", kLabel, "DetailGroupBox", {21, 58, 76, 16}, u"Total Length:", -1, false, kRight},
    {"Label3", kLabel, "DetailGroupBox", {20, 88, 77, 16}, u"Piece Length:", -1, false, kRight},
    {"Label4",
     kLabel,
     "DetailGroupBox",
     {302, 88, 131, 16},
     u"The Number of Pieces:",
     -1,
     false,
     kRight},
    {"Label5", kLabel, "DetailGroupBox", {14, 118, 83, 16}, u"Creation Date:", -1, false, kRight},
    {"Label6", kLabel, "DetailGroupBox", {30, 148, 67, 16}, u"Created By:", -1, false, kRight},
    {"Label7", kLabel, "DetailGroupBox", {397, 58, 36, 16}, u"Mode:", -1, false, kRight},
    {"Label8", kLabel, "DetailGroupBox", {38, 178, 59, 16}, u"Info Hash:", -1, false, kRight},
    {"Label9", kLabel, "DetailGroupBox", {37, 208, 60, 16}, u"Comment:", -1, false, kRight},
    {"Label10", kLabel, "DetailGroupBox", {36, 238, 61, 16}, u"Announce:", -1, false, kRight},
    {"Label11", kLabel, "DetailGroupBox", {66, 294, 31, 16}, u"Files:", -1, false, kRight},
    {"Edit1", kEdit, "DetailGroupBox", {103, 25, 428, 24}, u"", 0, true, kLeft},
    {"Edit2", kEdit, "DetailGroupBox", {103, 55, 186, 24}, u"", 1, true, kLeft},
    {"Edit3", kEdit, "DetailGroupBox", {103, 85, 186, 24}, u"", 3, true, kLeft},
    {"Edit4", kEdit, "DetailGroupBox", {439, 85, 92, 24}, u"", 4, true, kLeft},
    {"Edit5", kEdit, "DetailGroupBox", {103, 115, 428, 24}, u"", 5, true, kLeft},
    {"Edit6", kEdit, "DetailGroupBox", {103, 145, 428, 24}, u"", 6, true, kLeft},
    {"Edit7", kEdit, "DetailGroupBox", {439, 55, 92, 24}, u"", 2, true, kLeft},
    {"Edit8", kEdit, "DetailGroupBox", {103, 175, 428, 24}, u"", 7, true, kLeft},
    {"Edit9", kEdit, "DetailGroupBox", {103, 205, 428, 24}, u"", 8, true, kLeft},
    {"Memo1", kMemo, "DetailGroupBox", {103, 235, 428, 50}, u"", 9, true, kLeft},
    {"Memo2", kMemo, "DetailGroupBox", {103, 291, 428, 50}, u"", 10, true, kLeft},
    {"GroupBox1", kGroup, "", {12, 431, 545, 200}, u"Download", 2, false, kLeft},
    {"FolderGroupBox",
     kGroup,
     "GroupBox1",
     {11, 20, 520, 60},
     u"Output Folder (If the same files exists, it will be overwritten)",
     0,
     false,
     kLeft},
    {"FolderEdit", kEdit, "FolderGroupBox", {19, 24, 400, 24}, u"", 0, false, kLeft},
    {"FolderButton", kButton, "FolderGroupBox", {428, 23, 75, 25}, u"Select", 1, false, kLeft},
    {"GroupBox2", kGroup, "GroupBox1", {14, 86, 517, 100}, u"Status", 1, false, kLeft},
    {"Label12", kLabel, "GroupBox2", {117, 27, 29, 16}, u"Size:", -1, false, kRight},
    {"Label14", kLabel, "GroupBox2", {7, 57, 55, 16}, u"Progress:", -1, false, kRight},
    {"Label15", kLabel, "GroupBox2", {350, 27, 41, 16}, u"Speed:", -1, false, kRight},
    {"Label17", kLabel, "GroupBox2", {24, 27, 22, 16}, u"#N:", -1, false, kRight},
    {"ProgressBar", ControlKind::ProgressBar, "GroupBox2", {68, 58, 348, 21}, u"", 0, false, kLeft},
    {"DownloadButton", kButton, "GroupBox2", {425, 56, 75, 25}, kDownloadCaption, 1, false, kLeft},
    {"Edit10", kEdit, "GroupBox2", {152, 24, 186, 24}, u"", 2, true, kLeft},
    {"Edit12", kEdit, "GroupBox2", {397, 24, 103, 24}, u"", 3, true, kLeft},
    {"Edit14", kEdit, "GroupBox2", {52, 24, 60, 24}, u"", 4, true, kLeft},
    {"OpenDialog", ControlKind::OpenDialog, "", {}, u"", -1, false, kLeft},
    {"Timer", ControlKind::Timer, "", {}, u"", -1, false, kLeft},
};

// Which field each label names: a screen reader announces the field by the label's caption.
const std::pair<const char*, const char*> kLabelFor[] = {
    {"Label1", "Edit1"},   {"Label2", "Edit2"},   {"Label3", "Edit3"},       {"Label4", "Edit4"},
    {"Label5", "Edit5"},   {"Label6", "Edit6"},   {"Label7", "Edit7"},       {"Label8", "Edit8"},
    {"Label9", "Edit9"},   {"Label10", "Memo1"},  {"Label11", "Memo2"},      {"Label17", "Edit14"},
    {"Label12", "Edit10"}, {"Label15", "Edit12"}, {"Label14", "ProgressBar"}};

constexpr int kTimerInterval = 100;

// The text controls that locking greys, in the order they are coloured.
const char* const kColoredControls[] = {"FileEdit", "Edit1", "Edit2",     "Edit3", "Edit4",
                                        "Edit5",    "Edit6", "Edit7",     "Edit8", "Edit9",
                                        "Memo1",    "Memo2", "FolderEdit"};
// The controls that locking disables, in order.
const char* const kLockedControls[] = {
    "FileEdit", "FileButton", "Edit1", "Edit2", "Edit3", "Edit4",      "Edit5",       "Edit6",
    "Edit7",    "Edit8",      "Edit9", "Memo1", "Memo2", "FolderEdit", "FolderButton"};

}  // namespace

WindowModel MakeMainWindow() {
    WindowModel model;
    model.caption = u"Quarvel";
    model.clientWidth = 570;
    model.clientHeight = 657;
    for (const auto& d : kFormDefinition) {
        Control c;
        c.name = d.name;
        c.kind = d.kind;
        c.parent = d.parent;
        c.bounds = d.bounds;
        c.tabOrder = d.tabOrder;
        c.readOnly = d.readOnly;
        c.alignment = d.alignment;
        c.caption = d.caption;
        c.visible = d.kind != ControlKind::OpenDialog && d.kind != ControlKind::Timer;
        if (c.name == "Label13") c.linkStyle = true;
        if (d.kind == ControlKind::Timer) c.interval = kTimerInterval;
        if (d.kind == ControlKind::OpenDialog) {
            c.defaultExt = u"torrent";
            c.filter = u"Torrent Files (*.torrent)|*.torrent";
        }
        model.Add(std::move(c));
    }
    for (const auto& [label, field] : kLabelFor) model.Get(label).labelFor = field;
    return model;
}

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
      run_(system, desktop, Job) {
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
    ClearStatus();
    Job.TorrentPath.clear();
    Job.TorrentName.clear();
    magnet_.Forget();
    SetPhase(JobPhase::NoTorrent);
    Job.TickBusy = false;
    SetTimerEnabled(false);
    Job.RunMode = rmIdle;
    ReleaseRun();
    magnet_.DropFolder(system_);
}

void TOpenForm::ClearStatus() {
    Model.SetText(Edit14, u"");
    Model.SetText(Edit10, u"");
    Model.SetText(Edit12, u"");
    Model.SetPosition(ProgressBar, 0);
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
    for (const char* name : kLockedControls) Model.SetEnabled(Model.Get(name), enabled);
    for (const char* name : kColoredControls) Model.SetColor(Model.Get(name), color);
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
    if (!system_.DirectoryExists(Job.OutputFolder)) {
        system_.CreateDirectory(Job.OutputFolder);
        if (!system_.DirectoryExists(Job.OutputFolder)) {
            desktop_.ShowMessage(MessageIcon::Information, u"Cannot create folder.");
            return;
        }
    }
    if (!ToolPresent()) return;
    Model.SetCaption(DownloadButton, kPauseCaption);
    StartTool(rmDownload);
}

void TOpenForm::Label13Click() {
    desktop_.OpenUrl(kMakerAddress);
}

// ---- Magnet links ----

void TOpenForm::OpenMagnet(const std::u16string& text) {
    const std::u16string link = Trim(text);
    const MagnetLink checked = CheckMagnetLink(link);
    if (!checked.problem.empty()) {
        desktop_.ShowMessage(MessageIcon::Error,
                             u"This magnet link cannot be opened. " + checked.problem);
        return;
    }
    if (checked.v1Hash.empty()) {
        desktop_.ShowMessage(MessageIcon::Information,
                             u"This magnet link names its torrent by a BitTorrent v2 hash only, "
                             u"which the download tool cannot fetch. A link that also has a "
                             u"\"urn:btih:\" hash can be opened.");
        return;
    }
    if (!ToolPresent()) return;
    const std::u16string saveFolder = system_.DownloadFolder();
    if (saveFolder.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, u"Cannot find or create your download folder.");
        return;
    }
    const std::u16string metadataFolder = system_.MakePrivateFolder();
    if (metadataFolder.empty()) {
        desktop_.ShowMessage(MessageIcon::Error, u"Cannot create a temporary folder.");
        return;
    }
    ShownBefore before = TakeShown(Model, Job, watch_.phase);
    ResetJob();
    magnet_.before = std::move(before);
    Model.SetText(FileEdit, link);
    magnet_.link = link;
    magnet_.hash = checked.v1Hash;
    magnet_.title = checked.name.empty() ? checked.infoHash : checked.name;
    magnet_.folder = metadataFolder;
    // The tool names the file after the info hash it checked the metadata against.
    magnet_.file = JoinPath(metadataFolder, checked.v1Hash + u".torrent");
    magnet_.saveFolder = saveFolder;
    Model.SetCaption(DownloadButton, kPauseCaption);
    StartTool(rmMetadata);
}

void TOpenForm::RestoreShown() {
    std::optional<ShownBefore> shown = std::move(magnet_.before);
    magnet_.Forget();
    Job.RunMode = rmIdle;
    SetTimerEnabled(false);
    if (!shown) return;
    const JobPhase phase = PutBack(std::move(*shown), Model, Job);
    SetControlsEnabled(true);
    SetPhase(phase);
}

void TOpenForm::AbandonMagnet(MessageIcon icon, const std::u16string& text) {
    magnet_.DropFolder(system_);
    RestoreShown();
    if (!text.empty()) desktop_.ShowMessage(icon, text);
}

void TOpenForm::EndMetadataRun(bool cancelled) {
    if (cancelled) {
        AbandonMagnet(MessageIcon::Information, u"");
        return;
    }
    switch (JudgeFetch(Job.ToolExitCode, system_.FileExists(magnet_.file))) {
    case FetchEnd::Saved:
        // The fetched torrent is listed as a chosen file is, then checked and saved.
        Job.TorrentPath = magnet_.file;
        Job.TorrentName = magnet_.title;
        StartTool(rmListing);
        return;
    case FetchEnd::NotSaved:
        AbandonMagnet(MessageIcon::Error,
                      u"The torrent's metadata arrived but could not be saved in the temporary "
                      u"folder.");
        return;
    case FetchEnd::NoPeer:
        AbandonMagnet(MessageIcon::Information, kNoPeerText);
        return;
    case FetchEnd::Failed:
        AbandonMagnet(MessageIcon::Error, DownloadFailureText(Job.ToolExitCode));
        return;
    }
}

void TOpenForm::SaveFetchedTorrent() {
    const ListingResult result = ReadListing(Job.ListingText, DetailKeys(), Job.TorrentPath);
    if (!FetchedMatches(result, Job.ToolExitCode, magnet_.hash)) {
        AbandonMagnet(MessageIcon::Error,
                      u"The torrent the peers sent does not match the magnet link. Nothing was "
                      u"saved.");
        return;
    }
    constexpr std::size_t kTorrentLimit = 64u << 20;
    std::string bytes;
    if (!system_.ReadFileStart(Job.TorrentPath, kTorrentLimit, bytes) ||
        bytes.size() >= kTorrentLimit) {
        AbandonMagnet(MessageIcon::Error, u"The fetched torrent could not be read.");
        return;
    }
    std::u16string name = SafeFileName(result.fields[0] ? *result.fields[0] : u"");
    if (name.empty()) name = magnet_.hash;
    const std::u16string saved = SaveUnderFreeName(system_, magnet_.saveFolder, name, bytes);
    if (saved.empty()) {
        AbandonMagnet(MessageIcon::Error,
                      u"Cannot save the torrent file in \"" + magnet_.saveFolder + u"\".");
        return;
    }
    magnet_.DropFolder(system_);
    // From here on it is a chosen file: listed, shown, downloaded into a folder beside it.
    magnet_.Forget();
    ClearStatus();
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
        if (!keepStatus) ClearStatus();
        watch_.DownloadStarted(Clock::now(), keepStatus);
        if (!keepStatus) SetPhase(JobPhase::Starting);
        Job.RunLock = system_.AcquireNamedLock(
            RunLockName(Edit8.text.empty() ? Job.TorrentPath : Edit8.text, Job.OutputFolder));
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
            : DownloadArguments(toolPath, Job.TorrentPath, Job.OutputFolder,
                                system_.StopWatchProcessId(),
                                ResumeNeedsCheck(system_, Job.OutputFolder, Edit1.text, Edit8.text),
                                Job.RunId);
    desktop_.ProcessMessages();

    // The tool holds its progress readout back while its output is a pipe; a run with readouts
    // asks for it line by line so the status moves as the run does. When the pipe ends, a tick
    // comes at once instead of up to 100 ms later.
    if (!run_.Start(arguments, mode != rmListing, [this] { TickNow(); })) {
        if (magnet_.Open()) {
            AbandonMagnet(MessageIcon::Error, u"Failed.");
            return false;
        }
        SetControlsEnabled(true);
        if (mode == rmDownload) SetPhase(JobPhase::Failed);
        desktop_.ShowMessage(MessageIcon::Error, u"Failed.");
        return false;
    }
    SetTimerEnabled(true);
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
        if (!magnet_.Open()) magnet_.DropFolder(system_);
    });

    const bool stoppedByUser = Paused();
    SetControlsEnabled(true);
    SetTimerEnabled(false);
    if (Job.RunMode == rmMetadata) {
        EndMetadataRun(cancelled);
    } else if (Job.RunMode == rmListing && magnet_.Open()) {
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
    // A pause is the user's; otherwise the tool ended by itself, and its exit code says how
    // the download stands.
    if (stoppedByUser) return;
    if (Job.ToolExitCode == 0) {
        ShowComplete();
        SetPhase(JobPhase::Complete);
        Model.NoticeRunEnded({false, Edit1.text + u" is complete."});
    } else if (Job.ToolExitCode != kStillActive) {
        SetPhase(JobPhase::Failed);
        const std::u16string sentence = DownloadFailureText(Job.ToolExitCode);
        Model.NoticeRunEnded({true, Edit1.text + u" failed: " + sentence});
        desktop_.ShowMessage(MessageIcon::Error, sentence);
    }
}

void TOpenForm::SetPhase(JobPhase phase) {
    watch_.phase = phase;
    RefreshDisplay();
}

void TOpenForm::RefreshDisplay() {
    JobView view;
    view.phase = watch_.phase;
    view.name = watch_.phase == JobPhase::FetchingMetadata ? magnet_.title : Edit1.text;
    view.percent = ProgressBar.position;
    view.noPeers = watch_.lastConnections <= 0;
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

void TOpenForm::ShowComplete() {
    // The size shows the whole as done: the total of the last readout, or the torrent's own
    // when the tool finished before it printed one.
    std::u16string total = Edit2.text;
    std::size_t slash = Edit10.text.rfind(u'/');
    if (slash != std::u16string::npos) total = Edit10.text.substr(slash + 1);
    if (!total.empty()) Model.SetText(Edit10, total + u'/' + total);
    if (ProgressBar.position < kBarMaximum) {
        Model.SetPosition(ProgressBar, kBarMaximum);
        Model.RepaintNow(ProgressBar);
    }
}

void TOpenForm::ShowCannotOpen(const std::u16string& name) {
    desktop_.ShowMessage(MessageIcon::Error, u"Cannot open file \"" + name + u"\".");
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
    // A file the tool could not read, though it exited with 0, is reported as one it could
    // not open, and no folder is proposed for it.
    if (result.unreadable) {
        ForgetTorrent();
        ShowCannotOpen(Job.TorrentName);
        return;
    }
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
        Model.SetText(FolderEdit, std::move(*result.proposedFolder));
        Job.OutputFolder = FolderEdit.text;
    }
    SetPhase(JobPhase::Shown);
}

void TOpenForm::ShowMetadataProgress(const std::u16string& text) {
    ProgressView now{Edit14.text, Edit10.text, Edit12.text, ProgressBar.position};
    ProgressUpdate update = ReadProgress(text, now, progressStartsLine_, RunNumber(Job.RunId));
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    if (update.number) Model.SetText(Edit14, std::move(*update.number));
    // The size is the metadata's.
    if (update.size) Model.SetText(Edit10, std::move(*update.size));
    if (update.speed) magnet_.speed = std::move(*update.speed);
    if (update.connections) watch_.lastConnections = *update.connections;
    if (update.speed || update.connections)
        Model.SetText(Edit12, FetchSpeedText(magnet_.speed, watch_.lastConnections));
    if (update.bar) {
        Model.SetPosition(ProgressBar, *update.bar);
        Model.RepaintNow(ProgressBar);
    }
}

void TOpenForm::ShowProgress(const std::u16string& text) {
    ProgressView now{Edit14.text, Edit10.text, Edit12.text, ProgressBar.position};
    const std::u16string runNumber = RunNumber(Job.RunId);
    ProgressUpdate update = ReadProgress(text, now, progressStartsLine_, runNumber);
    progressStartsLine_ = EndsLine(text, progressStartsLine_);
    const bool dataArrived = ReadoutShowsWork(text, runNumber, update, now.size);
    if (update.number) Model.SetText(Edit14, std::move(*update.number));
    if (update.size) Model.SetText(Edit10, std::move(*update.size));
    if (update.speed) Model.SetText(Edit12, std::move(*update.speed));
    if (update.bar) {
        Model.SetPosition(ProgressBar, *update.bar);
        Model.RepaintNow(ProgressBar);
    }
    // Complete (the tool seeds now), though no readout gave the size.
    const bool complete = ProgressBar.position == kBarMaximum;
    if (complete && Edit10.text.find(u'/') == std::u16string::npos) ShowComplete();
    const JobPhase phase = watch_.AfterReadout(update, dataArrived, complete, Clock::now());
    if (phase != watch_.phase)
        SetPhase(phase);
    else
        RefreshDisplay();  // the percentage may have moved
}

}  // namespace quarvel
