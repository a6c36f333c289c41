#pragma once
// The debug-driver host interface: what the IDE hands the target driver and
// what the driver exports back. Layouts follow the host's 32-bit records; on
// a 64-bit build pointers are native and the offsets after them move.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AGDI_EXPORT __attribute__((visibility("default")))
#else
#define AGDI_EXPORT
#endif

/* ---- AG_Init operation codes -------------------------------------------- */
enum {
    AG_INIT_START = 0x0100,
    AG_INIT_FEATURE_FIRST = 0x0201, /* feature query: bit (code - 0x0201) */
    AG_INIT_FEATURE_LAST = 0x0207,
    AG_INIT_MENU = 0x0307,          /* *ptr = AgdiMenuEntry* */
    AG_INIT_DIALOG_UPDATE = 0x0308, /* *ptr = AgdiDialogUpdate */
    AG_INIT_HOST_VALUE_A = 0x0309,  /* stored, never read */
    AG_INIT_MAIN_WINDOW = 0x030A,   /* ptr = AgdiHostWindow */
    AG_INIT_HOST_VALUE_B = 0x030B,  /* stored, never read */
    AG_INIT_IGNORED_C = 0x030C,
    AG_INIT_IGNORED_D = 0x030D,
    AG_INIT_BREAKPOINTS = 0x030E, /* ptr = AgdiBreakpoint** (head cell of the host list) */
    AG_INIT_PC_CELL = 0x030F,     /* ptr = uint32_t* */
    AG_INIT_IGNORED_10 = 0x0310,
    AG_INIT_USER_MESSAGE = 0x0311, /* ptr = (void*)(uintptr_t)message number */
    AG_INIT_CALLBACK = 0x0312,     /* ptr = AgdiCallback */
    AG_INIT_FLASH_PREPARE = 0x0313,
    AG_INIT_FLASH_RUN = 0x0314,
    AG_INIT_END = 0x040C,
    AG_INIT_RESET = 0x040D,
    AG_INIT_CONTIGUOUS_MODE = 0x040E /* *(uint32_t*)ptr = 1 in 24-bit contiguous mode */
};

/* featureWord bits */
enum {
    AG_FEATURE_MEM_WHILE_RUNNING = 0x01,
    AG_FEATURE_REGS_WHILE_RUNNING = 0x02,
    AG_FEATURE_TRACE = 0x04
};

/* ---- memory -------------------------------------------------------------- */
/* Address tags (bits 24 to 31 of a 32-bit host address). */
enum {
    AG_TAG_CODE = 0x00,
    AG_TAG_XDATA = 0x01,
    AG_TAG_DATA = 0xF0,
    AG_TAG_IDATA = 0xF3,
    AG_TAG_PDATA = 0xFE,
    AG_TAG_CODE_FF = 0xFF
};

enum { AG_MEM_READ = 1, AG_MEM_WRITE = 2, AG_MEM_WRITE_CODE = 3, AG_MEM_READ_CODE = 4 };
enum { AG_MEMATT_SET = 1, AG_MEMATT_POINTER = 2 };

/* Export status numbers. */
enum { AG_OK = 0, AG_REFUSED = 1, AG_READ_FAILED = 2, AG_BAD_CODE = 3, AG_WRITE_FAILED = 5 };

/* Attribute word bits kept by the driver for each address. */
enum {
    AG_ATTR_ACCESS_MASK = 0x0007,
    AG_ATTR_BREAK_ENABLED = 0x0008,
    AG_ATTR_BREAK_BIT4 = 0x0010,
    AG_ATTR_BREAK_DISABLED = 0x0040,
    AG_ATTR_VALID = 0x8000,
    AG_ATTR_KEEP = 0xA007
};

/* Address record of AG_MemAcc {address, result} and AG_MemAtt {address,
   result, count}. AG_MemAtt code 2 replaces the address by a pointer to the
   attribute word. */
typedef struct AgdiAddress {
    union {
        uint32_t address;
        uint16_t* attribute;
    };
    uint32_t result;
    uint32_t count;
} AgdiAddress;

/* ---- run control, history, serial ---------------------------------------- */
enum { AG_GO_STOP = 1, AG_GO_STEP = 2, AG_GO_UNTIL = 3, AG_GO_RUN = 4 };
enum { AG_HIST_NEXT_INDEX = 0, AG_HIST_ENTRY = 1, AG_HIST_COUNT = 3 };
enum { AG_SERIAL_OUTPUT = 1 };

