// The DLLs as the IDE loads them: by name with LoadLibrary, each export found
// with GetProcAddress and called through the interface headers' types.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "interfaces/agdi.h"
#include "interfaces/agsi.h"

namespace {

class Dll {
  public:
    explicit Dll(const char* path) : module_(LoadLibraryA(path)) {}
    ~Dll() {
        if (module_) FreeLibrary(module_);
    }
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;
    HMODULE get() const { return module_; }
    template <typename F>
    F find(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

  private:
    HMODULE module_;
};

constexpr const char* kDriverExports[] = {"AG_Init",   "AG_GoStep",   "AG_MemAcc", "AG_MemAtt",
                                          "AG_RegAcc", "AG_AllReg",   "AG_BpInfo", "AG_BreakFunc",
                                          "AG_Serial", "AG_HistFunc", "DllUv3Cap", "EnumUv351"};

TEST(DriverDll, loadsAndEveryExportIsFound) {
    Dll dll(TELVORA_DLL);
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary " << TELVORA_DLL << ": " << GetLastError();
    for (const char* name : kDriverExports) EXPECT_NE(dll.find<void*>(name), nullptr) << name;
    // Names the IDE never asks for are not there: nothing of the library leaks out.
    EXPECT_EQ(dll.find<void*>("AgsiEntry"), nullptr);
    EXPECT_EQ(dll.find<void*>("tlvProgramServices"), nullptr);
}

TEST(DriverDll, callsThroughTheHeaderTypesGiveTheDriverAnswers) {
    Dll dll(TELVORA_DLL);
    ASSERT_NE(dll.get(), nullptr);
    using Cap = uint32_t (*)(uint16_t, AgdiSetupRecord*);
    auto cap = dll.find<Cap>("DllUv3Cap");
    ASSERT_NE(cap, nullptr);
    // Arguments of every width arrive where the header puts them.
    EXPECT_EQ(cap(AG_CAP_TARGET, nullptr), static_cast<uint32_t>(AG_TARGET_8051));
    EXPECT_EQ(cap(AG_CAP_PRESENT, nullptr), 1u);
    EXPECT_EQ(cap(0xFFFF, nullptr), 0u);
    auto serial = dll.find<AG_Serial_t>("AG_Serial");
    ASSERT_NE(serial, nullptr);
    (void)serial(0, 0x11111111u, 0x22222222u, 0x33333333u);  // returns: the stack is intact
    EXPECT_EQ(cap(AG_CAP_PRESENT, nullptr), 1u);
}

TEST(PeripheralDll, exportsAgsiEntryAloneAndChecksTheProcessor) {
    Dll dll(TLV51_DLL);
    ASSERT_NE(dll.get(), nullptr) << "LoadLibrary " << TLV51_DLL << ": " << GetLastError();
    auto entry = dll.find<AgsiEntryFn*>(AGSI_ENTRY_NAME);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(dll.find<void*>("AG_Init"), nullptr);
    uint32_t cpu = AGSI_CPU_8051;
    EXPECT_EQ(entry(AGSI_CHECK, &cpu), 1u);
    uint32_t other = AGSI_CPU_8051 + 1;
    EXPECT_EQ(entry(AGSI_CHECK, &other), 0u);
}

}  // namespace
