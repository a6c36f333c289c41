/* An IDE of our own: it knows the two DLLs only by their exported names and
   the records at the byte offsets the IDE uses, and hands them real Windows
   objects: its own module for the simulator's functions, a window for the
   driver's messages. Every check prints one line; the exit code is the
   number of failed checks. */
#include <windows.h>

/* ---- the records, as the IDE lays them out -------------------------------
   Offsets are those of the 32-bit IDE; on a 64-bit build pointers are native
   and the fields after them move. */

/* EnumUv351: texts at 520, 1040 and 1300, the project folder at 2584 and the
   flags word at 5204. */
typedef struct ProjectRecord {
    /* Bytes the IDE fills; this program leaves them zero. */
    char unnamed0[520];
    char targetText[520];      /* 520 */
    char updaterPath[260];     /* 1040 */
    char options[1284];        /* 1300 */
    const char* projectFolder; /* 2584 */
    /* Padding that puts flags at 2588 + 2616 = 5204. */
    char unnamed2588[2616];
    unsigned int flags; /* 5204 */
} ProjectRecord;

/* DllUv3Cap: a path at 4, the option buffer at 20 (as large as the project
   record's option text), a project file at 24. The rest is the IDE's. */
typedef struct SetupRecord {
    unsigned int field0;
    const char* path;        /* 4 */
    /* Three words the setup dialogs must leave 0; runSetup checks them. */
    unsigned int field8[3];  /* 8 */
    /* Points at a buffer of 1284 bytes, the size of ProjectRecord's options. */
    char* options;           /* 20 */
    const char* projectFile; /* 24 */
} SetupRecord;

#ifndef _WIN64
/* On 32-bit builds the layout is checked at compile time, so a field size change that moves an
   offset stops the build. */
_Static_assert(FIELD_OFFSET(ProjectRecord, projectFolder) == 2584, "project folder at 2584");
_Static_assert(FIELD_OFFSET(ProjectRecord, flags) == 5204, "flags at 5204");
_Static_assert(FIELD_OFFSET(SetupRecord, options) == 20, "option buffer at 20");
#endif

/* The simulator's init record: module handle, folder, -, option text, -. */
typedef struct InitRecord {
    /* Only the module, the folder and the option text are set; runSimulator zeroes the record
       first so both unused words are 0. */
    HMODULE hostModule;
    const char* folder;
    UINT_PTR unused3;
    const char* options;
    UINT_PTR unused5;
} InitRecord;

/* An interrupt as the library declares it: vector, name, then (SFR, mask,
   name) for the mode, request, enable and priority bits. */
typedef struct InterruptRecord {
    /* The library owns these records; AgsiDeclareInterrupt keeps only the pointer. */
    unsigned int vector;
    const char* name;
    unsigned int modeSfr, modeMask;
    const char* modeName;
    /* The low byte of requestSfr indexes sim.data, and requestMask picks the request flag's bits
       there. */
    unsigned int requestSfr, requestMask;
    const char* requestName;
} InterruptRecord;

typedef void (*Callback)(void);
typedef void (*ExecCallback)(unsigned int);
typedef unsigned int(__cdecl* AgsiEntryFn)(unsigned int, void*);
typedef unsigned int(__cdecl* EnumFn)(ProjectRecord*, unsigned short);
typedef unsigned int(__cdecl* CapFn)(unsigned short, SetupRecord*);
typedef unsigned int(__cdecl* InitFn)(unsigned short, void*);
typedef unsigned int(__cdecl* SerialFn)(unsigned short, unsigned int, unsigned int, unsigned int);

/* Plugs the emulated probe into this program's device registry (C++ beside
   this file); 0 when it cannot. Unplugged before the program ends. */
int standinPlugEmulatedProbe(void);
/* Called after the session's last command and before the window is destroyed. */
void standinUnplugEmulatedProbe(void);

/* ---- reporting ----------------------------------------------------------- */

static int failures = 0;

/* wvsprintfA writes at most 1024 characters, the size of line; the text goes straight to the
   standard output handle. */
