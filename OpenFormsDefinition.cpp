// The main window's form definition: every control of the window as data, which both front
// ends walk to make their widgets.
#include "OpenForms.h"

namespace quarvel {

namespace {

// One row of the form definition. Positions are design pixels at 120 DPI within the parent.
struct ControlDefinition {
    // The key that ties the tables together: child rows repeat it as their parent, kLabelFor pairs
    // controls by it, and MakeMainWindow tests it for Label13. Renaming a control means changing
    // all of these, and the compiler checks none of them.
    const char* name;
    ControlKind kind;
    // Empty for a control placed directly in the window, otherwise the name of a group box. Each
    // group box has its row before the rows that name it, so a parent is in the model before its
    // children.
    const char* parent;
    // Left, top, width and height. FileEdit at {16, 24} inside FileGroupBox at {12, 8} therefore
    // lies at 28, 32 in the window. Moving a group box moves its children with it, with no change
    // to their rows.
    Bounds bounds;
    const char16_t* caption;
    // Counts from 0 within each parent, not across the window; -1 marks labels, the dialog and the
    // timer. It need not follow row order: Edit7 comes after Edit6 in the table but has 2, because
    // it stands to the right of Edit2, which has 1.
    int tabOrder;
    // True for every edit and memo except FolderEdit, the one field the user can type in.
    bool readOnly;
    // Right for labels that stand before a field, so that their text ends at a common edge: Label1
    // ends at 59 + 38 = 97 and Label2 at 21 + 76 = 97, both 6 short of their fields at 103.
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
    // The home link, reached by Tab after the window's groups, pressed by Enter or Space.
    {"Label13", kLabel, "", {12, 633, 141, 16}, kMakerAddress, 3, false, kLeft},
    {"FileGroupBox", kGroup, "", {12, 8, 545, 62}, u"Torrent File", 0, false, kLeft},
    {"FileEdit", kEdit, "FileGroupBox", {16, 24, 434, 24}, u"", 0, true, kLeft},
    {"FileButton", kButton, "FileGroupBox", {456, 23, 75, 27}, u"Browse", 1, false, kLeft},
    {"DetailGroupBox", kGroup, "", {12, 76, 545, 349}, u"Torrent Detail", 1, false, kLeft},
    {"Label1", kLabel, "DetailGroupBox", {59, 28, 38, 16}, kListingKeys[0], -1, false, kRight},
    {"Label2", kLabel, "DetailGroupBox", {21, 58, 76, 16}, kListingKeys[1], -1, false, kRight},
    {"Label3", kLabel, "DetailGroupBox", {20, 88, 77, 16}, kListingKeys[2], -1, false, kRight},
    {"Label4", kLabel, "DetailGroupBox", {302, 88, 131, 16}, kListingKeys[3], -1, false, kRight},
    {"Label5", kLabel, "DetailGroupBox", {14, 118, 83, 16}, kListingKeys[4], -1, false, kRight},
    {"Label6", kLabel, "DetailGroupBox", {30, 148, 67, 16}, kListingKeys[5], -1, false, kRight},
    {"Label7", kLabel, "DetailGroupBox", {397, 58, 36, 16}, kListingKeys[6], -1, false, kRight},
    {"Label8", kLabel, "DetailGroupBox", {38, 178, 59, 16}, kListingKeys[7], -1, false, kRight},
    {"Label9", kLabel, "DetailGroupBox", {37, 208, 60, 16}, kListingKeys[8], -1, false, kRight},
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
    // Tab goes through the status as it reads: #N, Size, Speed, then the row below.
    {"ProgressBar", ControlKind::ProgressBar, "GroupBox2", {68, 58, 348, 21}, u"", 3, false, kLeft},
    {"DownloadButton", kButton, "GroupBox2", {425, 56, 75, 25}, kDownloadCaption, 4, false, kLeft},
    {"Edit10", kEdit, "GroupBox2", {152, 24, 186, 24}, u"", 1, true, kLeft},
    {"Edit12", kEdit, "GroupBox2", {397, 24, 103, 24}, u"", 2, true, kLeft},
    {"Edit14", kEdit, "GroupBox2", {52, 24, 60, 24}, u"", 0, true, kLeft},
    {"OpenDialog", ControlKind::OpenDialog, "", {}, u"", -1, false, kLeft},
    {"Timer", ControlKind::Timer, "", {}, u"", -1, false, kLeft},
};

// The list whose right-click menu offers Open Folder: the files, once they are all there.
constexpr const char* kFilesList = "Memo2";

// Which field each label names: a screen reader announces the field by the label's caption.
const std::pair<const char*, const char*> kLabelFor[] = {
    {"Label1", "Edit1"},   {"Label2", "Edit2"},   {"Label3", "Edit3"},       {"Label4", "Edit4"},
    {"Label5", "Edit5"},   {"Label6", "Edit6"},   {"Label7", "Edit7"},       {"Label8", "Edit8"},
    {"Label9", "Edit9"},   {"Label10", "Memo1"},  {"Label11", "Memo2"},      {"Label17", "Edit14"},
    {"Label12", "Edit10"}, {"Label15", "Edit12"}, {"Label14", "ProgressBar"}};

constexpr int kTimerInterval = 100;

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
        c.offersOpenFolder = c.name == kFilesList;
        // Enter in the folder field starts the download, as a dialog's default button would.
        if (c.name == "FolderEdit") c.enterPresses = "DownloadButton";
        if (d.kind == ControlKind::Timer) {
            c.interval = kTimerInterval;
            c.enabled = false;  // until a run starts
        }
        if (d.kind == ControlKind::OpenDialog) {
            c.defaultExt = u"torrent";
            c.filter = u"Torrent Files (*.torrent)|*.torrent";
        }
        model.Add(std::move(c));
    }
    for (const auto& [label, field] : kLabelFor) model.Get(label).labelFor = field;
    return model;
}

}  // namespace quarvel
