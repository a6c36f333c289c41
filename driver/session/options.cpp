#include "driver/session/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/session/state.h"

namespace telvora {

namespace {

// Signed decimal as the host's scanner reads it: leading white space is
// skipped and the number ends at the first character that cannot continue
// it; values beyond 32 bits saturate.
bool readInt(const char* p, int32_t* out) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    return true;
}

bool readFloat(const char* p, float* out) {
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) return false;
    *out = v;
    return true;
}

// Text value up to white space, bounded by the field.
void readText(const char* p, char* field) {
    size_t n = 0;
    while (p[n] != '\0' && !std::isspace(static_cast<unsigned char>(p[n])) &&
           n + 1 < TEXT_FIELD_SIZE) {
        field[n] = p[n];
        ++n;
    }
    field[n] = '\0';
}

bool startsWith(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// "<prefix><number>" into an int field.
bool tryInt(const char* p, const char* prefix, int32_t* field) {
    return startsWith(p, prefix) && readInt(p + std::strlen(prefix), field);
}

bool tryByte(const char* p, const char* prefix, uint8_t* field) {
    int32_t v = 0;
    if (!tryInt(p, prefix, &v)) return false;
    *field = static_cast<uint8_t>(v);
    return true;
}

void splitBytes(int32_t value, uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

int32_t joinBytes(const uint8_t* bytes, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

void parseA(const char* p, Settings& s) {
    int32_t v = 0;
    if (tryInt(p, "CMD", &v)) {
        splitBytes(v, s.flashCmd, 3);
    } else if (tryByte(p, "LE", &s.loadEnable)) {
    } else if (tryInt(p, "LD", &v)) {
        splitBytes(v, s.loadSfr, 4);
    } else if (tryByte(p, "WU", &s.writeUnit)) {
    } else if (tryInt(p, "SES", &s.flashSes)) {
    } else if (tryByte(p, "BV", &s.blankValue)) {
    } else if (tryInt(p, "CES", &s.flashCes)) {
    } else if (tryByte(p, "FN", &s.flashCount)) {
    } else if (tryInt(p, "CH", &s.flashCh)) {
    } else {
        readInt(p, &s.runAtEnd);
    }
}

void parseB(const char* p, Settings& s) {
    switch (*p) {
        case 'E':
            readInt(p + 1, &s.bankEnable);
            return;
        case 'K':
            readInt(p + 1, &s.bankK);
            return;
        case 'R':
            readInt(p + 1, &s.bankR);
            return;
        case 'S':
            readInt(p + 1, &s.bankS);
            return;
        case 'X':
            tryByte(p, "X", &s.bankByteCount);
            return;
        default:
            break;
    }
    int32_t v = 0;
    if (std::isdigit(static_cast<unsigned char>(*p)) && readInt(p, &v) &&
        s.bankBytesStored < s.bankByteCount) {
        s.bankBytes[s.bankBytesStored++] = static_cast<uint8_t>(v);
    }
}

void parseF(const char* p, Settings& s) {
    struct Named {
        const char* name;
        int32_t* field;
    };
    const Named ints[] = {
        {"LE", &s.flashSpacesOn},     {"L1A", &s.flashSpace[0][0]}, {"L1S", &s.flashSpace[0][1]},
        {"L2A", &s.flashSpace[1][0]}, {"L2S", &s.flashSpace[1][1]}, {"L3A", &s.flashSpace[2][0]},
        {"L3S", &s.flashSpace[2][1]}, {"AJ", &s.keptFaj},
    };
    for (const Named& n : ints)
        if (tryInt(p, n.name, n.field)) return;
    if (tryByte(p, "AS", &s.keptFas)) return;
    int32_t mhz = 0;
    if (std::isdigit(static_cast<unsigned char>(*p)) && readInt(p, &mhz))
        s.clockMHz = static_cast<float>(mhz);
}

void parseOption(char letter, const char* p, Settings& s) {
    int32_t v = 0;
    switch (letter) {
        case 'A':
            parseA(p, s);
            break;
        case 'B':
            parseB(p, s);
            break;
        case 'D':
            if (!tryByte(p, "R", &s.chain[2])) tryByte(p, "O", &s.chain[3]);
            break;
        case 'I':
            if (!tryByte(p, "R", &s.chain[0])) tryByte(p, "O", &s.chain[1]);
            break;
        case 'E':
            if (!tryInt(p, "D", &s.excludeEnd) && !tryInt(p, "E", &s.excludeOn))
                tryInt(p, "S", &s.excludeStart);
            break;
        case 'F':
            parseF(p, s);
            break;
        case 'M':
            if (*p == 'F') readText(p + 1, s.textMF);
            if (*p == 'D') readText(p + 1, s.textMD);
            break;
        case 'V':
            if (tryInt(p, "D", &s.voltageDontAsk)) break;
            if (tryInt(p, "V", &v)) s.voltageLevel = voltageLevelFromOption(v);
            break;
        case 'R':
            readFloat(p, &s.clockMHz);
            break;
        case 'C':
            readInt(p, &s.cacheCode);
            break;
        case 'G':
            readInt(p, &s.codeLimit);
            break;
        case 'H':
            readInt(p, &s.hotAttach);
            break;
        case 'J':
            if (readInt(p, &v)) {
                s.traceEnable = static_cast<uint8_t>(v >> 8);
                s.traceSize = static_cast<uint8_t>(v);
            }
            break;
        case 'L':
            readInt(p, &s.downloadAtStart);
            break;
        case 'N':
            readInt(p, &s.busWidth);
            break;
        case 'O':
            readInt(p, &s.downloadFlags);
            break;
        case 'Q':
            readInt(p, &s.keptQ);
            break;
        case 'S':
            if (readInt(p, &v)) s.executableOnly = v > 0 ? 1 : 0;
            break;
        case 'T':
            if (readInt(p, &v))
                s.interfaceType = (v == INTERFACE_WBUS || v == INTERFACE_YBUS) ? v : INTERFACE_JTAG;
            break;
        case 'U':
            if (readInt(p, &v)) s.uploadFlags = static_cast<uint8_t>(v);
            break;
        case 'W':
            readInt(p, &s.keptW);
            break;
        default:
            break;
    }
}

void setDefaults(Settings& s) {
    s.downloadFlags = 2;
    s.clockMHz = 1.0f;
    s.keptW = 0;
    s.downloadAtStart = 1;
    s.uploadFlags = 5;
    s.cacheCode = 1;
    s.voltageDontAsk = 1;
    s.voltageLevel = 1;
    s.busWidth = 1;
    s.executableOnly = 1;
    s.runAtEnd = 0;
    s.codeLimit = 0;
    s.keptQ = 1000000;
    s.traceEnable = 1;
    s.traceSize = 0;
    std::memset(s.flashCmd, 0, sizeof s.flashCmd);
    std::memset(s.loadSfr, 0, sizeof s.loadSfr);
    s.loadEnable = 0;
    s.interfaceType = INTERFACE_YBUS;
    std::memset(s.chain, 0, sizeof s.chain);
    s.bankBytesStored = 0;
    s.textMF[0] = '\0';
    s.textMD[0] = '\0';
}

}  // namespace

int voltageLevelFromOption(int value) {
    switch (value) {
        case 0:
            return 4;
        case 1:
            return 3;
        case 2:
            return 2;
        default:
            return 1;
    }
}

int voltageOptionFromLevel(int level) {
    switch (level) {
        case 2:
            return 2;
        case 3:
            return 1;
        case 4:
            return 0;
        default:
            return 3;
    }
}

void readOptions(const char* updaterPath, const char* optionText) {
    Settings& s = settings();
    std::snprintf(s.updaterPath, sizeof s.updaterPath, "%s", updaterPath ? updaterPath : "");
    setDefaults(s);
    for (const char* p = optionText ? std::strchr(optionText, '-') : nullptr; p != nullptr;
         p = std::strchr(p + 1, '-')) {
        if (p[1] == '\0') break;
        parseOption(p[1], p + 2, s);
    }
    s.voltageDontAsk = 1;
    if (s.flashCount == 0) s.flashCount = 1;
}

size_t writeOptions(char* buffer, size_t capacity) {
    const Settings& s = settings();
    int n = std::snprintf(
        buffer, capacity,
        "-O%d -R%.3f -W%d -L%d, -U%d, -C%d -EE%d -ES%d -ED%d -FLE%d -FL1A%d -FL1S%d -FL2A%d "
        "-FL2S%d -FL3A%d -FL3S%d -VD%d -VV%d -H%d -N%d -S%d -A%d -G%d -Q%d -J%d -ACMD%d -ALD%d "
        "-ALE%d -AWU%d -ASES%d -ABV%d -ACES%d -AFN%d -ACH%d",
        s.downloadFlags, static_cast<double>(s.clockMHz), s.keptW, s.downloadAtStart, s.uploadFlags,
        s.cacheCode, s.excludeOn, s.excludeStart, s.excludeEnd, s.flashSpacesOn, s.flashSpace[0][0],
        s.flashSpace[0][1], s.flashSpace[1][0], s.flashSpace[1][1], s.flashSpace[2][0],
        s.flashSpace[2][1], s.voltageDontAsk, voltageOptionFromLevel(s.voltageLevel), s.hotAttach,
        s.busWidth, s.executableOnly, s.runAtEnd, s.codeLimit, s.keptQ,
        s.traceEnable * 256 + s.traceSize, joinBytes(s.flashCmd, 3), joinBytes(s.loadSfr, 4),
        s.loadEnable, s.writeUnit, s.flashSes, s.blankValue, s.flashCes, s.flashCount, s.flashCh);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

}  // namespace telvora
