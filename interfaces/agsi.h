#pragma once
// Simulator host interface: what an 8051 instruction-set simulator offers a
// peripheral library, and the records the library hands it.
//
// The library exports one function, AgsiEntry. Everything else it reaches
// through the host's functions, looked up by name in the host module whose
// handle comes in the init record. On Windows that handle is the host's
// HMODULE and dialog windows are HWNDs; elsewhere the module handle is our
// stand-in AgsiHostModule (the host's by-name lookup) and a window is the
// dialog platform's handle.
//
// Record fields the host documents as 32-bit are 32-bit here; fields that
// hold pointers are pointer-sized so that the records work on 64-bit hosts.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Plain types -----------------------------------------------------------

// A simulator memory address: the space in bits 31..24, the offset below.
typedef uint32_t AGSIADDR;

enum AgsiSpace {
    AGSI_SPACE_XDATA = 0x01,  // external data
    AGSI_SPACE_DATA = 0xF0,   // direct data; 0x80..0xFF are the SFRs
    AGSI_SPACE_CODE = 0xFF,
};

#define AGSI_ADDR(space, offset) ((((uint32_t)(space)) << 24) | ((uint32_t)(offset)&0xFFFFFFu))

// Kinds passed to AgsiDefineSFR and AgsiDefineVTR.
enum AgsiKind {
    AGSI_SFR_BYTE = 1,
    AGSI_SFR_BIT = 5,
    AGSI_VTR_CHAR = 10,  // 8-bit virtual register
    AGSI_VTR_WORD = 11,  // 16-bit virtual register
};

// Access selector of AgsiSetWatchOnSFR / AgsiSetWatchOnMemory.
enum AgsiAccess {
    AGSI_READ = 0,
    AGSI_WRITE = 1,
    AGSI_READWRITE = 2,
};

// Processor type checked by AgsiEntry code 0.
enum AgsiCpuType {
    AGSI_CPU_8051 = 8051,
    AGSI_CPU_8052 = 8052,
};

// AgsiEntry codes.
enum AgsiEntryCode {
    AGSI_CHECK = 0,
    AGSI_INIT = 1,
    AGSI_TERMINATE = 2,
    AGSI_RESET = 3,
    AGSI_DISPLAY_ONLY = 12,
};

// Result of AgsiIsInInterrupt.
enum AgsiInterruptLevel {
    AGSI_NO_INTERRUPT = 0,
    AGSI_LOW_PRIORITY = 1,
    AGSI_HIGH_PRIORITY = 2,
};

// Returned by AgsiDefineVTR and AgsiCreateTimer; 0 is failure.
typedef uint32_t AGSIVTR;
typedef uint32_t AGSITIMER;

// A dialog's window; 0 while there is no window.
#ifdef _WIN32
// HWND and HMODULE, declared as <windows.h> declares them.
struct HWND__;
struct HINSTANCE__;
typedef struct HWND__* AGSIWINDOW;
#else
typedef void* AGSIWINDOW;
#endif

typedef void (*AGSICALLBACK)(void);
typedef void (*AGSIEXECCALLBACK)(uint32_t codeAddress);

// Value passed to AgsiSetTimer to cancel the timer.
#define AGSI_TIMER_CANCEL (-1)

// ---- Records ---------------------------------------------------------------

// The host module: looking a function up by its name gives 0 when the host
// has no function of that name. Off Windows this record is the module handle.
typedef struct AgsiHostModule AgsiHostModule;
typedef void (*AgsiProc)(void);
struct AgsiHostModule {
    AgsiProc (*getProcAddress)(const AgsiHostModule* module, const char* name);
    void* context;  // the host's own
};
#ifdef _WIN32
typedef struct HINSTANCE__* AgsiModuleHandle;  // the host's HMODULE
#else
typedef const AgsiHostModule* AgsiModuleHandle;
#endif

// Passed with AgsiEntry code 1.
typedef struct AgsiInitRecord {
    AgsiModuleHandle hostModule;
    const char* folderPath;
    uintptr_t reserved1;
    const char* options;
    uintptr_t reserved2;
} AgsiInitRecord;

