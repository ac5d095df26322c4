#include "OpenForms.h"

#include <utility>

#include "output/ListingReader.h"
#include "output/ProgressReader.h"
#include "output/Text.h"
#include "tool/ControlFile.h"
#include "tool/FailureText.h"
#include "tool/MagnetLink.h"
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

// The file-name part of a path: what follows its last folder delimiter (or drive colon).
std::u16string FileNamePart(const std::u16string& path) {
#ifdef _WIN32
    std::size_t cut = path.find_last_of(u"\\:");
#else
    std::size_t cut = path.find_last_of(u'/');
#endif
    return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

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
      pump_(system, desktop) {
    FileButton.onClick = [this] { FileButtonClick(); };
    FolderButton.onClick = [this] { FolderButtonClick(); };
    DownloadButton.onClick = [this] { DownloadButtonClick(); };
    Label13.onClick = [this] { Label13Click(); };
}

TOpenForm::~TOpenForm() {
    ++*runSerial_;
    desktop_.SetTimer(false, Timer.interval, nullptr);
    // A window that was never shown, or whose front end did not report the close, still
    // releases its tool.
    if (Job.PipeRead != 0 || Job.PipeWrite != 0) ReleaseRun();
    ForgetExitWatch();
    DropMetadataFolder();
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
    DropMetadataFolder();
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
    ForgetMagnet();
    SetPhase(JobPhase::NoTorrent);
    Job.TickBusy = false;
    SetTimerEnabled(false);
    Job.RunMode = rmIdle;
    ReleaseRun();
    DropMetadataFolder();
}

void TOpenForm::ClearStatus() {
    Model.SetText(Edit14, u"");
    Model.SetText(Edit10, u"");
    Model.SetText(Edit12, u"");
    Model.SetPosition(ProgressBar, 0);
}

void TOpenForm::ForgetMagnet() {
    Job.Magnet.clear();
    Job.MagnetHash.clear();
    Job.MagnetTitle.clear();
    Job.SaveFolder.clear();
    shownBefore_.reset();
}

void TOpenForm::ReleaseRun() {
    pump_.Stop();
    if (Job.PipeRead != -1) system_.Close(Job.PipeRead);
    if (Job.PipeWrite != -1) system_.Close(Job.PipeWrite);
    if (Job.ToolProcess != 0) {
        uint32_t code = 0;
        if (system_.ExitCode(Job.ToolProcess, code)) Job.ToolExitCode = code;
        // The tool is asked to stop and given a bounded time to save its state; only then is
        // it killed. It has always ended when this returns.
        if (Job.ToolExitCode == kStillActive) system_.FinishProcess(Job.ToolProcess);
        ForgetExitWatch();
        system_.CloseProcess(Job.ToolProcess);
    }
    Job.ToolProcess = 0;
    Job.PipeRead = -1;
    Job.PipeWrite = -1;
    ReleaseRunLock();
}

void TOpenForm::ReleaseRunLock() {
    system_.ReleaseNamedLock(Job.RunLock);
    Job.RunLock = 0;
}

std::u16string TOpenForm::RunLockName() const {
    // Two runs write the same files when they download the same torrent into the same folder.
    std::u16string folder = Job.OutputFolder;
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
#ifdef _WIN32
    for (char16_t& c : folder) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c == u'/') c = u'\\';
    }
#endif
    std::u16string key = (Edit8.text.empty() ? Job.TorrentPath : Edit8.text) + u'\n' + folder;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char16_t c : key) {
        hash = (hash ^ (c & 0xff)) * 1099511628211ull;
        hash = (hash ^ (c >> 8)) * 1099511628211ull;
    }
    return HexText(hash);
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
    Shown before = CurrentShown();
    ResetJob();
    shownBefore_ = std::move(before);
    Model.SetText(FileEdit, link);
    Job.Magnet = link;
    Job.MagnetHash = checked.v1Hash;
    Job.MagnetTitle = checked.name.empty() ? checked.infoHash : checked.name;
    Job.MetadataFolder = metadataFolder;
    // The tool names the file after the info hash it checked the metadata against.
    metadataFile_ = metadataFolder + kPathDelimiter + checked.v1Hash + u".torrent";
    Job.SaveFolder = saveFolder;
    Model.SetCaption(DownloadButton, kPauseCaption);
    StartTool(rmMetadata);
}

