#include "tool/FailureText.h"

#include "output/Text.h"

namespace quarvel {

std::u16string DownloadFailureText(uint32_t exitCode, std::u16string_view file) {
    constexpr char16_t kGoOn[] = u" Press Download to go on from what is already downloaded.";
    if (!file.empty() && exitCode >= 15 && exitCode <= 18) {
        // Every name is one this system can hold: what is in the way is on disk.
        return u"The download stopped: \"" + std::u16string(file) +
               u"\" could not be created, opened or written in the output folder. Check that "
               u"nothing else of that name is in its place, that the folder can be written to "
               u"and that no other program holds it." +
               kGoOn;
    }
    switch (exitCode) {
        case kToolDiskFull:
            return std::u16string(
                u"The download stopped: there is not enough disk space in the "
                u"output folder. Free some space, then press Download to go on.");
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
            return std::u16string(
                       u"The download stopped: a file or folder in the output folder "
                       u"could not be created, opened or written. Check that the folder "
                       u"can be written to and that no other program holds its files.") +
                   kGoOn;
        case 3:
        case 4:
            return u"The download stopped: the content was not found at its source. Check that the "
                   u"torrent is still being shared, then try again.";
        case 6:
        case 22:
        case 29:
            return std::u16string(
                       u"The download stopped because of a network problem. Check the "
                       u"network connection.") +
                   kGoOn;
        case 19:
            return std::u16string(
                       u"The download stopped: a server's name could not be resolved. "
                       u"Check the network connection.") +
                   kGoOn;
        case 2:
        case 5:
            return std::u16string(u"The download stopped: its sources did not answer in time.") +
                   kGoOn;
        case 25:
        case 26:
            return u"The download could not start: the tool cannot read this torrent file. It may "
                   u"be damaged; get it again.";
        case 32:
            return u"The download stopped: the downloaded data did not match the torrent's "
                   u"checksums. Press Download to check what is on disk and fetch again what is "
                   u"wrong.";
        case 10:
            return u"The download stopped: the download's saved state in the output folder does "
                   u"not "
                   u"fit this torrent. Choose another output folder, or press Download to check "
                   u"what is on disk.";
        case 7:
            return std::u16string(
                       u"The download was stopped from outside the program before it "
                       u"finished.") +
                   kGoOn;
        default: {
            return u"The download stopped because the download tool failed (exit code " +
                   DecimalText(exitCode) + u")." + kGoOn;
        }
    }
}

std::u16string FolderFailureText(std::u16string_view folder, std::u16string_view reason) {
    if (folder.empty())
        return u"Cannot create folder: no output folder is given. Type one, or choose one with "
               u"Select.";
    std::u16string text = u"Cannot create folder \"" + std::u16string(folder) + u"\"";
    if (!reason.empty()) text += u": " + std::u16string(reason);
    return text + u".";
}

std::u16string ControlFileRefusedText(std::u16string_view control, std::u16string_view aside) {
    if (aside.empty())
        return u"The download tool could not use its record of this download (\"" +
               std::u16string(control) +
               u"\" in the output folder), and it could not be set aside. Remove that file, then "
               u"press Download: what is on disk is checked first, and nothing already downloaded "
               u"is fetched again.";
    return u"The download tool could not use its record of this download (\"" +
           std::u16string(control) + u"\" in the output folder), so it has been set aside as \"" +
           std::u16string(aside) +
           u"\". Press Download to go on: what is on disk is checked first, and nothing already "
           u"downloaded is fetched again.";
}

std::u16string ControlFileUnwrittenText(std::u16string_view control) {
    return u"The download stopped: the download tool could not write its record of this download "
           u"(\"" +
           std::u16string(control) +
           u"\" in the output folder). Check that the folder can be written to and has room, then "
           u"press Download to go on: what is on disk is checked first, and nothing already "
           u"downloaded is fetched again.";
}

}  // namespace quarvel
