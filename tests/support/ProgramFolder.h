#pragma once

#include <filesystem>
#include <string>

// The system first: on Windows its header brings windows.h, whose macros must come before the
// core's names.
#ifdef _WIN32
#include "platform/win32/system/Win32System.h"
#else
#include "platform/posix/PosixSystem.h"
#include "platform/posix/UnicodeNameFold.h"
#endif

namespace quarvel::testing {

#ifdef _WIN32
using NativeSystem = Win32System;
#else
using NativeSystem = PosixSystem;
#endif

// The real system of this platform, but with the program's folder set by the test, so that the
// tool found there is whatever the test put in place.
class TestSystem : public NativeSystem {
  public:
    std::u16string folder;
    std::u16string ExecutableFolder() override { return folder; }
    // A test that needs one path limit sets it here, so that another test changing Windows'
    // long-path setting at the same time cannot move it.
    std::size_t longestPath = 0;
    std::size_t LongestPath() override {
        return longestPath != 0 ? longestPath : NativeSystem::LongestPath();
    }
#ifndef _WIN32
    // A folder below which the system is taken to fold case as a FAT stick does, where a test
    // cannot mount one.
    std::u16string foldingFolder;
    const NameFold* FolderNameFold(const std::u16string& folder) override {
        if (!foldingFolder.empty() && folder.starts_with(foldingFolder)) return &UnicodeNameFold();
        return NativeSystem::FolderNameFold(folder);
    }
#endif
};

// The real tool the project builds for this system.
std::filesystem::path RealTool();

// A configuration of the real tool that keeps it on this machine (no DHT, no local peer
// discovery, and a finished download ends its run instead of seeding), in dir as the program's
// own configuration of its tool, and for a tool a test runs itself in dir's "home", where HOME
// then points.
void PrepareToolHome(const std::filesystem::path& dir);

// A fresh folder that stands in for the program's folder (its name holds a space and a
// non-ASCII letter, as a user's may), with the tool's test configuration in it. Removed with the
// object.
class ProgramFolder {
  public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // The folder as the program's folder is given: ending with a delimiter.
    std::u16string Delimited() const;
    // The tool's file in it (aria2c, or aria2c.exe on Windows).
    std::filesystem::path ToolFile() const;
    // Puts a program there as the tool.
    void PutTool(const std::filesystem::path& program) const;
    // Writes a file (a name in UTF-8) into the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;

    std::filesystem::path dir;
};

}  // namespace quarvel::testing
