#include "tool/ToolContract.h"

#include <random>

#include "output/Text.h"

namespace quarvel {

namespace {

// The configuration the run reads: the program's, or none.
std::u16string ConfigArgument(const ToolSetup& setup) {
    return setup.config.empty() ? u"--no-conf" : u"--conf-path=" + setup.config;
}

// How the run finds peers, and the DHT's node tables where the program keeps them (the tool's
// default is the user's cache, shared with every other use of aria2 and left behind when the
// program goes).
void AddPeerArguments(const ToolSetup& setup, std::vector<std::u16string>& arguments) {
    if (setup.config.empty())
        arguments.insert(arguments.end(), std::begin(kPeerFindingArguments),
                         std::end(kPeerFindingArguments));
    arguments.push_back(u"--dht-entry-point=" + std::u16string(kDhtEntryPoints));
    arguments.push_back(u"--dht-entry-point6=" + std::u16string(kDhtEntryPoints));
    if (setup.stateFolder.empty()) return;
    arguments.push_back(u"--dht-file-path=" + setup.stateFolder + u"dht.dat");
    arguments.push_back(u"--dht-file-path6=" + setup.stateFolder + u"dht6.dat");
}

}  // namespace

std::vector<std::u16string> ListingArguments(const ToolSetup& setup,
                                             const std::u16string& torrentPath) {
    return {setup.toolPath, torrentPath, u"-S", ConfigArgument(setup)};
}

std::vector<std::u16string> DownloadArguments(
    const ToolSetup& setup, const std::u16string& torrentPath, const std::u16string& outputFolder,
    uint32_t programId, bool verifyExisting, const std::u16string& runId,
    const std::vector<std::u16string>& renames, const std::u16string& controlFile) {
    // Continue partial files, no preallocation, overwrite what is there (the window warns of
    // it), and write into the output folder, given exactly as the user left it. The tool stops
    // by itself, saving its state, once the program is gone, however the program ended.
    std::vector<std::u16string> arguments = {
        setup.toolPath,
        torrentPath,
        u"-c",
        u"--file-allocation=none",
        u"--allow-overwrite=true",
        u"--dir=" + outputFolder,
        u"--stop-with-process=" + DecimalText(programId),
        u"--gid=" + runId,
        u"--auto-save-interval=" + DecimalText(kControlFileSaveSeconds),
        ConfigArgument(setup)};
    AddPeerArguments(setup, arguments);
    // Content that is already there without the tool's state beside it (a finished download)
    // is hashed, and only pieces that differ are fetched.
    if (verifyExisting) arguments.push_back(u"--check-integrity=true");
    if (!controlFile.empty()) arguments.push_back(u"--control-file=" + controlFile);
    arguments.insert(arguments.end(), renames.begin(), renames.end());
    return arguments;
}

std::vector<std::u16string> MetadataArguments(const ToolSetup& setup, const std::u16string& link,
                                              const std::u16string& folder,
                                              const std::u16string& runId, int waitSeconds) {
    std::vector<std::u16string> arguments = {
        setup.toolPath,
        link,
        u"--bt-metadata-only=true",
        u"--bt-save-metadata=true",
        u"--dir=" + folder,
        u"--bt-stop-timeout=" + DecimalText(static_cast<uint32_t>(waitSeconds)),
        u"--gid=" + runId,
        ConfigArgument(setup)};
    AddPeerArguments(setup, arguments);
    return arguments;
}

std::u16string NewRunId() {
    std::random_device random;
    uint64_t id = 0;
    while (id == 0) id = uint64_t{random()} << 32 | random();
    return HexText(id);
}

std::u16string RunNumber(const std::u16string& runId) {
    return runId.substr(0, 6);
}

}  // namespace quarvel
