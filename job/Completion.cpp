#include "job/Completion.h"

#include "output/Text.h"

namespace quarvel {

MissingFiles FindMissingFiles(System& system, const std::u16string& folder,
                              const std::vector<PlannedFile>& files) {
    MissingFiles missing;
    for (const PlannedFile& file : files) {
        if (file.padding) continue;
        if (system.FileLength(PathBelow(folder, file.path)) >= file.length) continue;
        if (missing.count++ == 0) missing.first = SlashJoined(file.path);
    }
    return missing;
}

std::u16string MissingFilesText(const MissingFiles& missing) {
    std::u16string others;
    if (missing.count == 2) others = u" (and 1 other file)";
    if (missing.count > 2) others = u" (and " + DecimalText(missing.count - 1) + u" other files)";
    return u"The download tool has finished, but \"" + missing.first + u"\"" + others +
           u" is not in the output folder whole. Press Download to fetch what is missing.";
}

std::optional<std::u16string> Completion::Fault(System& system, const std::u16string& folder,
                                                const std::vector<PlannedFile>& files,
                                                const std::u16string& controlFile) const {
    // A save cut short leaves only its temporary file.
    if (!controlFile.empty() &&
        (system.FileExists(controlFile) || system.FileExists(controlFile + u"__temp")))
        return kStoppedUnexpectedlyText;
    const MissingFiles missing = FindMissingFiles(system, folder, files);
    if (missing.count == 0) return std::nullopt;
    return MissingFilesText(missing);
}

}  // namespace quarvel