// One interrupt source, declared with AgsiDeclareInterrupt. The record must
// live as long as the library is loaded. A zero SFR address means "none".
typedef struct AgsiInterrupt {
    uint32_t vector;
    const char* name;
    uint32_t modeSfr, modeMask;  // edge/level selection, if any
    const char* modeName;
    uint32_t requestSfr, requestMask;
    const char* requestName;
    uint32_t enableSfr, enableMask;
    const char* enableName;
    uint32_t prioritySfr, priorityMask;  // set bit = high priority
    const char* priorityName;
    uint32_t priority2Sfr, priority2Mask;  // second priority register, unused by 8051 chips
    uint32_t withinLevel;                  // larger value is served first within a level
    uint32_t autoClear;                    // non-zero: the host clears the request on entry
} AgsiInterrupt;

// The open/refresh/close record of a peripheral dialog.
typedef struct AgsiDialog AgsiDialog;
typedef void (*AGSIDIALOGUPDATE)(void);
typedef void (*AGSIDIALOGKILL)(AgsiDialog* dialog);
typedef struct AgsiRect {
    int32_t left, top, right, bottom;
} AgsiRect;
struct AgsiDialog {
    uint32_t open;            // stays 0: the host does not use it
    AGSIWINDOW window;        // non-zero exactly while the dialog exists
    uint32_t reserved;        // 0
    AgsiRect rect;            // last window rectangle, all -1 until first closed
    AGSIDIALOGUPDATE update;  // the host calls it to refresh the dialog
    AGSIDIALOGKILL kill;      // the host calls it to close the dialog
};

// Menu record kinds.
enum AgsiMenuKind {
    AGSI_MENU_ITEM = 1,
    AGSI_MENU_SUBMENU = 2,
    AGSI_MENU_END = -2,
};

typedef void (*AGSIMENUFUNC)(AgsiDialog* dialog);
typedef struct AgsiMenu {
    int32_t kind;
    const char* text;
    AGSIMENUFUNC choose;  // called with the dialog record when the item is chosen
    uint32_t reserved;    // 0
    uint32_t resourceId;
    AgsiDialog* dialog;
} AgsiMenu;

// ---- Host functions ----------------------------------------------------------
// Each is looked up by the name in the second column of AGSI_FUNCTIONS. The
// function types below are what the library casts the looked-up pointer to
// and what a host must define.