/* ---- registers ------------------------------------------------------------ */
enum { AG_REG_READ = 1, AG_REG_WRITE = 2 };
enum { AG_ALLREG_REFRESH = 1, AG_ALLREG_WRITE_BACK = 2 };
enum { AG_REGNO_ACC = 20, AG_REGNO_DPTR = 24, AG_REGNO_PC = 0x500 };

typedef union AgdiRegValue {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint8_t bytes[4];
} AgdiRegValue;

#pragma pack(push, 1)
typedef struct AgdiRegGroup {
    uint8_t kind;
    uint8_t flags;
    const char* name;
} AgdiRegGroup;

typedef struct AgdiRegItem {
    uint8_t kind; /* 1 */
    uint8_t group;
    uint8_t zero;
    uint16_t id;
    char name[18];
    uint8_t changed;
    uint8_t textUpdated;
    char value[32];
    uint32_t lastValue;
    uint32_t clearedOnUpdate;
} AgdiRegItem;
#pragma pack(pop)

enum { AG_REGVIEW_GET_NOTHING = 4, AG_REGVIEW_GET_REFRESH = 8 }; /* bits 28-31 of the code */

typedef void (*AgdiRegGet)(AgdiRegItem* item, uint32_t code);
typedef uint32_t (*AgdiRegSet)(AgdiRegItem* item, const AgdiRegValue* value);

typedef struct AgdiRegView {
    uint32_t groupCount;
    uint32_t itemCount;
    AgdiRegGroup* groups;
    AgdiRegItem* items;
    AgdiRegGet get;
    AgdiRegSet set;
} AgdiRegView;

/* ---- breakpoints ---------------------------------------------------------- */
enum {
    AG_BP_KIND_MASK = 0x0F,
    AG_BP_EXEC = 0,
    AG_BP_CONDITIONAL = 1,
    AG_BP_ACCESS = 2,
    AG_BP_ENABLED = 0x10
};

typedef struct AgdiBreakpoint {
    struct AgdiBreakpoint* next; /* 0 */
    uint32_t reserved4;          /* 4 */
    uint32_t flags;              /* 8 */
    uint32_t address;            /* 12 */
    uint8_t reserved16[16];      /* 16 */
    uint8_t accessKind;          /* 32 */
    uint8_t reserved33[7];       /* 33 */
    uint32_t count;              /* 40 */
    uint32_t reserved44[2];      /* 44 */
    const char* command;         /* 52 */
    const char* expression;      /* 56 */
} AgdiBreakpoint;

/* ---- host callback -------------------------------------------------------- */
enum {
    AG_CB_PROGRESS = 2,      /* arg: AgdiProgress* */
    AG_CB_REGISTER_VIEW = 3, /* arg: AgdiRegView* */
    AG_CB_COMMAND = 4,       /* arg: const char* command line */
    AG_CB_REFRESH = 5,       /* arg: none */
    AG_CB_SYMBOL = 11,       /* arg: AgdiSymbolLookup* */
    AG_CB_SEGMENTS = 15      /* arg: previous AgdiSegment* or NULL; returns the next */
};

typedef void* (*AgdiCallback)(uint32_t code, void* arg);

enum { AG_PROGRESS_START = 1, AG_PROGRESS_END = 2, AG_PROGRESS_SET = 3 };

typedef struct AgdiProgress {
    int32_t action;
    int32_t percent;
    int32_t low;  /* 0 */
    int32_t high; /* 100 */
    const char* label;
} AgdiProgress;

enum { AG_SYMBOL_REQUEST = 0x20F };

typedef struct AgdiSymbolLookup {
    uint32_t request; /* 0: AG_SYMBOL_REQUEST */
    char name[256];   /* 4 */
    uint32_t value;   /* 260 */
    uint32_t cleared; /* 264 */
    uint32_t unused;  /* 268 */
    uint32_t found;   /* 272 */
} AgdiSymbolLookup;

/* One loaded program segment; a length of 0 ends the walk. */
typedef struct AgdiSegment {
    uint32_t start; /* bits 0-15 offset, bits 16-23 memory-space byte */
    uint32_t length;
    const uint8_t* data;
    uint32_t total;
} AgdiSegment;

