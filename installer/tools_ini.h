// pollax: registers the TELVORA driver and chip database in µVision's TOOLS.INI.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace pollax {

enum class Action { none, add, remove };

// One line the tool manages; an existing one is recognised by prefix, number and value alone.
struct ManagedEntry {
    std::string_view section;
    std::string_view prefix;
    std::string_view value;
    std::string_view description;
    std::string_view addMessage;
};

inline constexpr std::string_view kC51 = "[C51]";
inline constexpr std::string_view kUv2 = "[UV2]";

inline constexpr std::array<ManagedEntry, 3> kManagedEntries{{
    {kC51, "TDRV", "=BIN\\TELVORA.DLL", "Telvora USB Target Driver", "add [C51] TELVORA.DLL\n"},
    {kC51, "TDRV", "=BIN\\TELVORA_NEW.DLL", "Telvora new Driver", "add [C51] TELVORA_new.DLL\n"},
    {kUv2, "CDB", "=UV2\\TELVORA.CDB", "TELVORA", "add [UV2] TELVORA.CDB\n"},
}};

// Every check looks at the start of a piece of this many characters, as the IDE's own
// tools read the file; lines are still written whole.
inline constexpr std::size_t kPieceLength = 999;

// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoToolsIni = -1;
inline constexpr int kExitWriteFailed = 1;

// Next free number of `prefix` keys in `section`: highest number plus one, or 0.
[[nodiscard]] long nextFreeNumber(std::string_view text, std::string_view section,
                                  std::string_view prefix);

// Lowest number k <= limit of a line in `section` that begins with prefix, k and value.
[[nodiscard]] std::optional<long> lowestEntry(std::string_view text, std::string_view section,
                                              std::string_view prefix, std::string_view value,
                                              long limit);

struct Edit {
    std::string_view section;
    std::string check;   // empty: a plain copy
    std::string insert;  // written after each matching line of the section on add
    Action action = Action::none;
};

struct EditResult {
    std::string text;
    int changes = 0;  // lines inserted or dropped
};

// Copies `text` line by line, inserting after or dropping the lines of the section that begin
// with the check text; prints "inster " / "delete " for each change to `log`.
[[nodiscard]] EditResult copyAndEdit(std::string_view text, const Edit& edit, std::ostream& log);

// The whole tool, run in `folder`; `argument` is the command-line argument if one was given.
[[nodiscard]] int runPollax(const std::filesystem::path& folder,
                            std::optional<std::string_view> argument, std::ostream& out,
                            std::ostream& err);

}  // namespace pollax
