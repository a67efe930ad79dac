// Where the window's captures go and what they are called. Screenshots go to the user's pictures
// folder and recordings to the videos folder, each in a Retrace folder of its own, as the user's
// folders file of the desktop names them (user-dirs.dirs, which xdg-user-dir reads); to the
// current folder where it names none; to one folder for both when --capture-dir gives it. Each
// capture is numbered one above the highest number of its kind in its folder, as emulators and
// players name theirs, so none overwrites another and they sort in the order they were taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace retrace::host {

enum class CaptureKind { Screenshot, Recording };

// The folder that user-dirs.dirs text gives to `key` (XDG_PICTURES_DIR): "$HOME/..." or an
// absolute path, in double quotes, a backslash escaping the character after it. Nothing for a key
// it does not name, for a value of another form, and for the home folder itself, which is how the
// file turns a folder off.
std::optional<std::filesystem::path> UserFolder(std::string_view dirs_text, std::string_view key,
                                                const std::string& home);

// The user's folder for captures of `kind` as the desktop's folders file names it: the file is
// user-dirs.dirs in `config_home` (XDG_CONFIG_HOME) where that is absolute, else in ~/.config.
// Nothing when the file is missing or is not a regular file.
std::optional<std::filesystem::path> DesktopFolder(CaptureKind kind, const std::string& config_home,
                                                   const std::string& home);

// The folder for a capture: `capture_dir` when given, else the user's folder of its kind with
// a Retrace folder in it, else the current folder (an empty path). The folder given, or the
// Retrace folder, is made when missing; the user's own folder is not. Throws OutputError when
// it cannot be made.
std::filesystem::path CaptureFolder(const std::string& capture_dir, CaptureKind kind);

// A new, empty file in `folder`, retrace-NNNN.EXTENSION numbered one above the highest there,
// created exclusively so that no other capture, of this run or another, can take its name. The
// capture is then written over it. Throws OutputError.
std::filesystem::path NewCaptureFile(const std::filesystem::path& folder,
                                     std::string_view extension);

// Removes a file NewCaptureFile made whose capture was never written over it.
void DropCaptureFile(const std::filesystem::path& path);

}  // namespace retrace::host