TOpenForm::Shown TOpenForm::CurrentShown() const {
    Shown shown;
    for (const auto& control : Model.Controls()) shown.controls.push_back(*control);
    shown.torrentPath = Job.TorrentPath;
    shown.torrentName = Job.TorrentName;
    shown.outputFolder = Job.OutputFolder;
    shown.listingText = Job.ListingText;
    shown.phase = phase_;
    return shown;
}

void TOpenForm::RestoreShown() {
    std::optional<Shown> shown = std::move(shownBefore_);
    ForgetMagnet();
    Job.RunMode = rmIdle;
    SetTimerEnabled(false);
    if (!shown) return;
    Shown& before = *shown;
    const auto& controls = Model.Controls();
    for (std::size_t i = 0; i < controls.size() && i < before.controls.size(); ++i) {
        Control& c = *controls[i];
        Control& old = before.controls[i];
        if (c.kind == ControlKind::Edit && c.text != old.text) Model.SetText(c, old.text);
        if (c.kind == ControlKind::Memo) {
            if (c.lines != old.lines) Model.SetLines(c, std::move(old.lines));
            Model.SetSelection(c, old.selStart, old.selLength);
        }
        if (c.kind == ControlKind::ProgressBar) Model.SetPosition(c, old.position);
        if (c.kind == ControlKind::OpenDialog) c.fileName = old.fileName;
    }
    Job.TorrentPath = before.torrentPath;
    Job.TorrentName = before.torrentName;
    Job.OutputFolder = before.outputFolder;
    Job.ListingText = before.listingText;
    SetControlsEnabled(true);
    SetPhase(before.phase);
}

void TOpenForm::AbandonMagnet(MessageIcon icon, const std::u16string& text) {
    DropMetadataFolder();
    RestoreShown();
    if (!text.empty()) desktop_.ShowMessage(icon, text);
}

void TOpenForm::DropMetadataFolder() {
    if (Job.MetadataFolder.empty()) return;
    // Only what the tool saves there; the folder goes once that is gone (a tool still stopping
    // may yet write it: the folder is then tried again when the tool has ended).
    system_.RemoveFile(metadataFile_);
    if (system_.RemoveEmptyFolder(Job.MetadataFolder) ||
        !system_.DirectoryExists(Job.MetadataFolder)) {
        Job.MetadataFolder.clear();
        metadataFile_.clear();
    }
}

void TOpenForm::EndMetadataRun(bool cancelled) {
    if (cancelled) {
        AbandonMagnet(MessageIcon::Information, u"");
        return;
    }
    if (Job.ToolExitCode == 0 && system_.FileExists(metadataFile_)) {
        // The fetched torrent is listed as a chosen file is, then checked and saved.
        Job.TorrentPath = metadataFile_;
        Job.TorrentName = Job.MagnetTitle;
        StartTool(rmListing);
        return;
    }
    if (Job.ToolExitCode == 0) {
        // The tool reports success though it could not save what it fetched.
        AbandonMagnet(MessageIcon::Error,
                      u"The torrent's metadata arrived but could not be saved in the temporary "
                      u"folder.");
    } else if (Job.ToolExitCode == 7) {
        // Its documented code for a download left unfinished: here, the wait ran out.
        AbandonMagnet(MessageIcon::Information, kNoPeerText);
    } else {
        AbandonMagnet(MessageIcon::Error, DownloadFailureText(Job.ToolExitCode));
    }
}

