/*
 * Runs vendrik as a terminal front-end. parseOptions turns the arguments into Options, and
 * runVendrik picks the clock, makes the form headless, claims the single-instance section and then
 * drives the form from typed lines. runWindow alternates between reading one key per line and,
 * while an update runs, followUpdate. followUpdate handles the worker's messages and prints
 * progress steps and the report's failure lines. Message boxes the worker asks for are answered on
 * the console through the responder, and the exit code comes from the form's last report.
 */
#include "updater/vendrik.h"

#include <cctype>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_ui.h"
#include "platform/ui/terminal.h"
#include "updater/main_form.h"
#include "updater/single_instance.h"

namespace vendrik {

const char kHelp[] =
    "Usage: vendrik [--batch] [--load] [--virtual-clock] [--emulated-probe V]\n"
    "Writes new firmware into the one TARN probe attached (USB, or a probe served in\n"
    "$TLV_USB_DIR). Only one vendrik runs per program file; a second start leaves\n"
    "at once.\n"
    "\n"
    "Window (a status line, a progress bar and two buttons, pressed by typing a key\n"
    "and Enter; the end of input closes the window):\n"
    "  l, load          start the update (probe flag, identification, then the start\n"
    "                   or release image when needed); the result comes in a message box\n"
    "  c, close         close the window (after a running update has ended)\n"
    "  s, show          show the window again\n"
    "\n"
    "Options:\n"
    "  --load           press Load at start\n"
    "  --batch          answer every message box with its first button\n"
    "  --virtual-clock  run all waits on a virtual clock (for tests)\n"
    "  --emulated-probe V  update an emulated probe with firmware V (e.g. 3.11) that\n"
    "                   runs inside vendrik instead of a USB probe: to try the updater\n"
    "                   without a probe, and for tests\n"
    "  --help           this text\n"
    "  --version        the kit's version (as the only argument)\n"
    "\n"
    "Exit codes: 0 updated, up to date or closed without an update; 1 communication\n"
    "error (also several probes attached); 2 bad usage; 3 another vendrik is running;\n"
    "4 no probe found; 5 the single-instance section could not be made.\n";

namespace {

struct Key {
    const char* shortName;
    const char* longName;
    int control;  // the button it presses, or 0
};
constexpr int kShowKey = -1;
constexpr Key kKeys[] = {
    {"l", "load", kLoadButton},
    {"c", "close", kButton2},
    {"s", "show", kShowKey},
};

// "N.NN": how a probe reports its firmware version.
bool firmwareVersionText(const std::string& text) {
    // Indices are read only after the size check, as && stops at the first false; 3.11 passes,
    // while 3.1 and 31.1 do not.
    const auto digit = [&](size_t i) {
        return std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    return text.size() == 4 && digit(0) && text[1] == '.' && digit(2) && digit(3);
}

int keyFor(std::string typed) {
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t first = typed.find_first_not_of(" \t\r");
    const size_t last = typed.find_last_not_of(" \t\r");
    // The line is lowercased, then trimmed of spaces, tabs and carriage returns: " Load" with a
    // trailing carriage return becomes "load" and presses kLoadButton; a blank line becomes empty
    // and matches no key.
    typed = first == std::string::npos ? "" : typed.substr(first, last - first + 1);
    for (const Key& k : kKeys)
        if (typed == k.shortName || typed == k.longName) return k.control;
    // 0 means no key; kShowKey is -1, so it never matches a control id.
    return 0;
}

void renderWindow(const TMainForm& form, std::ostream& out) {
    out << "== " << form.caption() << " ==\n";
    const std::string label = form.text(kLabel1);
    if (!label.empty()) out << "  " << label << "\n";
    out << "  " << platform::ui::progressBarText(form.position(kProgressBar)) << "\n";
    out << "  " << (form.enabled(kLoadButton) ? "[l] Load" : "(l) Load, busy") << "   [c] Close\n";
}

int exitCodeFor(const TMainForm& form) {
    // No report means Load was never pressed, which counts as success.
    if (!form.lastReport()) return kExitOk;
    switch (form.lastReport()->result) {
        case UpdateResult::Updated:
        case UpdateResult::UpToDate:
            return kExitOk;
        case UpdateResult::NoProbe:
            return kExitNoProbe;
        case UpdateResult::CommunicationError:
            break;
    }
    // CommunicationError, which also covers several attached probes, ends here with 1.
    return kExitCommunicationError;
}

// Handles the worker's messages until the update has ended, drawing each
// progress step.
void followUpdate(TMainForm& form, std::ostream& out, std::ostream& err) {
    int shown = form.position(kProgressBar);
    while (form.updateRunning()) {
        const uint32_t id = form.handleNextMessage();
        // Only a changed position is drawn, so repeated steps at the same percent print once.
        if (id == kMsgSetProgress && form.position(kProgressBar) != shown) {
            shown = form.position(kProgressBar);
            out << "  " << platform::ui::progressBarText(shown) << "\n";
        }
        if (id == kMsgUpdateEnded) {
            const UpdateReport& report = *form.lastReport();
            if (report.result != UpdateResult::Updated && report.result != UpdateResult::UpToDate) {
                err << "vendrik: " << report.reason << "\n";
                if (!report.detail.empty()) err << report.detail << "\n";
            }
            // These lines appear only when several probes were attached, as only then is the list
            // filled.
            for (size_t i = 0; i < report.probes.size(); ++i) {
                const TARNDeviceInfoType& p = report.probes[i];
                err << "vendrik: probe " << i + 1 << ": "
                    << (!p.isConnected ? "could not be opened"
                        : p.isUsed     ? "used by another program"
                                       : "firmware " + p.firmwareVer)
                    << "\n";
            }
        }
    }
}

void runWindow(TMainForm& form, bool pressLoad, std::istream& in, std::ostream& out,
               std::ostream& err) {
    renderWindow(form, out);
    if (pressLoad) {
        out << "vendrik> load\n";
        form.userClick(kLoadButton);
    }
    std::string line;
    while (!form.ended()) {
        // While an update runs, no line is read; followUpdate returns once the worker has ended,
        // and the window is drawn again unless it has closed.
        if (form.updateRunning()) {
            out << "  " << form.text(kLabel1) << "\n";
            followUpdate(form, out, err);
            if (!form.ended()) renderWindow(form, out);
            continue;
        }
        out << "vendrik> " << std::flush;
        // End of input presses Close, so input that runs out still ends the program.
        if (!std::getline(in, line)) {
            out << "close\n";
            form.userClick(kButton2);
            continue;
        }
        const int key = keyFor(line);
        if (key == kShowKey) {
            renderWindow(form, out);
        } else if (key != 0) {
            form.userClick(key);
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            out << "keys: l (Load), c (Close), s (show the window)\n";
        }
    }
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    // Only the first error is kept, but later arguments are still read, so --help after a bad
    // argument still sets help.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--batch")
            o.batch = true;
        else if (a == "--load")
            o.load = true;
        else if (a == "--virtual-clock")
            o.virtualClock = true;
        else if (a == "--emulated-probe" && i + 1 < args.size()) {
            // The next argument is taken as the version even when it looks like an option:
            // --emulated-probe --batch reports a bad version and does not set batch.
            const std::string& version = args[++i];
            if (firmwareVersionText(version))
                o.emulatedProbe = version;
            else if (o.error.empty())
                o.error = "--emulated-probe takes a firmware version N.NN, such as 3.11 (got \"" +
                          version + "\")";
        } else if (a == "--emulated-probe" && o.error.empty())
            o.error = "--emulated-probe needs a firmware version";
        else if (o.error.empty())
            o.error = "unknown argument \"" + a + "\"";
    }
    return o;
}

int runVendrik(const Options& options, const std::string& programPath, std::istream& in,
               std::ostream& out, std::ostream& err) {
    platform::VirtualClock virtualClock;
    // The virtual clock lives on this function's stack and outlives the form, which is made after
    // it and destroyed before it.
    platform::Clock& clock = options.virtualClock ? static_cast<platform::Clock&>(virtualClock)
                                                  : platform::defaultClock();
    // This front-end draws the window itself, in the terminal: no system
    // window opens beside it.
    struct HeadlessScope {
        // The scope sets the frontend back to none on every return path, the early ones below
        // included.
        HeadlessScope() { platform::ui::setFrontend(&platform::ui::headlessFrontend()); }
        ~HeadlessScope() { platform::ui::setFrontend(nullptr); }
    } headless;
    TMainForm form(clock);
    // The form is created before the section is claimed, because its window handle is what the
    // record keeps for a second start to bring forward.
    form.create();

    SingleInstance instance;
    // Window handles keep to 32 bits, so the record's field holds one whole.
    const intptr_t window = platform::ui::mainWindowOf(form);
    switch (instance.start(programPath, static_cast<uint32_t>(window))) {
        case SingleInstance::Start::Failed:
            err << "vendrik: " << instance.error() << "\n";
            form.destroy();
            return kExitSectionError;
        case SingleInstance::Start::AlreadyRunning:
            // The running one keeps the probe; its window is where the user works.
            platform::ui::bringToFront(static_cast<int32_t>(instance.runningWindow()));
            err << "vendrik: already running; use its window\n";
            form.destroy();
            return kExitAlreadyRunning;
        case SingleInstance::Start::First:
            break;
    }

    // Boxes are answered from the same input as the keys; with --batch each takes its first
    // button.
    platform::ui::ConsoleResponder responder(in, out, options.batch);
    platform::ui::ResponderScope scope(responder);
    runWindow(form, options.load, in, out, err);
    form.destroy();
    // A failed finish is reported but does not change the exit code, which comes from the last
    // update alone.
    if (!instance.finish()) err << "vendrik: " << instance.error() << "\n";
    return exitCodeFor(form);
}

}  // namespace vendrik