static void say(const char* format, ...) {
    char line[1024];
    DWORD written = 0;
    va_list args;
    va_start(args, format);
    wvsprintfA(line, format, args);
    va_end(args);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)lstrlenA(line), &written, NULL);
}

/* One line per check; main returns the number of failed checks as the exit code. */
static void check(int ok, const char* what) {
    say("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

/* Plain substring search that returns 1 at the first place part matches; an empty part matches any
   nonempty text, and an empty text matches nothing. A mismatch at text's terminator stops the
   inner loop, since part has no NUL before n. */
static int contains(const char* text, const char* part) {
    int n = lstrlenA(part);
    for (; *text != '\0'; ++text) {
        int i = 0;
        while (i < n && text[i] == part[i]) ++i;
        if (i == n) return 1;
    }
    return 0;
}

/* ---- the simulator's host functions, exported by name -------------------- */

#define EXPORT __declspec(dllexport)
/* Fixed capacities: a define or watch past them fails with 0. */
#define MAX_WATCHES 256
#define MAX_VTRS 32
#define MAX_TIMERS 16
#define MAX_INTERRUPTS 32

/* running stops a callback that writes its own SFR or VTR from firing itself again. */
typedef struct Watch {
    unsigned int target; /* SFR address or VTR handle */
    int access;          /* 0 read, 1 write, 2 both */
    int isVtr;
    Callback callback;
    int running;
} Watch;

/* Static, so everything starts at zero: no VTRs, watches or timers, and a null hook until the
   library registers one. */
static struct {
    /* Indexed by the low byte of an SFR address, so SFR accesses and direct data share the same
       cells. */
    unsigned char data[256]; /* direct data and the SFRs */
    unsigned char code[256];
    unsigned int sfrDefinitions;
    char vtrNames[MAX_VTRS][16];
    unsigned int vtrs[MAX_VTRS];
    unsigned int vtrCount;
    Watch watches[MAX_WATCHES];
    unsigned int watchCount;
    Callback timers[MAX_TIMERS];
    unsigned int timerCount;
    unsigned int timerSets;
    const InterruptRecord* interrupts[MAX_INTERRUPTS];
    unsigned int interruptCount;
    unsigned int menuItems;
    ExecCallback hook;
} sim;

/* A VTR watch fires on any write; an SFR watch fires only when its access matches, 2 for both and
   otherwise 1 for a write and 0 for a read. Only writes call this, so access-0 watches never fire. */
static void fireWatches(unsigned int target, int isVtr, int write) {
    unsigned int i;
    for (i = 0; i < sim.watchCount; ++i) {
        Watch* w = &sim.watches[i];
        if (w->target != target || w->isVtr != isVtr || w->running) continue;
        if (!isVtr && w->access != 2 && w->access != (write ? 1 : 0)) continue;
        w->running = 1;
        w->callback();
        w->running = 0;
    }
}

/* Arguments other than the name are not kept; the count is what runSimulator checks. */
EXPORT int AgsiDefineSFR(const char* name, unsigned int sfr, int kind, int bit) {
    (void)sfr;
    (void)kind;
    (void)bit;
    if (name == NULL) return 0;
    ++sim.sfrDefinitions;
    return 1;
}
EXPORT unsigned int AgsiDefineVTR(const char* name, int kind, unsigned int initial) {
    (void)kind;
    /* Names longer than 15 characters are cut to fit 16 bytes with the terminator. */
    if (name == NULL || sim.vtrCount >= MAX_VTRS) return 0;
    lstrcpynA(sim.vtrNames[sim.vtrCount], name, sizeof sim.vtrNames[0]);
    sim.vtrs[sim.vtrCount] = initial;
    /* Handles are 1-based: the first VTR gets 1, and 0 means refused. */
    return ++sim.vtrCount;
}
EXPORT int AgsiDeclareInterrupt(const InterruptRecord* interrupt) {
    if (interrupt == NULL || sim.interruptCount >= MAX_INTERRUPTS) return 0;
    /* Only the pointer is kept, so the record must live as long as the library. */
    sim.interrupts[sim.interruptCount++] = interrupt;
    return 1;
}
static int addWatch(unsigned int target, int isVtr, Callback callback, int access) {
    Watch* w;
    if (callback == NULL || sim.watchCount >= MAX_WATCHES) return 0;
    w = &sim.watches[sim.watchCount++];
    w->target = target;
    w->isVtr = isVtr;
    w->callback = callback;
    w->access = access;
    w->running = 0;
    return 1;
}
EXPORT int AgsiSetWatchOnSFR(unsigned int sfr, Callback callback, int access) {
    /* Only the low byte of the address is watched, so 0x188 and 0x88 are the same cell. */
    return addWatch(sfr & 0xFF, 0, callback, access);
}
EXPORT int AgsiSetWatchOnVTR(unsigned int vtr, Callback callback, int access) {
    return addWatch(vtr, 1, callback, access);
}
EXPORT int AgsiSetWatchOnMemory(unsigned int start, unsigned int end, Callback callback,
                                int access) {
    (void)start;
    (void)end;
    (void)callback;
    (void)access;
    /* Memory watches are accepted but never stored, so they never fire. */
    return 1;
}
EXPORT unsigned int AgsiCreateTimer(Callback callback) {
    if (callback == NULL || sim.timerCount >= MAX_TIMERS) return 0;
    sim.timers[sim.timerCount] = callback;
    /* Timer handles are 1-based, like VTR handles. */
    return ++sim.timerCount;
}
EXPORT int AgsiSetTimer(unsigned int timer, long long periods) {
    (void)periods;
    /* Only counted; the period is not used and the timers never run. */
    if (timer == 0 || timer > sim.timerCount) return 0;
    ++sim.timerSets;
    return 1;
}
EXPORT int AgsiDefineMenuItem(const void* menu) {
    if (menu == NULL) return 0;
    ++sim.menuItems;
    return 1;
}
EXPORT int AgsiReadSFR(unsigned int sfr, unsigned int* value, unsigned int* previous,
                       unsigned int mask) {
    /* Both the value and the previous value are the cell's current contents under mask. */
    if (value != NULL) *value = sim.data[sfr & 0xFF] & mask;
    if (previous != NULL) *previous = sim.data[sfr & 0xFF] & mask;
    return 1;
}
EXPORT int AgsiWriteSFR(unsigned int sfr, unsigned int value, unsigned int mask) {
    unsigned char* cell = &sim.data[sfr & 0xFF];
    *cell = (unsigned char)((*cell & ~mask) | (value & mask));
    /* Watches fire after the cell holds the new value, so a callback reading it sees the write. */
    fireWatches(sfr & 0xFF, 0, 1);
    return 1;
}
EXPORT int AgsiReadVTR(unsigned int vtr, unsigned int* value) {
    /* vtr counts from 1, so handle n reads vtrs[n - 1]. */
    if (vtr == 0 || vtr > sim.vtrCount || value == NULL) return 0;
    *value = sim.vtrs[vtr - 1];
    return 1;
}
EXPORT int AgsiWriteVTR(unsigned int vtr, unsigned int value) {
    if (vtr == 0 || vtr > sim.vtrCount) return 0;
    sim.vtrs[vtr - 1] = value;
    /* VTR watches fire on every write through this function; runSimulator's direct change of
       sim.vtrs fires none. */
    fireWatches(vtr, 1, 1);
    return 1;
}
EXPORT void AgsiSetSFRReadValue(unsigned int value) {
    (void)value;
}
static unsigned char* memoryAt(unsigned int address, unsigned int count) {
    /* The top byte picks the space, 0xF0 for data and 0xFF for code, and the low 24 bits are the
       offset. */
    unsigned int space = address >> 24, offset = address & 0xFFFFFF;
    /* A range must end inside the 256 cells: 0xF00000F0 with 16 bytes fits, with 17 it fails. */
    if (offset + count > 256) return NULL;
    if (space == 0xF0) return &sim.data[offset];
    if (space == 0xFF) return &sim.code[offset];
    return NULL;
}
EXPORT int AgsiReadMemory(unsigned int address, unsigned int count, unsigned char* buffer) {
    unsigned char* cells = memoryAt(address, count);
    if (cells == NULL || buffer == NULL) return 0;
    CopyMemory(buffer, cells, count);
    return 1;
}
EXPORT int AgsiWriteMemory(unsigned int address, unsigned int count, const unsigned char* buffer) {
    unsigned char* cells = memoryAt(address, count);
    if (cells == NULL || buffer == NULL) return 0;
    CopyMemory(cells, buffer, count);
    return 1;
}
EXPORT unsigned int AgsiGetLastMemoryAddress(void) {
    return 0;
}
EXPORT int AgsiIsSimulatorAccess(void) {
    return 0;
}
EXPORT unsigned int AgsiGetProgramCounter(void) {
    return 0;
}
EXPORT int AgsiIsInInterrupt(void) {
    return 0;
}
EXPORT int AgsiIsSleeping(void) {
    return 0;
}
EXPORT unsigned long long AgsiGetStates(void) {
    return 0;
}
EXPORT void AgsiStopSimulator(void) {}
EXPORT void AgsiTriggerReset(void) {}
EXPORT void AgsiUpdateWindows(void) {}
EXPORT void AgsiHandleFocus(HWND window) {
    (void)window;
}
/* Fixed answers: 12 MHz for both clock rates and a factor of 1.0. */
EXPORT unsigned int AgsiGetExternalClockRate(void) {
    return 12000000;
}
EXPORT unsigned int AgsiGetInternalClockRate(void) {
    return 12000000;
}
EXPORT double AgsiGetClockFactor(void) {
    return 1.0;
}
EXPORT void AgsiMessage(const char* text) {
    (void)text;
}
EXPORT int AgsiGetTargetKey(const char* key, char* buffer, unsigned int size) {
    (void)key;
    /* The buffer is left empty, and 0 says no key was found. */
    if (buffer != NULL && size > 0) buffer[0] = '\0';
    return 0;
}
EXPORT int AgsiSetTargetKey(const char* key, const char* value) {
    (void)key;
    (void)value;
    return 0;
}
EXPORT int AgsiGetSymbolByName(const char* name, unsigned int* value) {
    (void)name;
    (void)value;
    return 0;
}
EXPORT int AgsiGetSymbolByValue(unsigned int value, char* buffer, unsigned int size) {
    (void)value;
    if (buffer != NULL && size > 0) buffer[0] = '\0';
    return 0;
}
EXPORT int AgsiExecuteCommand(const char* command) {
    (void)command;
    return 1;
}
EXPORT int AgsiRegisterExecCallBack(ExecCallback hook) {
    /* runSimulator checks that this is non-null after initialization; it is never called here. */
    sim.hook = hook;
    return 1;
}

/* Returns the VTR's 1-based handle, or 0 when no VTR has that name. */
static unsigned int vtrNamed(const char* name) {
    unsigned int i;
    for (i = 0; i < sim.vtrCount; ++i)
        if (lstrcmpA(sim.vtrNames[i], name) == 0) return i + 1;
    return 0;
}

/* Looks the name up among the declared records; null when none matches. */
static const InterruptRecord* interruptNamed(const char* name) {
    unsigned int i;
    for (i = 0; i < sim.interruptCount; ++i)
        if (lstrcmpA(sim.interrupts[i]->name, name) == 0) return sim.interrupts[i];
    return NULL;
}

static void runSimulator(HMODULE library) {
    /* The library is reached by its exported name only. */
    AgsiEntryFn entry = (AgsiEntryFn)(void*)GetProcAddress(library, "AgsiEntry");
    unsigned int cpu = 8051, result, code;
    InitRecord init;
    const InterruptRecord* int0;
    unsigned int extint;
    check(entry != NULL, "TLV51.DLL exports AgsiEntry");
    if (entry == NULL) return;

    ZeroMemory(&init, sizeof init);
    /* The host module is this program, whose exports are the Agsi functions above. */
    init.hostModule = GetModuleHandleA(NULL);
    init.folder = "";
    init.options = "";
    /* Codes 0 to 4 in order: 0 gets the CPU number 8051, 1 the init record, the others nothing;
       each must answer 1. */
    for (code = 0; code <= 4; ++code) {
        result = entry(code, code == 0 ? (void*)&cpu : code == 1 ? (void*)&init : NULL);
        say("AgsiEntry code %u -> %u\n", code, result);
        check(result == 1, "AgsiEntry answers 1 with this program's module");
    }
    /* The counts show that the library defined its registers, VTRs, interrupts, watches and timers
       through this program's exports. */
    check(sim.sfrDefinitions > 100 && sim.vtrCount == 15 && sim.interruptCount == 17,
          "registers, 15 VTRs and 17 interrupts defined through the exported functions");
    check(sim.watchCount > 0 && sim.timerCount == 5 && sim.menuItems > 0 && sim.hook != NULL,
          "watches, 5 timers, the menu and the instruction hook installed");

    /* INT0 in level mode with its pin low: the CPU's write of TCON reaches
       the library, which raises the interrupt's request flag. */
    int0 = interruptNamed("INT0");
    extint = vtrNamed("EXTINT");
    check(int0 != NULL && extint != 0, "INT0 declared and the EXTINT pins defined");
    if (int0 == NULL || extint == 0) return;
    /* Bit 0 of the EXTINT value is cleared directly in sim.vtrs, so no VTR watch fires; only the
       SFR write below reaches the library. */
    sim.vtrs[extint - 1] &= ~1u;
    /* The request flag starts cleared, so a set bit afterwards comes from the library. */
    sim.data[int0->requestSfr & 0xFF] = 0;
    /* Writing 0 under mask 0xFF goes through fireWatches like a CPU write of the register. */
    AgsiWriteSFR(int0->requestSfr, 0x00, 0xFF);
    say("TCON after the write: 0x%02X (request mask 0x%02X)\n", sim.data[int0->requestSfr & 0xFF],
        int0->requestMask);
    check((sim.data[int0->requestSfr & 0xFF] & int0->requestMask) != 0,
          "a watched SFR write reaches the library and INT0's request comes back");
}

/* ---- the driver's window --------------------------------------------------- */

#define USER_MESSAGE (WM_USER + 100)

/* What the driver sends to the window, kept for runDriver's checks. */
static struct {
    char output[8192];
    unsigned int serial[5];
    int serialMessages;
    int stopRequests;
} window;

static LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != USER_MESSAGE) return DefWindowProcA(w, message, wParam, lParam);
    /* Text messages append to output; once 8191 characters are held, further text is cut off. */
    if ((wParam == 12 || wParam == 6) && lParam != 0) {
        int used = lstrlenA(window.output);
        lstrcpynA(window.output + used, (const char*)lParam, (int)sizeof window.output - used);
    } else if (wParam == 3 && lParam != 0) {
        /* Copies five words from the pointer in lParam, the record AG_Serial's fields arrive in. */
        CopyMemory(window.serial, (const void*)lParam, sizeof window.serial);
        ++window.serialMessages;
    } else if (wParam == 5) {
        ++window.stopRequests;
    }
    /* Every user message is answered with 0. */
    return 0;
}