void TOpenForm::SaveFetchedTorrent() {
    const ListingResult result = ReadListing(Job.ListingText, DetailKeys(), Job.TorrentPath);
    // The tool checks the metadata against the link's hash as it arrives; its own reading of
    // the saved file is checked again before anything is kept.
    const auto& hash = result.fields[7];
    if (Job.ToolExitCode != 0 || result.unreadable || result.notATorrent || !hash ||
        Trim(*hash) != Job.MagnetHash) {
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
    std::u16string base = SafeFileName(result.fields[0] ? *result.fields[0] : u"");
    if (base.empty()) base = Job.MagnetHash;
    std::u16string folder = Job.SaveFolder;
    if (folder.back() != kPathDelimiter) folder += kPathDelimiter;
    // A file already there is never replaced: a number is added instead.
    std::u16string saved;
    for (int n = 1; n <= 999 && saved.empty(); ++n) {
        std::u16string name = base;
        if (n > 1) name += u" (" + Utf8ToUtf16(std::to_string(n)) + u")";
        const std::u16string path = folder + name + u".torrent";
        const System::WriteResult written = system_.WriteNewFile(path, bytes);
        if (written == System::WriteResult::Written) saved = path;
        if (written == System::WriteResult::Failed) break;
    }
    if (saved.empty()) {
        AbandonMagnet(MessageIcon::Error,
                      u"Cannot save the torrent file in \"" + Job.SaveFolder + u"\".");
        return;
    }
    DropMetadataFolder();
    // From here on it is a chosen file: listed, shown, downloaded into a folder beside it.
    ForgetMagnet();
    ClearStatus();
    OpenDialog.fileName = saved;
    Model.SetText(FileEdit, saved);
    Job.TorrentPath = saved;
    Job.TorrentName = FileNamePart(saved);
    ShowListing();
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
        SetPhase(phase_ == JobPhase::Seeding ? JobPhase::Complete : JobPhase::Paused);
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
    ++*runSerial_;
    if (mode != rmListing) {
        // A run with readouts: they carry its own id.
        progressStartsLine_ = true;
        Job.RunId = NewRunId();
    }
    if (mode == rmMetadata) {
        lastConnections_ = -1;
        speedShown_.clear();
        SetPhase(JobPhase::FetchingMetadata);
    }
    if (mode == rmDownload) {
        lastStart_ = Clock::now();
        if (!keepStatus) {
            // Each download run shows its own progress from the start; the tool's first
            // readout brings a resumed download's figures back.
            ClearStatus();
            lastData_ = Clock::now();
            lastConnections_ = -1;
            SetPhase(JobPhase::Starting);
        }
        Job.RunLock = system_.AcquireNamedLock(RunLockName());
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
        mode == rmListing    ? ListingArguments(toolPath, Job.TorrentPath)
        : mode == rmMetadata ? MetadataArguments(toolPath, Job.Magnet, Job.MetadataFolder,
                                                 Job.RunId, Job.MetadataWaitSeconds)
                             : DownloadArguments(toolPath, Job.TorrentPath, Job.OutputFolder,
                                                 system_.StopWatchProcessId(),
                                                 ResumeNeedsCheck(), Job.RunId);
    desktop_.ProcessMessages();

    bool started = false;
    if (system_.CreatePipe(Job.PipeRead, Job.PipeWrite)) {
        // The tool holds its progress readout back while its output is a pipe; a download run
        // asks for it line by line so the status moves as the download does.
        Job.ToolProcess = system_.StartProcess(arguments, Job.PipeWrite, mode != rmListing);
        started = Job.ToolProcess != 0;
        // Our copy of the write end goes at once, so the pipe ends when the tool has ended.
        system_.Close(Job.PipeWrite);
        Job.PipeWrite = -1;
    } else {
        Job.PipeRead = -1;
        Job.PipeWrite = -1;
    }
    if (!started && !Job.Magnet.empty()) {
        AbandonMagnet(MessageIcon::Error, u"Failed.");
        return false;
    }
    if (!started) {
        SetControlsEnabled(true);
        if (mode == rmDownload) SetPhase(JobPhase::Failed);
        desktop_.ShowMessage(MessageIcon::Error, u"Failed.");
        return false;
    }

    // When the pipe ends, a tick comes at once instead of up to 100 ms later.
    pump_.Start(Job.PipeRead, ForThisRun([this] { TickNow(); }));
    SetTimerEnabled(true);
    return true;
}

bool TOpenForm::ResumeNeedsCheck() {
    if (Edit1.text.empty() || Job.OutputFolder.empty()) return false;
    std::u16string content = Job.OutputFolder;
    if (content.back() != kPathDelimiter) content += kPathDelimiter;
    content += Edit1.text;
    if (!system_.FileExists(content) && !system_.DirectoryExists(content)) return false;
    // Content is there. The tool resumes from its control file beside it when it can; without
    // one (a finished download), or with one it cannot use (cut short by a full disk, written
    // for another torrent or by an older tool), it would fail or start over, so what is on disk
    // is checked against the torrent instead, and only pieces that differ are fetched.
    const std::u16string control = content + u".aria2";
    // The tool saves into this file first and renames it over the control file; left behind,
    // it says that the last save failed (a full disk), so the control file is older than what
    // is on disk and would have the tool fetch again what is there.
    const std::u16string unsaved = control + u"__temp";
    const bool saveFailed = system_.FileExists(unsaved);
    if (saveFailed) system_.RemoveFile(unsaved);
    if (!system_.FileExists(control)) return true;
    std::string bytes;
    if (!saveFailed && system_.ReadFileStart(control, kControlFileReadLimit, bytes) &&
        ControlFileFits(bytes, Edit8.text))
        return false;
    system_.RemoveFile(control);
    return true;
}

std::u16string TOpenForm::DrainOutput() {
    if (Job.PipeRead == -1) return {};
    return pump_.Drain(static_cast<std::size_t>(Job.ChunkSize));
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
    if (Job.RunMode == rmDownload && !Paused()) CheckStall();
    if (!text.empty()) {
        HandOver(text);
        // The pipe has ended and all of it is handed over: the end test comes on the next
        // turn of the loop, not a tick later.
        if (pump_.Ended() && Timer.enabled) desktop_.Post(0, ForThisRun([this] { TickNow(); }));
        return;
    }
    if (Job.ToolProcess == 0) return;

    uint32_t code = 0;
    if (system_.ExitCode(Job.ToolProcess, code)) Job.ToolExitCode = code;
    if (Job.ToolExitCode == kStillActive && !Paused()) {
        // The output has ended but the tool has not exited yet: tick again as soon as it has.
        if (pump_.Ended() && exitWatchFd_ < 0) {
            WatchExit(Job.ToolProcess, [this] { TickNow(); });
        }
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
    // killed after the grace time) from the event loop, so the window goes on answering.
    ForgetExitWatch();
    system_.RequestStop(Job.ToolProcess);
    pump_.Discard();
    WatchStoppingTool(Job.ToolProcess);

    const bool stoppedByUser = Paused();
    SetControlsEnabled(true);
    SetTimerEnabled(false);
    if (Job.RunMode == rmMetadata) {
        EndMetadataRun(cancelled);
    } else if (Job.RunMode == rmListing && !Job.Magnet.empty()) {
        SaveFetchedTorrent();
    } else if (Job.RunMode == rmListing) {
        if (Job.ToolExitCode != 0) {
            ForgetTorrent();
            ShowCannotOpen(Job.TorrentName);
        } else {
            ShowListing();
        }
    } else if (Job.RunMode == rmDownload) {
        Model.SetText(Edit12, u"");
        // A pause is the user's; otherwise the tool ended by itself, and its exit code says
        // how the download stands.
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
}

void TOpenForm::SetPhase(JobPhase phase) {
    phase_ = phase;
    RefreshDisplay();
}

void TOpenForm::CheckStall() {
    const auto now = Clock::now();
    if (phase_ == JobPhase::Starting || phase_ == JobPhase::Downloading) {
        if (now - lastData_ >= std::chrono::milliseconds(kStallMs)) SetPhase(JobPhase::Stalled);
        return;
    }
    // Only a run whose tool says it has no connection at all: one that has not reported yet may
    // still be starting, and starting it again would not help.
    if (phase_ != JobPhase::Stalled || lastConnections_ != 0) return;
    const auto every = std::chrono::milliseconds(kRestartStalledMs);
    if (now - lastData_ < every || now - lastStart_ < every) return;
    // Stopped with its state saved and started again, as Pause and Download would.
    StartTool(rmDownload, true);
}

void TOpenForm::RefreshDisplay() {
    JobView view;
    view.phase = phase_;
    view.name = phase_ == JobPhase::FetchingMetadata ? Job.MagnetTitle : Edit1.text;
    view.percent = ProgressBar.position;
    view.noPeers = lastConnections_ <= 0;
    JobDisplay display = DescribeJob(view);
    if (display == Model.display) return;
    const auto interval = std::chrono::milliseconds(kDisplayIntervalMs);
    const auto now = Clock::now();
    if (now - displayShownAt_ >= interval) {
        displayShownAt_ = now;
        Model.SetDisplay(std::move(display));
        return;
    }
    if (displayPending_) return;
    displayPending_ = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        interval - (now - displayShownAt_));
    // Outlives a new run (unlike ForThisRun), not the window.
    std::weak_ptr<uint64_t> alive = runSerial_;
    desktop_.Post(static_cast<int>(wait.count()) + 1, [this, alive] {
        if (!alive.lock()) return;
        displayPending_ = false;
        RefreshDisplay();
    });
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

bool TOpenForm::WatchExit(ProcessHandle process, std::function<void()> onExit) {
    ForgetExitWatch();
    int fd = system_.ExitDescriptor(process);
    if (fd < 0) return false;
    exitWatchFd_ = fd;
    // A new run releases this watch first, so only the run it was made for sees it fire.
    desktop_.Watch(fd, ForThisRun([this, process, onExit = std::move(onExit)] {
                       ForgetExitWatch();
                       if (Job.ToolProcess == process) onExit();
                   }));
    return true;
}

void TOpenForm::WatchStoppingTool(ProcessHandle process) {
    // The run's lock is held until its tool has ended: it may still be writing as it saves.
    if (!WatchExit(process, [this, process] {
            uint32_t code = 0;
            system_.ExitCode(process, code);  // reaps it
            ReleaseRunLock();
            DropMetadataFolder();
        })) {
        ReleaseRunLock();
        return;
    }
    desktop_.Post(kStopGraceMs + 50, ForThisRun([this, process] {
                      if (Job.ToolProcess != process) return;
                      ForgetExitWatch();
                      system_.FinishProcess(process);  // past its grace time: killed now
                      ReleaseRunLock();
                      DropMetadataFolder();
                  }));
}

void TOpenForm::TickNow() {
    if (Timer.enabled) TimerTimer();
}

std::function<void()> TOpenForm::ForThisRun(std::function<void()> callback) {
    std::weak_ptr<uint64_t> serial = runSerial_;
    const uint64_t run = *runSerial_;
    return [serial, run, callback = std::move(callback)] {
        auto live = serial.lock();
        if (live && *live == run) callback();
    };
}

void TOpenForm::ForgetExitWatch() {
    if (exitWatchFd_ < 0) return;
    desktop_.Unwatch(exitWatchFd_);
    exitWatchFd_ = -1;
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
    // The size is the metadata's; the speed field also counts the peers the tool is connected
    // to, which is what a fetch waits on.
    if (update.size) Model.SetText(Edit10, std::move(*update.size));
    if (update.speed) speedShown_ = std::move(*update.speed);
    if (update.connections) lastConnections_ = *update.connections;
    if (update.speed || update.connections) {
        std::u16string speed = speedShown_;
        if (lastConnections_ >= 0) {
            if (!speed.empty()) speed += u" · ";
            speed += Utf8ToUtf16(std::to_string(lastConnections_)) +
                     (lastConnections_ == 1 ? u" peer" : u" peers");
        }
        Model.SetText(Edit12, std::move(speed));
    }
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
    if (update.connections) lastConnections_ = *update.connections;
    // Checking what is on disk (a resumed or finished download) is work too, though no data
    // arrives: the tool reports it beside the readout, with the run's own number.
    const bool checking =
        text.find(u" [Checksum:#" + runNumber + u" ") != std::u16string::npos;
    const bool dataArrived = checking || (update.size && update.size != now.size &&
                                          *update.size != kWaitingText);
    if (update.number) Model.SetText(Edit14, std::move(*update.number));
    if (update.size) Model.SetText(Edit10, std::move(*update.size));
    if (update.speed) Model.SetText(Edit12, std::move(*update.speed));
    if (update.bar) {
        Model.SetPosition(ProgressBar, *update.bar);
        Model.RepaintNow(ProgressBar);
    }
    // Complete (the tool seeds now), though no readout gave the size.
    if (ProgressBar.position == kBarMaximum && Edit10.text.find(u'/') == std::u16string::npos)
        ShowComplete();
    if (dataArrived) lastData_ = Clock::now();
    if (ProgressBar.position == kBarMaximum) {
        SetPhase(JobPhase::Seeding);
    } else if (dataArrived || (phase_ == JobPhase::Starting && !update.Empty())) {
        SetPhase(JobPhase::Downloading);
    } else {
        RefreshDisplay();  // the percentage may have moved
    }
}

}  // namespace quarvel
