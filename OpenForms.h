#pragma once

// The main window, TOpenForm: the form definition, its handlers, and the seat its one torrent's
// job speaks to. A map of the units below it:
//
//   TOpenForm (OpenForms)          the controls and the handlers, each a few calls on the job;
//                                  writes what the job shows into the controls. The table of
//                                  controls is OpenFormsDefinition.cpp
//   job/                           one torrent from chosen to complete
//     TorrentJob                   open, list, download, pause, the tick, the ends of runs; its
//                                  fields are the job state; speaks through JobSeat
//     MagnetFetch                  a link's fetch: the private folder, the verdict on what
//                                  arrived, saving it under a free name
//     RunWatch                     phase, stall, restart and the title's pace, given the clock
//     Completion, ToolLines,       the content whole before it is called complete; the run's
//     SavedProgress                output read line by line; how far a download begun earlier
//                                  got (the control file)
//   app/                           what is shown: WindowModel (the controls as data, the tab
//                                  order), StatusFields, JobDisplay (title, taskbar, notices),
//                                  TorrentCheck (facts and the listing's verdict), FilePlan
//                                  (where each file lands), ProgramOptions
//   tool/                          one run of the tool (ToolRun, OutputPump), its job state,
//                                  ToolContract (arguments), RunChecks (resume check, run lock),
//                                  ControlFile, FailureText, MagnetLink
//   output/                        readers of the tool's text (ListingReader, ProgressReader,
//                                  SizeText), text and path helpers (Text, Paths)
//   torrent/                       the torrent's own bytes (Bencode, Metainfo, Sha1)
//   port/                          what the core asks of the world: Desktop (with its EventLoop),
//                                  System, Process, TextDecoder
//   platform/                      their implementations: posix, qt, win32/system, win32/window

#include <array>
#include <string>
#include <vector>

#include "app/WindowModel.h"
#include "job/JobSeat.h"
#include "job/TorrentJob.h"
#include "port/Desktop.h"
#include "port/System.h"

namespace quarvel {

// The maker's web address, shown by Label13 and opened by a click on it: the project's home,
// stated once in CMakeLists.txt, as the packages' metadata states it.
inline constexpr char16_t kMakerAddress[] = u"" QUARVEL_HOMEPAGE;

inline constexpr char16_t kDownloadCaption[] = u"Download";
inline constexpr char16_t kPauseCaption[] = u"Pause";

// The captions of Label1..Label9, which are also the keys the tool's listing is read by.
inline constexpr const char16_t* kListingKeys[kDetailFieldCount] = {
    u"Name:",          u"Total Length:", u"Piece Length:", u"The Number of Pieces:",
    u"Creation Date:", u"Created By:",   u"Mode:",         u"Info Hash:",
    u"Comment:"};

// The main window's controls, in creation order, made from the form definition.
WindowModel MakeMainWindow();

// The main window: its controls, the handlers, and the job it owns, whose seat it is.
class TOpenForm : public JobSeat {
  public:
    TOpenForm(Desktop& desktop, System& system);
    ~TOpenForm() override;
    TOpenForm(const TOpenForm&) = delete;
    TOpenForm& operator=(const TOpenForm&) = delete;

    WindowModel Model;

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void FileButtonClick();
    void FolderButtonClick();
    void DownloadButtonClick();
    void Label13Click();
    void TimerTimer();

    // A torrent given from outside the window: the program's arguments (one file or link at
    // most), a file dropped onto the window, text pasted into it or dropped onto it. A drop or
    // a paste says whether it was taken.
    void OpenArguments(const std::vector<std::u16string>& arguments);
    bool DropFile(const std::u16string& path);
    bool TakeText(const std::u16string& text);
    // Whether a file (file) or a text dragged over the window, or pasted, would be taken now.
    bool Accepts(const std::u16string& what, bool file) const;

    void SetControlsEnabled(bool enabled);

    // The controls the window's operations name.
    Control& Label13;
    Control& FileEdit;
    Control& FileButton;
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

    // The torrent's job, with the job state in its fields.
    TorrentJob Job;

  private:
    // The seat: what the job shows, written into the controls.
    void ShowSource(const std::u16string& text, bool file) override;
    void ShowDetails(const TorrentDetails& details) override;
    void ClearDetails() override;
    void ShowFolder(const std::u16string& folder) override;
    std::u16string TypedFolder() override;
    void ShowStatus(const ProgressView& status) override;
    void ShowDisplay(const JobDisplay& display) override;
    void ShowBusy(bool busy) override;
    void TellBox(MessageIcon icon, const std::u16string& text) override;
    void Notify(const RunNotice& notice) override;
    void ShowContent(const std::u16string& path) override;
    void LockControls(bool locked) override;
    void AllowDownload(bool allowed) override;
    void ShowPauseCaption(bool pause) override;
    void RunTimer(bool on) override;

    std::array<Control*, kDetailFieldCount> DetailFields();

    Desktop& desktop_;
};

// Hands a front end's window to the form: its close, a file dropped onto it, a text pasted or
// dropped, and whether one would be taken now.
template <typename View>
void BindView(View& view, TOpenForm& form) {
    view.onClose = [&form] { form.FormDestroy(); };
    view.onDrop = [&form](const std::u16string& path) { return form.DropFile(path); };
    view.onText = [&form](const std::u16string& text) { return form.TakeText(text); };
    view.accepts = [&form](const std::u16string& what, bool file) {
        return form.Accepts(what, file);
    };
}

}  // namespace quarvel