/* A message-only window under HWND_MESSAGE: it receives the driver's messages but never shows. */
static HWND createWindow(void) {
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "IdeStandinWindow";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                           windowClass.hInstance, NULL);
}

/* Plays the user of the driver's dialogs: OK on whatever dialog is up. */
static BOOL CALLBACK pressOkOn(HWND w, LPARAM pressed) {
    /* "#32770" is the window class of standard dialog boxes; only enabled ones are pressed. */
    char name[16];
    if (GetClassNameA(w, name, sizeof name) > 0 && lstrcmpA(name, "#32770") == 0 &&
        IsWindowEnabled(w)) {
        /* Posted, not sent, so the dialog handles OK in its own message loop. */
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        ++*(int*)pressed;
    }
    /* TRUE keeps the enumeration going over every window of the thread. */
    return TRUE;
}
static int okPresses = 0;
static void CALLBACK pressOk(HWND w, UINT message, UINT_PTR id, DWORD time) {
    (void)w;
    (void)message;
    (void)id;
    (void)time;
    /* The timer belongs to this thread, so it fires inside a modal dialog's message loop and finds
       the dialog among the thread's windows. */
    EnumThreadWindows(GetCurrentThreadId(), pressOkOn, (LPARAM)&okPresses);
}

static void* hostCallback(unsigned int code, void* argument) {
    (void)code;
    (void)argument;
    /* Answers null to every request the driver makes. */
    return NULL;
}

