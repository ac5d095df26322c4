#include "OpenForms.h"

#include "output/Text.h"
#include "tool/MagnetLink.h"

namespace quarvel {

namespace {

// The controls that locking disables, in order; all but the buttons are also greyed.
const char* const kLockedControls[] = {
    "FileEdit", "FileButton", "Edit1", "Edit2", "Edit3", "Edit4",      "Edit5",       "Edit6",
    "Edit7",    "Edit8",      "Edit9", "Memo1", "Memo2", "FolderEdit", "FolderButton"};

// Locked controls that stay usable: the lists, read-only, which can be read and scrolled while
// a run lasts (a 10,000-file list, a seeding download's Open Folder).
bool StaysUsable(const Control& c) {
    return c.kind == ControlKind::Memo;
}

std::array<std::u16string, kDetailFieldCount> ListingKeys() {
    std::array<std::u16string, kDetailFieldCount> keys;
    for (std::size_t i = 0; i < kDetailFieldCount; ++i) keys[i] = kListingKeys[i];
    return keys;
}

}  // namespace

TOpenForm::TOpenForm(Desktop& desktop, System& system)
    : Model(MakeMainWindow()),
      Label13(Model.Get("Label13")),
      FileEdit(Model.Get("FileEdit")),
      FileButton(Model.Get("FileButton")),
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
      Job(*this, desktop, system, ListingKeys()),
      desktop_(desktop) {
    FileButton.onClick = [this] { FileButtonClick(); };
    FolderButton.onClick = [this] { FolderButtonClick(); };
    DownloadButton.onClick = [this] { DownloadButtonClick(); };
    Label13.onClick = [this] { Label13Click(); };
}

TOpenForm::~TOpenForm() {
    desktop_.SetTimer(false, Timer.interval, nullptr);
}

// ---- Handlers ----

void TOpenForm::FormCreate() {
    Job.Create();
}

void TOpenForm::FormDestroy() {
    Job.Destroy();
}

void TOpenForm::FileButtonClick() {
    std::optional<std::u16string> chosen =
        desktop_.ChooseFile({OpenDialog.defaultExt, OpenDialog.filter, OpenDialog.fileName});
    if (chosen) Job.OpenTorrent(*chosen);
}

void TOpenForm::FolderButtonClick() {
    std::optional<std::u16string> chosen =
        desktop_.ChooseFolder(u"Select a folder", FolderEdit.text);
    if (chosen) Model.SetText(FolderEdit, *chosen);
}

void TOpenForm::DownloadButtonClick() {
    Job.PressDownload();
}

void TOpenForm::Label13Click() {
    desktop_.OpenUrl(kMakerAddress);
}

void TOpenForm::TimerTimer() {
    Job.Tick();
}

void TOpenForm::OpenArguments(const std::vector<std::u16string>& arguments) {
    Job.OpenArguments(arguments);
}

bool TOpenForm::DropFile(const std::u16string& path) {
    return Job.DropFile(path);
}

bool TOpenForm::TakeText(const std::u16string& text) {
    return Job.TakeText(text);
}

bool TOpenForm::Accepts(const std::u16string& what, bool file) const {
    return Job.TakesTorrent() && (file || LooksLikeMagnetLink(what));
}

// ---- Main window ----

void TOpenForm::SetControlsEnabled(bool enabled) {
    ColorRole color = enabled ? ColorRole::Window : ColorRole::ButtonFace;
    for (const char* name : kLockedControls) {
        Control& c = Model.Get(name);
        Model.SetEnabled(c, enabled || StaysUsable(c));
        if (c.kind != ControlKind::Button) Model.SetColor(c, color);
    }
    if (enabled) Model.SetEnabled(DownloadButton, true);
    Model.RepaintAll();
    if (enabled && DownloadButton.caption != kDownloadCaption)
        Model.SetCaption(DownloadButton, kDownloadCaption);
}

// ---- The job's seat ----

std::array<Control*, kDetailFieldCount> TOpenForm::DetailFields() {
    return {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8, &Edit9};
}

void TOpenForm::ShowSource(const std::u16string& text, bool file) {
    Model.SetText(FileEdit, text);
    if (file) OpenDialog.fileName = text;
}

// What the window shows of a torrent's text keeps its order: a name, comment or tracker cannot
// reorder itself (or what follows it) with bidirectional controls.
void TOpenForm::ShowDetails(const TorrentDetails& details) {
    const auto fields = DetailFields();
    for (std::size_t i = 0; i < kDetailFieldCount; ++i)
        Model.SetText(*fields[i], Undisguised(details.fields[i]));
    // Shared as they are, unless a line holds a control: one scan of all their text.
    auto undisguised = [](const TextLines& lines) {
        if (FirstBidiControl(lines.Text()) == std::u16string_view::npos) return lines;
        TextLines shown;
        shown.Reserve(lines.size(), lines.Text().size());
        for (std::u16string_view line : lines) shown.Add(Undisguised(line));
        return shown;
    };
    TextLines announce = undisguised(details.announceLines);
    TextLines files = undisguised(details.fileLines);
    if (Memo1.lines != announce) Model.SetLines(Memo1, std::move(announce));
    if (Memo2.lines != files) Model.SetLines(Memo2, std::move(files));
    if (details.announceCaretAtStart) Model.SetSelection(Memo1, 0, 0);
    if (details.filesCaretAtStart) Model.SetSelection(Memo2, 0, 0);
}

void TOpenForm::ClearDetails() {
    for (Control* edit : DetailFields()) Model.SetText(*edit, u"");
    Model.SetLines(Memo1, {});
    Model.SetLines(Memo2, {});
}

void TOpenForm::ShowFolder(const std::u16string& folder) {
    Model.SetText(FolderEdit, folder);
}

std::u16string TOpenForm::TypedFolder() {
    return FolderEdit.text;
}

void TOpenForm::ShowStatus(const ProgressView& status) {
    Model.SetText(Edit14, status.number);
    Model.SetText(Edit10, status.size);
    Model.SetText(Edit12, status.speed);
    if (ProgressBar.position == status.bar) return;
    Model.SetPosition(ProgressBar, status.bar);
    Model.RepaintNow(ProgressBar);
}

void TOpenForm::ShowDisplay(const JobDisplay& display) {
    JobDisplay shown = display;
    shown.title = Undisguised(display.title);
    Model.SetDisplay(shown);
}

void TOpenForm::ShowBusy(bool busy) {
    Model.SetBusy(busy);
}

void TOpenForm::TellBox(MessageIcon icon, const std::u16string& text) {
    desktop_.ShowMessage(icon, Undisguised(text));
}

void TOpenForm::Notify(const RunNotice& notice) {
    RunNotice shown = notice;
    shown.text = Undisguised(notice.text);
    Model.NoticeRunEnded(shown);
}

void TOpenForm::ShowContent(const std::u16string& path) {
    Model.contentPath = path;
}

void TOpenForm::LockControls(bool locked) {
    SetControlsEnabled(!locked);
}

void TOpenForm::AllowDownload(bool allowed) {
    Model.SetEnabled(DownloadButton, allowed);
}

void TOpenForm::ShowPauseCaption(bool pause) {
    Model.SetCaption(DownloadButton, pause ? kPauseCaption : kDownloadCaption);
}

void TOpenForm::RunTimer(bool on) {
    Timer.enabled = on;
    desktop_.SetTimer(on, Timer.interval,
                      on ? std::function<void()>([this] { TimerTimer(); }) : nullptr);
}

}  // namespace quarvel
