#include "support/MountedVolume.h"

#include <unistd.h>

#include <thread>
#include <vector>

#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel::testing {

namespace fs = std::filesystem;

namespace {

// What a failed command said, on one line.
std::string Said(const Captured& run) {
    std::string text = run.exitCode < 0 ? "it could not start" : run.output;
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

const char* VolumeName(VolumeKind kind) {
    switch (kind) {
        case VolumeKind::Vfat:
            return "FAT volume";
        case VolumeKind::Exfat:
            return "exFAT volume";
        case VolumeKind::ExfatFuse:
            return "exFAT volume through FUSE";
        case VolumeKind::Ext4Casefold:
            return "ext4 volume with casefold";
    }
    return "?";
}

MountedVolume::MountedVolume(VolumeKind kind, const fs::path& where) {
    const std::string name = VolumeName(kind);
    if (geteuid() != 0) {
        why = "mounting the " + name + " needs root";
        return;
    }
    if (kind == VolumeKind::Ext4Casefold && !fs::exists("/sys/fs/ext4/features/casefold")) {
        why = "this kernel's ext4 has no casefold (it is built without CONFIG_UNICODE)";
        return;
    }
    fs::create_directories(where);
    image_ = where / "volume.img";
    root_ = where / "volume";
    fs::create_directories(root_);
    WriteFile(image_, "");
    fs::resize_file(image_, 64u << 20);
    std::vector<std::string> make, mount;
    switch (kind) {
        case VolumeKind::Vfat:
            make = {"mkfs.vfat", image_.string()};
            mount = {"mount", "-t", "vfat", "-o", "loop,utf8=1,shortname=mixed"};
            break;
        case VolumeKind::Exfat:
            make = {"mkfs.exfat", image_.string()};
            mount = {"mount", "-t", "exfat", "-o", "loop"};
            break;
        case VolumeKind::ExfatFuse:
            make = {"mkfs.exfat", image_.string()};
            mount = {"mount", "-t", "exfat-fuse", "-o", "loop"};
            break;
        case VolumeKind::Ext4Casefold:
            make = {"mkfs.ext4", "-q", "-O", "casefold", image_.string()};
            mount = {"mount", "-o", "loop"};
            break;
    }
    const Captured made = RunCapture(make);
    if (made.exitCode != 0) {
        why = "cannot make the " + name + " (" + make[0] + ": " + Said(made) + ")";
        return;
    }
    mount.push_back(image_.string());
    mount.push_back(root_.string());
    const Captured mountRun = RunCapture(mount);
    if (mountRun.exitCode != 0) {
        why = "cannot mount the " + name + " here: " + Said(mountRun);
        return;
    }
    mounted = attached_ = true;
    folder = root_;
    if (kind == VolumeKind::Ext4Casefold) {
        folder = root_ / "folded";
        fs::create_directories(folder);
        const Captured attribute = RunCapture({"chattr", "+F", folder.string()});
        if (attribute.exitCode != 0) {
            why = "cannot give a folder the casefold attribute: " + Said(attribute);
            mounted = false;
        }
    }
}

MountedVolume::~MountedVolume() {
    std::error_code ignored;
    if (attached_) {
        // A tool that is still ending may keep the volume busy for a moment; a lazy unmount is
        // the last resort, never a mount left behind.
        bool unmounted = false;
        for (int i = 0; i < 50 && !unmounted; ++i) {
            const Captured run = RunCapture({"umount", root_.string()});
            unmounted = run.exitCode == 0 || run.output.find("not mounted") != std::string::npos;
            if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!unmounted) RunCapture({"umount", "-l", root_.string()});
    }
    if (!root_.empty()) fs::remove(root_, ignored);
    if (!image_.empty()) fs::remove(image_, ignored);
}

}  // namespace quarvel::testing
