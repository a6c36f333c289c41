#include "emulator/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace emulator {

namespace {

enum class Opt {
    Help,
    Folder,
    Verbose,
    Interface,
    Firmware,
    Kind,
    ProbeId,
    Voltage,
    Flag,
    Description,
    IpVersion,
    Comparators,
    NoOpcode,
    TraceSize,
    TraceAreaEnd,
    NoAutoIncrement,
    BankBit,
    Mode24,
    Running,
    FlashSize,
    BlockSize,
    SectorSize,
    Blank,
    Commands,
    CodeRam,
    XdataSize,
    Speed,
    Hex,
    Silent,
    NoIp,
    LoseLinkAfter,
    Held,
    Peripherals,
    NoPeripherals,
    Oscillator,
    Uart,
    UartIn,
};

struct OptionInfo {
    const char* name;
    Opt id;
    const char* value;  // nullptr: a switch
    const char* help;
};

constexpr OptionInfo kOptions[] = {
    {"--help", Opt::Help, nullptr, "show this text"},
    {"--folder", Opt::Folder, "NAME",
     "device folder to serve, a name under $TLV_USB_DIR or an absolute path (default tarn0)"},
    {"--verbose", Opt::Verbose, nullptr, "log every packet and reply on stderr"},
    {"--interface", Opt::Interface, "wbus|jtag|ybus", "debug link to the IP (default ybus)"},
    {"--firmware", Opt::Firmware, "X.YY", "probe firmware version (default 4.02)"},
    {"--kind", Opt::Kind, "C", "probe kind letter; X is a programmer (default F)"},
    {"--probe-id", Opt::ProbeId, "N", "32-bit probe id"},
    {"--voltage", Opt::Voltage, "N", "IO voltage byte (default 0x23)"},
    {"--flag", Opt::Flag, "N", "probe flag at 0x000C00 (1 healthy, 0 or 2 broken)"},
    {"--description", Opt::Description, "TEXT", "USB device description"},
    {"--ip-version", Opt::IpVersion, "I0,I1,I2", "debug IP version triple (default 0x32,0,4)"},
    {"--comparators", Opt::Comparators, "N", "program comparators, 1 to 8 (default 4)"},
    {"--no-opcode-breakpoints", Opt::NoOpcode, nullptr, "IP without opcode breakpoints"},
    {"--trace-size", Opt::TraceSize, "N", "trace buffer bytes, 128..16384; 0: no trace"},
    {"--trace-area-end", Opt::TraceAreaEnd, "N", "trace area end in bytes"},
    {"--no-auto-increment", Opt::NoAutoIncrement, nullptr, "IP without code auto-increment"},
    {"--bank-address-bit", Opt::BankBit, nullptr, "IP with the bank address bit"},
    {"--mode24", Opt::Mode24, nullptr, "CPU starts in 24-bit addressing"},
    {"--running", Opt::Running, nullptr, "the program runs from power-on (for hot attach)"},
    {"--flash-size", Opt::FlashSize, "N", "code flash bytes (default 0x10000)"},
    {"--block-size", Opt::BlockSize, "N", "flash block bytes"},
    {"--sector-size", Opt::SectorSize, "N", "flash sector bytes (default 512)"},
    {"--blank", Opt::Blank, "N", "erased flash value, 0x00 or 0xFF (default 0xFF)"},
    {"--commands", Opt::Commands, "W,C,S", "flash write, chip-erase, sector-erase commands"},
    {"--code-ram", Opt::CodeRam, "BASE,SIZE", "code RAM at BASE of SIZE bytes"},
    {"--xdata-size", Opt::XdataSize, "N", "external RAM bytes (default 0x10000)"},
    {"--speed", Opt::Speed, "N", "instructions per millisecond while running (default 1000)"},
    {"--hex", Opt::Hex, "FILE", "Intel HEX program to preload"},
    {"--silent", Opt::Silent, nullptr, "fault: never answer"},
    {"--no-ip", Opt::NoIp, nullptr, "fault: IP commands answer 0xAA"},
    {"--lose-link-after", Opt::LoseLinkAfter, "N", "fault: go silent after N packets"},
    {"--held", Opt::Held, nullptr, "fault: another program holds the probe open"},
    {"--peripherals", Opt::Peripherals, "PATH",
     "TLV51 peripheral library behind the IP (default: the kit's libtlv51.so, installed or of this "
     "build)"},
    {"--no-peripherals", Opt::NoPeripherals, nullptr, "chip without the peripheral library"},
    {"--oscillator", Opt::Oscillator, "HZ", "oscillator the peripherals see (default 12000000)"},
    {"--uart", Opt::Uart, "PATH",
     "file or FIFO that receives what the chip's UART 0 sends (default: standard output)"},
    {"--uart-in", Opt::UartIn, "PATH", "file or FIFO whose bytes the chip's UART 0 receives"},
};

bool number(const std::string& text, uint32_t max, uint32_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool numberList(const std::string& text, size_t count, uint32_t max, uint32_t* out) {
    std::stringstream ss(text);
    std::string part;
    size_t i = 0;
    while (std::getline(ss, part, ',')) {
        if (i == count || !number(part, max, out[i])) return false;
        ++i;
    }
    return i == count;
}

bool powerOfTwoIn(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi && (v & (v - 1)) == 0;
}

bool apply(const OptionInfo& o, const std::string& v, DaemonOptions& d, std::string& error) {
    ProbeConfig& p = d.probe;
    uint32_t n = 0;
    uint32_t list[3] = {};
    auto bad = [&](const char* why) {
        error = std::string(o.name) + ": " + why + " (got \"" + v + "\")";
        return false;
    };
    switch (o.id) {
        case Opt::Help:
            d.help = true;
            return true;
        case Opt::Folder:
            if (v.empty()) return bad("needs a name");
            d.folder = v;
            return true;
        case Opt::Verbose:
            d.verbose = true;
            return true;
        case Opt::Interface:
            if (v == "wbus")
                p.interface = InterfaceKind::WBUS;
            else if (v == "jtag")
                p.interface = InterfaceKind::JTAG;
            else if (v == "ybus")
                p.interface = InterfaceKind::YBUS;
            else
                return bad("expected wbus, jtag or ybus");
            return true;
        case Opt::Firmware:
            if (v.size() != 4 || v[1] != '.') return bad("expected a version such as 3.33");
            p.firmwareVersion = v;
            return true;
        case Opt::Kind:
            if (v.size() != 1) return bad("expected one letter");
            p.probeKind = v[0];
            return true;
        case Opt::ProbeId:
            if (!number(v, 0xFFFFFFFF, p.probeId)) return bad("expected a 32-bit number");
            return true;
        case Opt::Voltage:
            if (!number(v, 0xFF, n)) return bad("expected a byte");
            p.ioVoltage = static_cast<uint8_t>(n);
            return true;
        case Opt::Flag:
            if (!number(v, 0xFF, n)) return bad("expected a byte");
            p.probeFlag = static_cast<uint8_t>(n);
            return true;
        case Opt::Description:
            p.description = v;
            return true;
        case Opt::IpVersion:
            if (!numberList(v, 3, 0xFF, list)) return bad("expected three bytes");
            for (int i = 0; i < 3; ++i) p.ipVersion[i] = static_cast<uint8_t>(list[i]);
            return true;
        case Opt::Comparators:
            if (!number(v, 8, n) || n == 0) return bad("expected 1 to 8");
            p.comparatorCount = static_cast<uint8_t>(n);
            return true;
        case Opt::NoOpcode:
            p.opcodeBreakpoints = false;
            return true;
        case Opt::TraceSize:
            if (!number(v, 16384, n) || (n != 0 && !powerOfTwoIn(n, 128, 16384)))
                return bad("expected 0 or a power of two from 128 to 16384");
            p.tracePresent = n != 0;
            p.traceBufferSize = n;
            return true;
        case Opt::TraceAreaEnd:
            if (!number(v, 127 * 1024, p.traceAreaEnd)) return bad("expected up to 130048");
            return true;
        case Opt::NoAutoIncrement:
            p.autoIncrement = false;
            return true;
        case Opt::BankBit:
            p.bankAddressBit = true;
            return true;
        case Opt::Mode24:
            p.mode24 = true;
            return true;
        case Opt::Running:
            p.runAtPowerOn = true;
            return true;
        case Opt::FlashSize:
            if (!number(v, 0x1000000, p.flashSize)) return bad("expected up to 16 MB");
            return true;
        case Opt::BlockSize:
            if (!number(v, 0x1000000, p.flashBlockSize) || p.flashBlockSize == 0)
                return bad("expected a size");
            return true;
        case Opt::SectorSize:
            if (!number(v, 0x10000, p.sectorSize) || p.sectorSize == 0)
                return bad("expected 1 to 65536");
            return true;
        case Opt::Blank:
            if (!number(v, 0xFF, n) || (n != 0 && n != 0xFF)) return bad("expected 0x00 or 0xFF");
            p.blankValue = static_cast<uint8_t>(n);
            return true;
        case Opt::Commands:
            if (!numberList(v, 3, 0xFF, list)) return bad("expected three bytes");
            p.writeCommand = static_cast<uint8_t>(list[0]);
            p.chipEraseCommand = static_cast<uint8_t>(list[1]);
            p.sectorEraseCommand = static_cast<uint8_t>(list[2]);
            return true;
        case Opt::CodeRam:
            if (!numberList(v, 2, 0x1000000, list)) return bad("expected BASE,SIZE");
            p.codeRamBase = list[0];
            p.codeRamSize = list[1];
            return true;
        case Opt::XdataSize:
            if (!number(v, 0x1000000, p.xdataSize)) return bad("expected up to 16 MB");
            return true;
        case Opt::Speed:
            if (!number(v, 100000000, p.instructionsPerMs)) return bad("expected a count");
            return true;
        case Opt::Hex:
            p.hexFile = v;
            return true;
        case Opt::Silent:
            p.faults.silent = true;
            return true;
        case Opt::NoIp:
            p.faults.noIp = true;
            return true;
        case Opt::LoseLinkAfter:
            if (!number(v, 0x7FFFFFFF, n)) return bad("expected a count");
            p.faults.loseLinkAfter = static_cast<int32_t>(n);
            return true;
        case Opt::Held:
            p.faults.heldByOther = true;
            return true;
        case Opt::Peripherals:
            if (v.empty()) return bad("needs a path");
            p.peripheralLibrary = v;
            d.noPeripherals = false;
            return true;
        case Opt::NoPeripherals:
            d.noPeripherals = true;
            return true;
        case Opt::Oscillator:
            if (!number(v, UINT32_MAX, p.oscillator) || p.oscillator == 0)
                return bad("expected a frequency in Hz");
            return true;
        case Opt::Uart:
            if (v.empty()) return bad("needs a path");
            d.uartOut = v;
            return true;
        case Opt::UartIn:
            if (v.empty()) return bad("needs a path");
            d.uartIn = v;
            return true;
    }
    return bad("not handled");
}

}  // namespace

bool parseDaemonOptions(const std::vector<std::string>& args, DaemonOptions& out,
                        std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const OptionInfo* found = nullptr;
        for (const OptionInfo& o : kOptions) {
            if (name == o.name) found = &o;
        }
        if (!found) {
            error = "unknown option \"" + args[i] + "\"";
            return false;
        }
        if (found->value && !inlineValue) {
            if (i + 1 == args.size()) {
                error = std::string(found->name) + " needs a value " + found->value;
                return false;
            }
            value = args[++i];
        } else if (!found->value && inlineValue) {
            error = std::string(found->name) + " takes no value";
            return false;
        }
        if (!apply(*found, value, out, error)) return false;
    }
    if (out.probe.flashBlockSize > out.probe.flashSize && out.probe.flashSize != 0) {
        out.probe.flashBlockSize = out.probe.flashSize;
    }
    return true;
}

std::string daemonUsage(const std::string& program, const std::string& folder) {
    std::string text =
        "Usage: " + program +
        " [options]\n"
        "Serves an emulated TARN2 probe as a USB device folder until SIGINT or SIGTERM.\n"
        "Device folders live in $TLV_USB_DIR, by default /tmp/tlv-usb-<uid>; tlvdbg --probe\n"
        "and vendrik find the probe there. Here that is " +
        folder +
        ".\n"
        "Without --uart, what the chip's UART 0 sends appears on standard output, as on a\n"
        "serial terminal.\n\nOptions:\n";
    auto line = [&text](std::string left, const char* help) {
        if (left.size() < 32) left.resize(32, ' ');
        text += left + " " + help + "\n";
    };
    for (const OptionInfo& o : kOptions)
        line(std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : ""), o.help);
    // --version is answered by the program before the options are read.
    line("  --version", "the kit's version (as the only argument)");
    text +=
        "\nExit codes: 0 stopped by SIGINT or SIGTERM, 1 the probe could not be served,\n"
        "2 bad usage.\n";
    return text;
}

}  // namespace emulator
