/*
 * Keeps the driver's option string in a project file between runs, and moves the project folder
 * when a program is read from elsewhere. readProjectFile sorts a file into missing, loaded or
 * damaged, and loadProjectFile turns each case into the options the target sets, falling back to
 * the device's flash defaults and moving a damaged file aside. saveProjectFile writes the record's
 * current options through writeProjectFile, which writes a temporary file and then replaces the
 * real one whole. A failed write therefore leaves the old file as it was. Folders passed around
 * here end with a separator, as folderOf and stateFolder return them.
 */
#include "frontend/targets/driver/project_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "frontend/targets/driver/driver_target.h"
#include "frontend/targets/driver/flash_commands.h"
#include "interfaces/agdi.h"
#include "platform/file/file.h"

namespace frontend {

namespace {
constexpr char HEADER[] = "# tlvdbg project: the TELVORA option string of this project";
constexpr char OPTIONS_KEY[] = "options=";

ProjectFile damaged(const std::string& problem) {
    ProjectFile f;
    f.status = ProjectFile::Status::Damaged;
    f.problem = problem;
    return f;
}

// Tab is the only control character a line may hold; any other byte below 0x20 marks the file
// damaged. The cast to unsigned char lets bytes of 0x80 and above pass, so UTF-8 text is kept.
bool printable(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    return true;
}
}  // namespace

std::string projectFilePath(const std::string& folder) {
    return folder + PROJECT_FILE_NAME;
}

std::string stateFolder(std::string* error) {
    namespace fs = std::filesystem;
    // A variable set to an empty string counts as unset, so an empty XDG_STATE_HOME falls through
    // to HOME.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    fs::path folder;
#ifdef _WIN32
    if (const char* local = set("LOCALAPPDATA")) folder = fs::path(local) / "tlvdbg";
#else
    if (const char* state = set("XDG_STATE_HOME"))
        folder = fs::path(state) / "tlvdbg";
    else if (const char* home = set("HOME"))
        folder = fs::path(home) / ".local" / "state" / "tlvdbg";
#endif
    if (folder.empty()) {
        if (error != nullptr) *error = "no home folder is set";
        return "";
    }
    std::error_code ec;
    // create_directories reports no error when the folder already exists, so every call can make
    // sure of it.
    fs::create_directories(folder, ec);
    if (ec) {
        if (error != nullptr) *error = folder.string() + ": " + ec.message();
        return "";
    }
    // The trailing '/' lets projectFilePath append the file name directly.
    return folder.string() + "/";
}

std::string folderOf(const std::string& path) {
    // Both separators count: "C:\prj\a.hex" gives "C:\prj\", "src/a.hex" gives "src/", and a bare
    // "a.hex" gives "./".
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

ProjectFile readProjectFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Only ENOENT means a new project. Any other reason for a failed open is reported as damage,
    // so loadProjectFile warns and tries to move the file aside.
    if (!in) {
        if (errno == ENOENT) return {};
        return damaged(std::string("cannot be read: ") + std::strerror(errno));
    }
    ProjectFile f;
    bool found = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A file saved with CRLF line ends reads the same as one with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number);
        if (!printable(line)) return damaged(where + " holds control characters");
        if (line.empty() || line[0] == '#') continue;
        // Only blank lines, comments and one options= line are accepted, so a file edited into
        // another shape is never half read.
        if (line.compare(0, std::strlen(OPTIONS_KEY), OPTIONS_KEY) != 0)
            return damaged(where + " is not \"" + OPTIONS_KEY + "...\"");
        if (found) return damaged(where + " gives the options a second time");
        f.options = line.substr(std::strlen(OPTIONS_KEY));
        // The project record's options field holds AG_OPTIONS_SIZE bytes including its terminator,
        // so the longest text kept is one byte shorter.
        if (f.options.size() >= AG_OPTIONS_SIZE)
            return damaged(where + ": the options are longer than a project keeps");
        found = true;
    }
    // Only bad() is checked, because the loop ending at end of file sets eof and fail as a matter
    // of course.
    if (in.bad()) return damaged("cannot be read");
    // A file holding only comments is damage, not a new project.
    if (!found) return damaged("no \"" + std::string(OPTIONS_KEY) + "...\" line");
    f.status = ProjectFile::Status::Loaded;
    return f;
}

bool writeProjectFile(const std::string& path, const std::string& options, std::string* error) {
    const std::string temporary = path + ".new";
    {
        // The text goes to path + ".new" first, so a write that fails part way never touches the
        // existing file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << HEADER << "\n" << OPTIONS_KEY << options << "\n";
        // Flushing before the check makes a write error still held in the stream's buffer show up
        // in out's state.
        out.flush();
        if (!out) {
            if (error != nullptr) *error = std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (!platform::file::replaceFile(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// ---- the debugger's side ---------------------------------------------------

void DriverTarget::loadProjectFile() {
    const std::string path = projectFilePath(projectFolder_);
    const ProjectFile f = readProjectFile(path);
    switch (f.status) {
        case ProjectFile::Status::Missing:
            // Missing means a new project, which takes the device's flash defaults alone.
            setOptions(withDeviceFlashOptions(""));  // a new project
            return;
        case ProjectFile::Status::Loaded:
            setOptions(f.options);
            return;
        case ProjectFile::Status::Damaged: {
            setOptions(withDeviceFlashOptions(""));
            const std::string aside = path + DAMAGED_SUFFIX;
            // Moving the file aside keeps its contents when a later save replaces path; the
            // warning below mentions the copy only if the move worked.
            const bool moved = platform::file::replaceFile(path, aside);
            // A warning: the session goes on with the default settings.
            err_ << "*** The project file " << path << " is damaged (" << f.problem
                 << "): using the default settings";
            if (moved) err_ << "; the damaged file is kept as " << aside;
            err_ << ".\n";
            return;
        }
    }
}

void DriverTarget::programRead(const std::string& path) {
    if (!followProgramFolder_) return;
    const std::string folder = folderOf(path);
    // In the same folder there is nothing to move, and the driver keeps the project it has.
    if (folder == projectFolder_) return;
    // The driver's settings file is copied, not moved, through createNewFile, and the copy's
    // result is ignored.
    std::ifstream old(projectFolder_ + DRIVER_CONFIG_FILE_NAME, std::ios::binary);
    if (old) {
        std::stringstream text;
        text << old.rdbuf();
        (void)platform::file::createNewFile(folder + DRIVER_CONFIG_FILE_NAME, text.str());
    }
    setProjectFolder(folder);
    // A running session's driver is handed the project again so that it learns of the new folder.
    if (running_) handOverProject();
}

void DriverTarget::saveProjectFile() {
    if (!keepProjectFile_) return;
    const std::string path = projectFilePath(projectFolder_);
    std::string error;
    // strnlen bounds the copy to the field, so an options array without a terminator is not read
    // past its end.
    const std::string options(project_.options, strnlen(project_.options, sizeof project_.options));
    const bool written = writeProjectFile(path, options, &error);
    // A warning, said once for a folder that takes no file, not at every save.
    if (!written && unwritableNoted_ != path)
        err_ << "*** The project file " << path << " cannot be written: " << error << "\n";
    unwritableNoted_ = written ? "" : path;
}

}  // namespace frontend
