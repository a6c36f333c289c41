// The linker's map and NoICE files: each global in the space of its area.
#include <gtest/gtest.h>

#include <sstream>

#include "interfaces/agdi.h"
#include "symbols/symbol_table.h"

namespace symbols {
namespace {

constexpr const char* kMap =
    "Area                                    Addr        Size        Decimal Bytes (Attributes)\n"
    "XSEG                                00000001    00001000 =        4096. bytes "
    "(REL,CON,XDATA)\n"
    "      Value  Global                              Global Defined In Module\n"
    "     X:00000001  _flags                             sieve\n"
    "DSEG                                00000008    00000006 =           6. bytes (REL,CON)\n"
    "     00000010  _prime_count                       sieve\n"
    "ISEG                                00000030    00000001 =           1. bytes (REL,CON)\n"
    "     00000030  _depth                             shapes\n"
    "BSEG                                00000000    00000001 =           1. bytes (REL,CON)\n"
    "     00000000  _flag                              sieve\n"
    "CSEG                                00000062    00000200 =         512. bytes (REL,CON,CODE)\n"
    "     C:00000193  _sieve                             sieve\n"
    "     C:00000193  s_CSEG                             \n";

TEST(LinkerFiles, mapSymbolsTakeTheirAreaSpace) {
    SymbolTable table;
    std::istringstream map(kMap);
    table.readMap(map);
    struct Expect {
        const char* name;
        uint32_t address;
    };
    for (const Expect& e : {Expect{"flags", uint32_t{AG_TAG_XDATA} << 24 | 0x01},
                            Expect{"prime_count", uint32_t{AG_TAG_DATA} << 24 | 0x10},
                            Expect{"_depth", uint32_t{AG_TAG_IDATA} << 24 | 0x30},
                            Expect{"SIEVE", uint32_t{AG_TAG_CODE_FF} << 24 | 0x193}}) {
        uint32_t address = 0;
        EXPECT_TRUE(table.find(e.name, address)) << e.name;
        EXPECT_EQ(address, e.address) << e.name;
    }
    uint32_t address = 0;
    EXPECT_FALSE(table.find("flag", address)) << "bit addresses are no memory addresses";
    EXPECT_FALSE(table.find("s_CSEG", address));
    EXPECT_EQ(table.codeNameAt(0x193), "sieve");
}

TEST(LinkerFiles, noiAddsWhatTheMapLacksAndNotesBadLines) {
    SymbolTable table;
    std::istringstream map(kMap), noi("DEF _prime_count 0x99\n"
                                      "DEF _marker 0x192\n"
                                      "DEF C$sieve.c$24$2_0$19 0x1B8\n"
                                      "DEF _broken 0x1G\n"
                                      "DEF\n"
                                      "LOAD sieve.ihx\n");
    table.readMap(map);
    table.readNoi(noi, "sieve.noi");
    uint32_t address = 0;
    EXPECT_TRUE(table.find("prime_count", address));
    EXPECT_EQ(address, uint32_t{AG_TAG_DATA} << 24 | 0x10) << "the map's space wins";
    EXPECT_TRUE(table.find("marker", address));
    EXPECT_EQ(address, uint32_t{AG_TAG_CODE_FF} << 24 | 0x192);
    ASSERT_EQ(table.problems().size(), 2u);
    EXPECT_EQ(table.problems()[0].file, "sieve.noi");
    EXPECT_EQ(table.problems()[0].line, 4u);
    EXPECT_EQ(table.problems()[1].line, 5u);
    EXPECT_EQ(table.codeNameAt(0x1B8), "") << "debug record names name no code";
}

}  // namespace
}  // namespace symbols
