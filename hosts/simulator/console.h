#pragma once
// tlvsim's command language, in the style of the IDE's command window:
// LOAD, G, T, BS/BK/BL, U, D/E, R, RESET, MENU, DLG, register and VTR
// display and assignment by name. The commands are a table; each returns
// false (after saying why) when it fails.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "simhost/sim_host.h"

namespace tlvsim {

class Console {
  public:
    Console(SimHost& host, std::ostream& out);

    // One command line; false when the command failed or is unknown.
    bool execute(const std::string& line);
    // Several commands separated by ';' (outside double quotes); all run,
    // false when one failed.
    bool executeAll(const std::string& commands);
    bool quitRequested() const { return quit_; }
    // The command help for --help and HELP.
    static std::string help();

    // The serial window: each S0OUT value as a character.
    void serialCharacter(uint32_t value);

    struct Command {
        const char* name;
        const char* usage;
        const char* summary;
        bool (Console::*run)(const std::string& arguments);
    };

    // The command handlers, reached through the command table.
    bool load(const std::string& arguments);
    bool go(const std::string& arguments);
    bool trace(const std::string& arguments);
    bool breakSet(const std::string& arguments);
    bool breakKill(const std::string& arguments);
    bool breakList(const std::string& arguments);
    bool unassemble(const std::string& arguments);
    bool display(const std::string& arguments);
    bool enter(const std::string& arguments);
    bool registers(const std::string& arguments);
    bool reset(const std::string& arguments);
    bool listVtrs(const std::string& arguments);
    bool menu(const std::string& arguments);
    bool dialog(const std::string& arguments);
    bool showHelp(const std::string& arguments);
    bool quit(const std::string& arguments);

  private:
    bool assign(const std::string& name, const std::string& value);
    bool show(const std::string& name);
    bool fail(const std::string& message);
    void reportStop(const RunOutcome& outcome);
    void afterUserAction();
    void endSerialLine();
    void showVtr(const VtrCell& vtr);
    void reportLibraryReset(uint32_t address);

    SimHost& host_;
    std::ostream& out_;
    uint32_t nextUnassemble_ = 0;
    bool quit_ = false;
    bool serialOpenLine_ = false;
};

// Writes a string to a VTR character by character (e.g. S0IN = "text").
// A VTR that takes strings is listed in the console's string table.
struct StringVtr {
    const char* name;
    bool (*write)(SimHost& host, VtrCell& vtr, const std::string& text);
};

}  // namespace tlvsim
