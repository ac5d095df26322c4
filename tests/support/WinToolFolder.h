#pragma once

#include <filesystem>
#include <string>

#include "platform/win32/Win32System.h"

namespace quarvel::testing {

// The Windows system with the program's folder set by the test.
class WinTestSystem : public Win32System {
  public:
    std::u16string folder;
    std::u16string ExecutableFolder() override { return folder; }
};

// A fresh folder (its name holds a space and a non-ASCII letter) that stands in for the
// program's folder, with the given tool in it as aria2c.exe and HOME pointing at a configuration
// that keeps the real tool on this machine. Removed with the object.
class WinToolFolder {
  public:
    explicit WinToolFolder(const std::filesystem::path& tool);
    ~WinToolFolder();
    WinToolFolder(const WinToolFolder&) = delete;
    WinToolFolder& operator=(const WinToolFolder&) = delete;

    // The folder as the program's folder is given: ending with a delimiter.
    std::u16string ProgramFolder() const { return dir.u16string() + u"\\"; }
    // Writes a file (a name in UTF-8) into the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

    std::filesystem::path dir;
};

}  // namespace quarvel::testing
