#pragma once

#include <filesystem>
#include <string>

// A file system of one kind made for one test in an image under a folder of the test's, mounted
// there by the test (it runs as root), unmounted and removed with the object. Linux only.
namespace quarvel::testing {

enum class VolumeKind {
    Vfat,          // the kernel's FAT, mounted as desktops mount a stick (utf8, mixed short names)
    Exfat,         // the kernel's exFAT
    ExfatFuse,     // exFAT through FUSE (exfat-fuse), where the kernel has no exFAT of its own
    Ext4Casefold,  // an ext4 volume made with casefold, in a folder with the casefold attribute
};

class MountedVolume {
  public:
    MountedVolume(VolumeKind kind, const std::filesystem::path& where);
    ~MountedVolume();
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    bool mounted = false;
    std::string why;               // why it is not, where it is not
    std::filesystem::path folder;  // where to write: the volume's root, or its casefold folder

  private:
    std::filesystem::path image_, root_;
    bool attached_ = false;  // mounted by this object, whether or not it could be used
};

// The volume's kind in words ("FAT volume").
const char* VolumeName(VolumeKind kind);

}  // namespace quarvel::testing