/* ---- host window ---------------------------------------------------------- */
/* The host's main window takes the user message number (AG_Init 0x0311) with
   these parameters: synchronously for output, posted for the stop request.
   On Windows it is the host's HWND, reached with SendMessage and PostMessage;
   elsewhere our stand-in, a record with the two ways of delivering. */
enum {
    AG_MSG_SERIAL = 3,       /* lParam: uint32_t[5] */
    AG_MSG_STOP_REQUEST = 5, /* posted after the link was lost */
    AG_MSG_FLASH_OUTPUT = 6, /* lParam: text, while a flash download runs */
    AG_MSG_OUTPUT = 12       /* lParam: text */
};
enum { AG_OUTPUT_MAX = 2048 };

typedef struct AgdiWindow AgdiWindow;
struct AgdiWindow {
    intptr_t (*sendMessage)(AgdiWindow* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
    int32_t (*postMessage)(AgdiWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void* context;
};
#ifdef _WIN32
struct HWND__;                         /* as <windows.h> declares it */
typedef struct HWND__* AgdiHostWindow; /* the host's HWND */
#else
typedef AgdiWindow* AgdiHostWindow;
#endif

/* ---- extension menu ------------------------------------------------------- */
enum { AG_MENU_END = 0, AG_MENU_ITEM = 1 };
#define AG_MENU_LAST ((int32_t)-1)

typedef struct AgdiMenuEntry AgdiMenuEntry;
typedef void (*AgdiMenuHandler)(AgdiMenuEntry* entry);
struct AgdiMenuEntry {
    int32_t kind;
    const char* label;
    AgdiMenuHandler handler;
    uint32_t zero[3];
};
typedef void (*AgdiDialogUpdate)(void);

/* ---- project records ------------------------------------------------------ */
enum {
    AG_DEVICE_NAME_SIZE = 260,
    AG_TARGET_ARGS_SIZE = 520,
    AG_PATH_SIZE = 260,
    AG_OPTIONS_SIZE = 1284,
    AG_PROJECT_BANKING = 0x2000 /* bit of AgdiProject.projectFlags */
};

/* Record handed to EnumUv351. */
typedef struct AgdiProject {
    char deviceName[AG_DEVICE_NAME_SIZE]; /* 0 */
    uint8_t reserved260[260];             /* 260 */
    char targetArgs[AG_TARGET_ARGS_SIZE]; /* 520: "no_opcode", "no_pc", "one_pc" words */
    char updaterPath[AG_PATH_SIZE];       /* 1040: a file in the updater's folder */
    char options[AG_OPTIONS_SIZE];        /* 1300: option string, rewritten at session end */
    const char* projectFolder;            /* 2584: ends with a path separator */
    uint8_t reserved2588[2616];           /* 2588 */
    uint32_t projectFlags;                /* 5204 */
} AgdiProject;

/* Record handed to DllUv3Cap. */
typedef struct AgdiSetupRecord {
    uint32_t reserved0;      /* 0 */
    const char* updaterPath; /* 4 */
    uint32_t reserved8[3];   /* 8 */
    char* options;           /* 20: AG_OPTIONS_SIZE bytes, as AgdiProject.options */
    const char* projectFile; /* 24: its drive and folder name the project folder */
} AgdiSetupRecord;

enum {
    AG_CAP_SETUP = 1,
    AG_CAP_TARGET = 2,
    AG_CAP_PRESENT = 100,
    AG_CAP_FLASH_SETUP = 110,
    AG_ENUM_READ_PROJECT = 2,
    AG_TARGET_8051 = 8051
};

#if UINTPTR_MAX == 0xFFFFFFFFu
#define AGDI_CHECK(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field)
#ifdef __cplusplus
#undef AGDI_CHECK
#define AGDI_CHECK(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field)
#endif
AGDI_CHECK(AgdiAddress, result, 4);
AGDI_CHECK(AgdiAddress, count, 8);
AGDI_CHECK(AgdiBreakpoint, flags, 8);
AGDI_CHECK(AgdiBreakpoint, address, 12);
AGDI_CHECK(AgdiBreakpoint, accessKind, 32);
AGDI_CHECK(AgdiBreakpoint, count, 40);
AGDI_CHECK(AgdiBreakpoint, command, 52);
AGDI_CHECK(AgdiBreakpoint, expression, 56);
AGDI_CHECK(AgdiRegGroup, name, 2);
AGDI_CHECK(AgdiSegment, length, 4);
AGDI_CHECK(AgdiSegment, data, 8);
AGDI_CHECK(AgdiSegment, total, 12);
AGDI_CHECK(AgdiProject, targetArgs, 520);
AGDI_CHECK(AgdiProject, updaterPath, 1040);
AGDI_CHECK(AgdiProject, options, 1300);
AGDI_CHECK(AgdiProject, projectFolder, 2584);
AGDI_CHECK(AgdiProject, projectFlags, 5204);
AGDI_CHECK(AgdiSetupRecord, updaterPath, 4);
AGDI_CHECK(AgdiSetupRecord, options, 20);
AGDI_CHECK(AgdiSetupRecord, projectFile, 24);
#undef AGDI_CHECK
#endif

#ifdef __cplusplus
static_assert(sizeof(AgdiRegItem) == 65, "register view item is 65 bytes");
static_assert(sizeof(AgdiSymbolLookup) == 276, "symbol look-up record is 276 bytes");
static_assert(offsetof(AgdiRegItem, changed) == 23 && offsetof(AgdiRegItem, value) == 25 &&
                  offsetof(AgdiRegItem, lastValue) == 57,
              "register view item layout");
#endif

/* ---- exports -------------------------------------------------------------- */
AGDI_EXPORT uint32_t AG_Init(uint16_t code, void* ptr);
AGDI_EXPORT uint32_t AG_GoStep(uint16_t code, uint32_t count, uint32_t* address);
AGDI_EXPORT uint32_t AG_MemAcc(uint16_t code, uint8_t* buffer, AgdiAddress* address,
                               uint32_t count);
AGDI_EXPORT uint32_t AG_MemAtt(uint16_t code, uint32_t value, AgdiAddress* address);
AGDI_EXPORT uint32_t AG_RegAcc(uint16_t code, uint32_t number, AgdiRegValue* value);
AGDI_EXPORT uint32_t AG_AllReg(uint16_t code, void* ptr);
AGDI_EXPORT uint32_t AG_BpInfo(uint16_t code, uint32_t* address);
AGDI_EXPORT AgdiBreakpoint* AG_BreakFunc(uint16_t code, uint16_t number, uint32_t* address,
                                         AgdiBreakpoint* breakpoint);
AGDI_EXPORT uint32_t AG_Serial(uint16_t code, uint32_t value1, uint32_t value2, uint32_t value3);
AGDI_EXPORT uint32_t AG_HistFunc(uint16_t code, int32_t index, int32_t direction);
AGDI_EXPORT uint32_t DllUv3Cap(uint16_t code, AgdiSetupRecord* record);
AGDI_EXPORT uint32_t EnumUv351(AgdiProject* record, uint16_t code);

/* Types for hosts that look the exports up by name. */
typedef uint32_t (*AG_Init_t)(uint16_t, void*);
typedef uint32_t (*AG_GoStep_t)(uint16_t, uint32_t, uint32_t*);
typedef uint32_t (*AG_MemAcc_t)(uint16_t, uint8_t*, AgdiAddress*, uint32_t);
typedef uint32_t (*AG_MemAtt_t)(uint16_t, uint32_t, AgdiAddress*);
typedef uint32_t (*AG_RegAcc_t)(uint16_t, uint32_t, AgdiRegValue*);
typedef uint32_t (*AG_AllReg_t)(uint16_t, void*);
typedef uint32_t (*AG_BpInfo_t)(uint16_t, uint32_t*);
typedef AgdiBreakpoint* (*AG_BreakFunc_t)(uint16_t, uint16_t, uint32_t*, AgdiBreakpoint*);
typedef uint32_t (*AG_Serial_t)(uint16_t, uint32_t, uint32_t, uint32_t);
typedef uint32_t (*AG_HistFunc_t)(uint16_t, int32_t, int32_t);
typedef uint32_t (*DllUv3Cap_t)(uint16_t, AgdiSetupRecord*);
typedef uint32_t (*EnumUv351_t)(AgdiProject*, uint16_t);

#ifdef __cplusplus
}
#endif
