#pragma once
// The project file: the driver's option string kept between runs in the
// project folder, as the IDE keeps it in its project.
//
//   # tlvdbg project: the TELVORA option string of this project
//   options=-O2 -R1.000 -W0 -L1, -U5, ...

#include <string>

namespace frontend {

constexpr char PROJECT_FILE_NAME[] = "tlvdbg.project";
// The driver's own settings file in the project folder (trace settings).
constexpr char DRIVER_CONFIG_FILE_NAME[] = "quilloconf.ini";
// Where a damaged project file is moved aside so that nothing of it is lost.
constexpr char DAMAGED_SUFFIX[] = ".damaged";

struct ProjectFile {
    enum class Status { Missing, Loaded, Damaged };
    Status status = Status::Missing;
    std::string options;  // Loaded only
    std::string problem;  // Damaged only: what is wrong, with the line
};

// folder ends with a path separator.
std::string projectFilePath(const std::string& folder);

// Where a project without --project keeps its settings when no program names
// a folder: $XDG_STATE_HOME/tlvdbg, else ~/.local/state/tlvdbg (on Windows
// %LOCALAPPDATA%\tlvdbg); made when missing. "" with the reason in error
// when there is none.
std::string stateFolder(std::string* error);
// The folder a file is in, ending with a separator ("./" for a bare name).
std::string folderOf(const std::string& path);
ProjectFile readProjectFile(const std::string& path);
// Replaces the file whole (a new file renamed into place); false with the
// reason in error.
bool writeProjectFile(const std::string& path, const std::string& options, std::string* error);

}  // namespace frontend
