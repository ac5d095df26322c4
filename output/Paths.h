#pragma once

#include <string>
#include <string_view>

// The rules for paths and file names that differ between the two systems, in one place: the
// rest of the core asks these instead of testing the system itself.
namespace quarvel {

#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
inline constexpr char16_t kToolFileName[] = u"aria2c.exe";
#else
inline constexpr char16_t kPathDelimiter = u'/';
inline constexpr char16_t kToolFileName[] = u"aria2c";
#endif

// The file-name part of a path: what follows its last folder delimiter (or drive colon).
std::u16string FileNamePart(std::u16string_view path);

// A name inside a folder, with one delimiter between them.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// A folder's path in the form that names it once: trailing delimiters dropped; on Windows,
// where names are compared without case and either slash delimits, folded to lower case and
// backslashes. Two texts naming one folder this way give one form.
std::u16string FolderKey(std::u16string_view folder);

// The local path a file URL names ("file:///home/a%20b.torrent", "file://localhost/…"; on
// Windows "file:///C:/…"), as desktops may hand a file over; any other text as it is.
std::u16string PathOfFileUrl(std::u16string_view text);

// A torrent's path below the output folder as the tool writes it unasked: '/'-joined, with
// control characters (unless controls is false), and on Windows \"*:<>?| too, written as %XX.
std::u16string ToolEscapedPath(std::u16string_view path, bool controls = true);

// Whether a name is one of Windows' device names (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and their
// superscript forms, CONIN$, CONOUT$), which name the device in every folder, with any extension.
bool WindowsDeviceName(std::u16string_view name);

// A name's length as this system's file systems limit it: UTF-8 bytes on Linux, UTF-16 units
// on Windows. A name component may be kMaxNameLength long.
std::size_t NameLength(std::u16string_view name);
inline constexpr std::size_t kMaxNameLength = 255;
// The longest start of name, cut between characters, whose NameLength is at most limit.
std::u16string_view NameCut(std::u16string_view name, std::size_t limit);

// A file name made from a torrent's name that is safe on both systems: no folder delimiters,
// no characters Windows forbids, no control characters, no bidirectional controls (which make
// a name read as another, "abc\u202Egpj.exe" as "abcexe.jpg"), not a device name, not hidden,
// not ending in a dot or space, at most kSafeNameLength long (NameLength), so that " (999)",
// ".torrent" and ".download" still fit a name. Empty when nothing is left.
inline constexpr std::size_t kSafeNameLength = 150;
std::u16string SafeFileName(std::u16string_view name);

// The output folder proposed for a torrent file: the file's path with ".download" and a
// delimiter; when that name would be too long to be made, the file's name is cut to fit.
std::u16string ProposedFolder(std::u16string_view torrentPath);

}  // namespace quarvel