/* One setup dialog, ended with OK: the new option text comes back whole in
   the buffer, and nothing else of the record or the buffer is written. */
static void runSetup(CapFn cap, unsigned int code, const char* text, const char* projectFile) {
    /* Static and 1284 bytes, the size of the project's option text; it is filled with 'Z' first so
       any byte written past the terminator shows. */
    static char options[1284];
    SetupRecord setup;
    unsigned int result;
    int length;
    FillMemory(options, sizeof options, 'Z');
    lstrcpynA(options, text, sizeof options);
    ZeroMemory(&setup, sizeof setup);
    setup.path = TELVORA_DLL;
    setup.options = options;
    setup.projectFile = projectFile;
    result = cap((unsigned short)code, &setup);
    length = lstrlenA(options);
    say("DllUv3Cap code %u -> %u: \"%s\"\n", code, result, options);
    check(result == 1, "DllUv3Cap ends with OK");
    check(contains(options, "-O1552 ") && contains(options, " -ACH"),
          "the option text is written back in full");
    /* The byte after the terminator and the last byte must both still be 'Z'. */
    check(length + 1 < (int)sizeof options && options[length + 1] == 'Z' &&
              options[sizeof options - 1] == 'Z',
          "nothing is written beyond the text's end");
    /* The record was zeroed, so any nonzero word was written by the dialog. */
    check(setup.field0 == 0 && setup.field8[0] == 0 && setup.field8[1] == 0 && setup.field8[2] == 0,
          "the record's other fields, byte 8 among them, are left 0");
}

