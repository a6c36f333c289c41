#include "driver/session/registers.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "driver/link/commands.h"
#include "driver/session/memory.h"
#include "driver/session/runcontrol.h"
#include "driver/session/state.h"
#include "interfaces/host_address.h"

namespace telvora {

namespace {

using hostaddr::kCodeTag;
constexpr uint8_t kBankBits = 0x18;
constexpr uint8_t kContiguousModeBit = 0x02;  // in ACON

// ---- register view layout ------------------------------------------------------
enum class Field {
    R0,
    R1,
    R2,
    R3,
    R4,
    R5,
    R6,
    R7,
    Acc,
    B,
    Sp,
    Pc,
    Acon,
    Dpx0,
    Dptr0,
    Dpx1,
    Dptr1,
    Mxax,
    Psw,
    PswBits
};

struct ViewItem {
    uint16_t id;
    const char* name;
    Field field;
    uint8_t mask;   // PswBits only
    uint8_t shift;  // PswBits only
};

constexpr uint8_t kGroupRegs = 0;
constexpr uint8_t kGroupSys = 1;
constexpr uint16_t kFirstSysId = 16;

// The view lists these 26 items; a 27th entry would reach the host unnamed.
constexpr std::array<ViewItem, 26> kViewItems = {{
    {0, "r0", Field::R0, 0, 0},           {1, "r1", Field::R1, 0, 0},
    {2, "r2", Field::R2, 0, 0},           {3, "r3", Field::R3, 0, 0},
    {4, "r4", Field::R4, 0, 0},           {5, "r5", Field::R5, 0, 0},
    {6, "r6", Field::R6, 0, 0},           {7, "r7", Field::R7, 0, 0},
    {16, "a", Field::Acc, 0, 0},          {17, "b", Field::B, 0, 0},
    {18, "sp", Field::Sp, 0, 0},          {20, "PC  $", Field::Pc, 0, 0},
    {21, "acon", Field::Acon, 0, 0},      {22, "dpx0", Field::Dpx0, 0, 0},
    {23, "dptr0", Field::Dptr0, 0, 0},    {24, "dpx1", Field::Dpx1, 0, 0},
    {25, "dptr1", Field::Dptr1, 0, 0},    {26, "mxax", Field::Mxax, 0, 0},
    {256, "psw", Field::Psw, 0, 0},       {257, "p", Field::PswBits, 0x01, 0},
    {258, "f1", Field::PswBits, 0x02, 1}, {259, "ov", Field::PswBits, 0x04, 2},
    {260, "rs", Field::PswBits, 0x18, 3}, {261, "f0", Field::PswBits, 0x20, 5},
    {262, "ac", Field::PswBits, 0x40, 6}, {263, "cy", Field::PswBits, 0x80, 7},
}};

const ViewItem* findViewItem(uint16_t id) {
    for (const ViewItem& item : kViewItems)
        if (item.id == id) return &item;
    return nullptr;
}

const char* formatOf(Field field) {
    switch (field) {
        case Field::Dptr0:
        case Field::Dptr1:
            return "0x%04x";
        case Field::Pc:
            return session().flatMode ? "0x%06x" : "0x%04x";
        case Field::PswBits:
            return "%d";
        default:
            return "0x%02x";
    }
}

uint32_t fieldValue(const RegisterBlock& block, const ViewItem& item) {
    switch (item.field) {
        case Field::Acc:
            return block.acc;
        case Field::B:
            return block.b;
        case Field::Sp:
            return block.sp;
        case Field::Pc:
            return block.pc & (session().flatMode ? 0xFFFFFF : 0xFFFF);
        case Field::Acon:
            return session().flatMode ? block.acon : 0;
        case Field::Dpx0:
            return block.dpx0;
        case Field::Dptr0:
            return block.dph * 256u + block.dpl;
        case Field::Dpx1:
            return block.dpx1;
        case Field::Dptr1:
            return block.dph1 * 256u + block.dpl1;
        case Field::Mxax:
            return block.mxax;
        case Field::Psw:
            return block.psw;
        case Field::PswBits:
            return (block.psw & item.mask) >> item.shift;
        default:
            return block.r[static_cast<int>(item.field)];
    }
}

void setFieldValue(RegisterBlock& block, const ViewItem& item, const AgdiRegValue& value) {
    const uint8_t low = value.bytes[0];
    const uint8_t high = value.bytes[1];
    switch (item.field) {
        case Field::Acc:
            block.acc = low;
            break;
        case Field::B:
            block.b = low;
            break;
        case Field::Sp:
            block.sp = low;
            break;
        case Field::Pc:
            block.pc = kCodeTag | (value.u32 & (session().flatMode ? 0xFFFFFF : 0xFFFF));
            break;
        case Field::Acon:
            block.acon = low;
            break;
        case Field::Dpx0:
            block.dpx0 = low;
            break;
        case Field::Dptr0:
            block.dpl = low;
            block.dph = high;
            break;
        case Field::Dpx1:
            block.dpx1 = low;
            break;
        case Field::Dptr1:
            block.dpl1 = low;
            block.dph1 = high;
            break;
        case Field::Mxax:
            block.mxax = low;
            break;
        case Field::Psw:
            block.psw = low;
            break;
        case Field::PswBits:
            block.psw = static_cast<uint8_t>((block.psw & ~item.mask) |
                                             ((value.u32 << item.shift) & item.mask));
            break;
        default:
            block.r[static_cast<int>(item.field)] = low;
            break;
    }
}

// ---- state -----------------------------------------------------------------------
struct RegisterState {
    RegisterBlock block{};
    RegisterBlock display{};
    bool cached = false;
    bool current = false;  // the block mirrors the target's registers
    uint8_t lastPsw = 0;   // PSW of the last refresh: its bank holds the R0..R7 shown
    uint32_t pc = 0;
    bool contiguous = false;
    bool waitingAtHit = false;
    std::array<AgdiRegGroup, 2> groups{};
    std::array<AgdiRegItem, kViewItems.size()> items{};
    AgdiRegView view{};
};

RegisterState& state() {
    static RegisterState instance;
    return instance;
}

// The host calls the view's functions as it calls the exports, and the same
// exit rule follows them: a link lost in a refresh ends the session at once.
// Inside a run (a breakpoint's command) the run's own export does it.
void exitUnlessRunning() {
    if (!runInProgress()) exportExit();
}
void hostViewGet(AgdiRegItem* item, uint32_t code) {
    registerViewGet(item, code);
    exitUnlessRunning();
}
uint32_t hostViewSet(AgdiRegItem* item, const AgdiRegValue* value) {
    const uint32_t result = registerViewSet(item, value);
    exitUnlessRunning();
    return result;
}

void buildView() {
    RegisterState& s = state();
    s.groups[0] = AgdiRegGroup{0, 0, "Regs"};
    s.groups[1] = AgdiRegGroup{0, 0, "Sys"};
    for (size_t i = 0; i < kViewItems.size(); ++i) {
        AgdiRegItem& item = s.items[i];
        std::memset(&item, 0, sizeof item);
        item.kind = 1;
        item.group = kViewItems[i].id < kFirstSysId ? kGroupRegs : kGroupSys;
        item.id = kViewItems[i].id;
        std::snprintf(item.name, sizeof item.name, "%s", kViewItems[i].name);
    }
    s.view = AgdiRegView{static_cast<uint32_t>(s.groups.size()),
                         static_cast<uint32_t>(s.items.size()),
                         s.groups.data(),
                         s.items.data(),
                         hostViewGet,
                         hostViewSet};
}

// One SFR of the write-back: written alone when its new value differs.
struct SfrField {
    uint8_t address;
    uint8_t RegisterBlock::*field;
};
constexpr std::array<SfrField, 11> kWriteBackOrder = {{
    {sfr::kSP, &RegisterBlock::sp},
    {sfr::kDPX0, &RegisterBlock::dpx0},
    {sfr::kDPL, &RegisterBlock::dpl},
    {sfr::kDPH, &RegisterBlock::dph},
    {sfr::kDPX1, &RegisterBlock::dpx1},
    {sfr::kDPL1, &RegisterBlock::dpl1},
    {sfr::kDPH1, &RegisterBlock::dph1},
    {sfr::kMXAX, &RegisterBlock::mxax},
    {sfr::kPSW, &RegisterBlock::psw},
    {sfr::kACC, &RegisterBlock::acc},
    {sfr::kB, &RegisterBlock::b},
}};
constexpr SfrField kAconField = {sfr::kACON, &RegisterBlock::acon};

}  // namespace

RegisterBlock& registerBlock() {
    return state().block;
}
RegisterBlock& displayBlock() {
    return state().display;
}

void setPcCopies(uint32_t pc) {
    state().pc = pc;
    state().block.pc = pc;
    if (uint32_t* cell = host().pcCell) *cell = pc;
}

uint32_t pcCopy() {
    return state().pc;
}
bool contiguousMode() {
    return state().contiguous;
}

bool refreshRegisterBlock(RegisterBlock& block) {
    uint8_t data[0x100];
    if (!readData(0x00, data, sizeof data)) return false;
    block.sp = data[sfr::kSP];
    block.dpl = data[sfr::kDPL];
    block.dph = data[sfr::kDPH];
    block.dpl1 = data[sfr::kDPL1];
    block.dph1 = data[sfr::kDPH1];
    block.dpx0 = data[sfr::kDPX0];
    block.dpx1 = data[sfr::kDPX1];
    if (session().flatMode) block.acon = data[sfr::kACON];
    block.psw = data[sfr::kPSW];
    block.acc = data[sfr::kACC];
    block.mxax = data[sfr::kMXAX];
    block.b = data[sfr::kB];
    std::memcpy(block.r, data + (block.psw & kBankBits), sizeof block.r);
    state().lastPsw = block.psw;
    return true;
}

bool writeBackRegisterBlock(const RegisterBlock& block) {
    uint8_t data[0x100];
    if (!readData(0x00, data, sizeof data)) return false;
    const uint32_t pcMask = session().flatMode ? 0xFFFFFF : 0xFFFF;
    if (!writePc(block.pc & pcMask)) return false;
    auto writeIfChanged = [&](const SfrField& f) {
        const uint8_t value = block.*(f.field);
        return value == data[f.address] || writeSfr(f.address, &value, 1);
    };
    for (const SfrField& f : kWriteBackOrder)
        if (!writeIfChanged(f)) return false;
    if (session().flatMode && !writeIfChanged(kAconField)) return false;
    const uint8_t* shown = data + (state().lastPsw & kBankBits);
    if (std::memcmp(shown, block.r, sizeof block.r) != 0)
        return writeData(block.psw & kBankBits, block.r, sizeof block.r);
    return true;
}

bool refreshRegisters() {
    RegisterState& s = state();
    if (s.cached || (session().cpuRunning && !s.waitingAtHit)) return true;
    const uint32_t pc = translateBankedPc(kCodeTag | readPc());
    if (session().flatMode) {
        uint8_t acon = 0;
        if (readSfrDirect(sfr::kACON, &acon, 1)) s.contiguous = (acon & kContiguousModeBit) != 0;
    }
    setPcCopies(pc);
    s.current = refreshRegisterBlock(s.block);
    return s.current;
}

void setWaitingAtHit(bool waiting) {
    state().waitingAtHit = waiting;
}

void markRegistersStale() {
    state().cached = false;
    state().current = false;
}

bool writesRegisterSfr(uint8_t offset, uint32_t n) {
    const auto within = [&](uint8_t address) {
        return address >= offset && uint32_t{address} - offset < n;
    };
    for (const SfrField& f : kWriteBackOrder)
        if (within(f.address)) return true;
    return within(kAconField.address);
}
bool registersCached() {
    return state().cached;
}

uint32_t allReg(uint16_t code, void*) {
    if (session().linkLost || session().cpuRunning) return AG_REFUSED;
    switch (code) {
        case AG_ALLREG_REFRESH:
            refreshRegisters();
            return AG_OK;
        case AG_ALLREG_WRITE_BACK:
            (void)writeBackRegisterBlock(state().block);
            state().cached = true;
            state().current = true;
            return AG_OK;
        default:
            return AG_BAD_CODE;
    }
}

uint32_t regAcc(uint16_t code, uint32_t number, AgdiRegValue* value) {
    if (session().linkLost || session().cpuRunning) return AG_REFUSED;
    if (code != AG_REG_READ && code != AG_REG_WRITE) return AG_BAD_CODE;
    if (!value) return AG_OK;
    RegisterBlock& block = state().block;
    const bool known =
        number < 8 || number == AG_REGNO_ACC || number == AG_REGNO_DPTR || number == AG_REGNO_PC;
    if (!known) return AG_OK;
    if (code == AG_REG_READ) {
        refreshRegisters();
        if (number < 8)
            value->u8 = block.r[number];
        else if (number == AG_REGNO_ACC)
            value->u8 = block.acc;
        else if (number == AG_REGNO_DPTR)
            value->u16 = static_cast<uint16_t>(block.dph * 256u + block.dpl);
        else
            value->u32 = block.pc;
        return AG_OK;
    }
    if (number == AG_REGNO_PC) {
        setPcCopies(value->u32);
        (void)writePc(value->u32 & (session().flatMode ? 0xFFFFFF : 0xFFFF));
        return AG_OK;
    }
    // The whole block goes back: what else it holds must be the target's now.
    if (!state().current) refreshRegisters();
    if (number < 8)
        block.r[number] = value->bytes[0];
    else if (number == AG_REGNO_ACC)
        block.acc = value->bytes[0];
    else {
        block.dpl = value->bytes[0];
        block.dph = value->bytes[1];
    }
    state().current = writeBackRegisterBlock(block);
    return AG_OK;
}

AgdiRegView* registerView() {
    if (state().view.items == nullptr) buildView();
    return &state().view;
}

void announceRegisterView() {
    buildView();  // a new session starts with no value shown
    hostCall(AG_CB_REGISTER_VIEW, registerView());
}

void registerViewGet(AgdiRegItem* item, uint32_t code) {
    if (session().linkLost || !item) return;
    const uint32_t kind = code >> 28;
    if (kind == AG_REGVIEW_GET_NOTHING) return;
    if (kind == AG_REGVIEW_GET_REFRESH) {
        refreshRegisters();
        state().display = state().block;
        if (uint32_t* cell = host().pcCell) *cell = state().display.pc;
        return;
    }
    const ViewItem* desc = findViewItem(item->id);
    if (!desc) return;
    const uint32_t value = fieldValue(state().display, *desc);
    const bool differs = value != item->lastValue;
    item->textUpdated = 0;
    if (differs || item->value[0] == '\0')
        std::snprintf(item->value, sizeof item->value, formatOf(desc->field), value);
    if (differs) {
        item->changed = 1;
        item->textUpdated = 1;
    } else if (item->changed) {
        item->changed = 0;
        item->textUpdated = 1;
    }
    if (desc->field == Field::Pc) {
        item->textUpdated = 1;
        item->changed = 0;
    }
    item->lastValue = value;
    item->clearedOnUpdate = 0;
}

uint32_t registerViewSet(AgdiRegItem* item, const AgdiRegValue* value) {
    if (session().linkLost || session().cpuRunning || !item || !value) return 0;
    const ViewItem* desc = findViewItem(item->id);
    if (!desc) return 0;
    // One item changes; the rest of the block written back is the target's.
    RegisterState& s = state();
    if (!s.current) refreshRegisters();
    s.display = s.block;
    setFieldValue(s.display, *desc, *value);
    (void)writeBackRegisterBlock(state().display);
    markRegistersStale();  // the target now differs from the register block
    return 1;
}

void resetRegisterState() {
    RegisterState& s = state();
    s.block = RegisterBlock{};
    s.display = RegisterBlock{};
    s.cached = false;
    s.current = false;
    s.lastPsw = 0;
    s.pc = 0;
    s.contiguous = false;
    s.waitingAtHit = false;
    buildView();
}

}  // namespace telvora