typedef int AgsiDefineSFRFn(const char* name, AGSIADDR sfr, int kind, int bit);
typedef AGSIVTR AgsiDefineVTRFn(const char* name, int kind, uint32_t initial);
typedef int AgsiDeclareInterruptFn(const AgsiInterrupt* interrupt);
typedef int AgsiSetWatchOnSFRFn(AGSIADDR sfr, AGSICALLBACK callback, int access);
typedef int AgsiSetWatchOnVTRFn(AGSIVTR vtr, AGSICALLBACK callback, int access);
typedef int AgsiSetWatchOnMemoryFn(AGSIADDR start, AGSIADDR end, AGSICALLBACK callback, int access);
typedef AGSITIMER AgsiCreateTimerFn(AGSICALLBACK callback);
typedef int AgsiSetTimerFn(AGSITIMER timer, int64_t periods);
typedef int AgsiDefineMenuItemFn(const AgsiMenu* menu);
// value := SFR AND mask; previous := the value before the last write, AND mask.
typedef int AgsiReadSFRFn(AGSIADDR sfr, uint32_t* value, uint32_t* previous, uint32_t mask);
// Only the mask bits change; every write watch on the SFR fires.
typedef int AgsiWriteSFRFn(AGSIADDR sfr, uint32_t value, uint32_t mask);
typedef int AgsiReadVTRFn(AGSIVTR vtr, uint32_t* value);
// Every watch on the VTR fires.
typedef int AgsiWriteVTRFn(AGSIVTR vtr, uint32_t value);
typedef void AgsiSetSFRReadValueFn(uint32_t value);
// Plain memory access: no watch fires.
typedef int AgsiReadMemoryFn(AGSIADDR address, uint32_t count, uint8_t* buffer);
typedef int AgsiWriteMemoryFn(AGSIADDR address, uint32_t count, const uint8_t* buffer);
typedef AGSIADDR AgsiGetLastMemoryAddressFn(void);
typedef int AgsiIsSimulatorAccessFn(void);
typedef uint32_t AgsiGetProgramCounterFn(void);
typedef int AgsiIsInInterruptFn(void);
typedef int AgsiIsSleepingFn(void);
typedef uint64_t AgsiGetStatesFn(void);
typedef void AgsiStopSimulatorFn(void);
typedef void AgsiTriggerResetFn(void);
typedef void AgsiUpdateWindowsFn(void);
typedef void AgsiHandleFocusFn(AGSIWINDOW window);
typedef uint32_t AgsiGetExternalClockRateFn(void);
typedef uint32_t AgsiGetInternalClockRateFn(void);
typedef double AgsiGetClockFactorFn(void);
typedef void AgsiMessageFn(const char* text);
typedef int AgsiGetTargetKeyFn(const char* key, char* buffer, uint32_t size);
typedef int AgsiSetTargetKeyFn(const char* key, const char* value);
typedef int AgsiGetSymbolByNameFn(const char* name, uint32_t* value);
typedef int AgsiGetSymbolByValueFn(uint32_t value, char* buffer, uint32_t size);
typedef int AgsiExecuteCommandFn(const char* command);
typedef int AgsiRegisterExecCallBackFn(AGSIEXECCALLBACK hook);

// Every host function, in one list: X(name). Hosts and the library expand it
// to build their tables; the function type is name##Fn.
#define AGSI_FUNCTIONS(X)       \
    X(AgsiDefineSFR)            \
    X(AgsiDefineVTR)            \
    X(AgsiDeclareInterrupt)     \
    X(AgsiSetWatchOnSFR)        \
    X(AgsiSetWatchOnVTR)        \
    X(AgsiSetWatchOnMemory)     \
    X(AgsiCreateTimer)          \
    X(AgsiSetTimer)             \
    X(AgsiDefineMenuItem)       \
    X(AgsiReadSFR)              \
    X(AgsiWriteSFR)             \
    X(AgsiReadVTR)              \
    X(AgsiWriteVTR)             \
    X(AgsiSetSFRReadValue)      \
    X(AgsiReadMemory)           \
    X(AgsiWriteMemory)          \
    X(AgsiGetLastMemoryAddress) \
    X(AgsiIsSimulatorAccess)    \
    X(AgsiGetProgramCounter)    \
    X(AgsiIsInInterrupt)        \
    X(AgsiIsSleeping)           \
    X(AgsiGetStates)            \
    X(AgsiStopSimulator)        \
    X(AgsiTriggerReset)         \
    X(AgsiUpdateWindows)        \
    X(AgsiHandleFocus)          \
    X(AgsiGetExternalClockRate) \
    X(AgsiGetInternalClockRate) \
    X(AgsiGetClockFactor)       \
    X(AgsiMessage)              \
    X(AgsiGetTargetKey)         \
    X(AgsiSetTargetKey)         \
    X(AgsiGetSymbolByName)      \
    X(AgsiGetSymbolByValue)     \
    X(AgsiExecuteCommand)       \
    X(AgsiRegisterExecCallBack)

// ---- The library's export ------------------------------------------------------

// code 0: pointer to a uint32_t processor type; 1 for an 8051.
// code 1: pointer to an AgsiInitRecord; 1 on success.
// code 3: chip reset; 1 when every register write succeeded.
// code 12: pointer to a signed byte, non-zero switches display-only mode on.
// Any other code does nothing and gives 1.
typedef uint32_t AgsiEntryFn(uint32_t code, void* argument);
#define AGSI_ENTRY_NAME "AgsiEntry"

#ifdef __cplusplus
}
#endif