static void runDriver(HMODULE library, const char* folder) {
    static const char* const names[] = {"AG_Init",   "AG_GoStep",   "AG_MemAcc", "AG_MemAtt",
                                        "AG_RegAcc", "AG_AllReg",   "AG_BpInfo", "AG_BreakFunc",
                                        "AG_Serial", "AG_HistFunc", "DllUv3Cap", "EnumUv351"};
    /* Static, so all 5208 bytes start at zero and stay off the stack. */
    static ProjectRecord project;
    char projectFile[MAX_PATH];
    EnumFn enumerate;
    CapFn cap;
    InitFn init;
    SerialFn serial;
    HWND hwnd;
    UINT_PTR timer;
    void* breakpoints = NULL;
    unsigned int pc = 0, i, code, result;
    char display[64];
    int found = 1;

    /* Every export is checked before any is called; one missing name stops the driver checks. */
    for (i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (GetProcAddress(library, names[i]) == NULL) {
            say("missing export %s\n", names[i]);
            found = 0;
        }
    check(found, "TELVORA.DLL exports every AG_ function, DllUv3Cap and EnumUv351");
    if (!found) return;
    enumerate = (EnumFn)(void*)GetProcAddress(library, "EnumUv351");
    cap = (CapFn)(void*)GetProcAddress(library, "DllUv3Cap");
    init = (InitFn)(void*)GetProcAddress(library, "AG_Init");
    serial = (SerialFn)(void*)GetProcAddress(library, "AG_Serial");

    /* The project's settings, then both setup dialogs ended with OK. */
    lstrcpynA(project.options, "-O1552 -R12.000 -H0", sizeof project.options);
    lstrcpynA(project.updaterPath, TELVORA_DLL, sizeof project.updaterPath);
    project.projectFolder = folder;
    check(enumerate(&project, 2) == 8051, "EnumUv351 code 2 answers 8051");
    /* folder ends with a backslash, so the project file lands inside it. */
    wsprintfA(projectFile, "%sdemo.uvproj", folder);
    /* Wine shows windows only on an X display (CTest starts one when it can). */
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
        say("skip: no DISPLAY, so no setup dialog can open\n");
    } else {
        /* Every 100 ms the timer presses OK on any dialog open on this thread. */
        timer = SetTimer(NULL, 0, 100, pressOk);
        /* code runs 1, then 110, and 219 ends the loop: exactly the two setup dialogs. */
        for (code = 1; code <= 110; code += 109) runSetup(cap, code, project.options, projectFile);
        KillTimer(NULL, timer);
        /* Each dialog needs at least one press, so fewer than two means a dialog never came up. */
        check(okPresses >= 2, "the dialogs were real windows");
    }

    /* A real window and the user message number. */
    hwnd = createWindow();
    check(hwnd != NULL, "a message-only window to hand over");
    /* The window, the message number, the callback and the addresses of breakpoints and pc are
       handed over before the session starts. */
    init(0x030A, hwnd);
    init(0x0311, (void*)(UINT_PTR)USER_MESSAGE);
    init(0x0312, (void*)hostCallback);
    init(0x030E, &breakpoints);
    init(0x030F, &pc);
    /* Three distinct values show where each argument lands in the record the window copies. */
    serial(1, 0x11111111u, 0x22222222u, 0x33333333u);
    check(window.serialMessages == 1 && window.serial[0] == 0x11111111u &&
              window.serial[1] == 0x22222222u && window.serial[2] == 0 && window.serial[3] == 0 &&
              window.serial[4] == 0x33333333u,
          "AG_Serial code 1 sends parameter 3 with the fields {2nd, 3rd, 0, 0, 4th argument}");

    /* The probe must be plugged before the session starts; without it the remaining checks are
       skipped. */
    if (!standinPlugEmulatedProbe()) {
        check(0, "the emulated probe is plugged in");
        return;
    }
    /* 0 from the start code means the session began. */
    result = init(0x0100, NULL);
    say("AG_Init start -> %u; output:\n%s", result, window.output);
    check(result == 0, "the session starts on the emulated probe");
    check(contains(window.output, "Quillo target initialized.\n"),
          "\"Quillo target initialized.\" arrives as a message to the window");
    init(0x040C, NULL);
    /* The probe is unplugged before the program's state is torn down, and only then is the window
       destroyed. */
    standinUnplugEmulatedProbe();
    DestroyWindow(hwnd);
}

/* The dialogs open on a desktop of the stand-in's own: a Wine prefix's
   default desktop belongs to whichever process made it, maybe one without a
   display (a parallel test, or wineboot), and then no dialog can open. */
static void useOwnDesktop(void) {
    char name[32];
    HDESK desktop;
    /* The process id in the desktop name keeps parallel runs on separate desktops. */
    wsprintfA(name, "tlvide%lu", GetCurrentProcessId());
    desktop = CreateDesktopA(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    check(desktop != NULL && SetThreadDesktop(desktop), "a desktop of its own");
}

int main(void) {
    HMODULE driver, simulator;
    char folder[MAX_PATH];
    char temp[MAX_PATH];

    /* Runs first, before this thread owns any window, since SetThreadDesktop fails for a thread
       that already has windows. */
    useOwnDesktop();

    /* The simulator is loaded and checked first; a failure there does not stop the driver checks. */
    simulator = LoadLibraryA(TLV51_DLL);
    check(simulator != NULL, "LoadLibraryA TLV51.DLL");
    if (simulator != NULL) runSimulator(simulator);

    GetTempPathA(sizeof temp, temp);
    /* A folder per process under the temp path, ending in a backslash. */
    wsprintfA(folder, "%stlv-ide-standin-%lu\\", temp, GetCurrentProcessId());
    CreateDirectoryA(folder, NULL);
    driver = LoadLibraryA(TELVORA_DLL);
    check(driver != NULL, "LoadLibraryA TELVORA.DLL");
    if (driver != NULL) runDriver(driver, folder);

    say("%d check(s) failed\n", failures);
    /* The exit code is the failure count, 0 when every check passed. */
    return failures;
}
