#include "installer/tools_ini.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pollax {
namespace {

TEST(ToolsIniCount, nextFreeNumberCountsOnlyNumberedKeysOfTheSection) {
    const std::string longTail(pollax::kPieceLength - 5, 'x');
    struct Case {
        const char* what;
        std::string text;
        long expected;
    };
    const Case cases[] = {
        {"empty file", "", 0},
        {"no section", "[UV2]\nTDRV4=A\n", 0},
        {"highest plus one", "[C51]\nTDRV3=A\nTDRV1=B\n", 4},
        {"header prefix counts", "[C51] tools\nTDRV2=A\n", 3},
        {"other section ignored", "[C51]\nTDRV0=A\n[A51]\nTDRV9=B\n", 1},
        {"leading zero is no key", "[C51]\nTDRV0=A\nTDRV07=B\n", 1},
        {"no digits or no equals", "[C51]\nTDRV=A\nTDRVX=B\nTDRV5 =C\nTDRV6\n", 0},
        {"huge number is no key", "[C51]\nTDRV1=A\nTDRV99999999999999999999=B\n", 2},
        {"crlf", "[C51]\r\nTDRV1=A\r\n", 2},
        // The check looks at the start of each 999-character piece of a long line.
        {"key at second piece", "[C51]\nlong=" + longTail + "TDRV8=Z\n", 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextFreeNumber(c.text, kC51, "TDRV"), c.expected) << c.what;
    }
}

TEST(ToolsIniFind, lowestEntryHonoursLimitAndValue) {
    const std::string text =
        "[C51]\nTDRV4=BIN\\TELVORA.DLL\nTDRV2=BIN\\TELVORA.DLL (\"x\")\n"
        "TDRV1=BIN\\TELVORA_NEW.DLL\n[UV2]\nTDRV0=BIN\\TELVORA.DLL\n";
    const std::string_view value = kManagedEntries[0].value;
    EXPECT_FALSE(lowestEntry(text, kC51, "TDRV", value, 1));
    EXPECT_EQ(lowestEntry(text, kC51, "TDRV", value, 2), 2);
    EXPECT_EQ(lowestEntry(text, kC51, "TDRV", value, 9), 2);
    EXPECT_EQ(lowestEntry(text, kC51, "TDRV", kManagedEntries[1].value, 1), 1);
    EXPECT_FALSE(lowestEntry(text, kUv2, "CDB", kManagedEntries[2].value, 9));
}

TEST(ToolsIniEdit, headerCheckNeedsTheWholeHeaderLine) {
    std::ostringstream log;
    const Edit edit{kC51, "[C51]\n", "TDRV0=X\n", Action::add};
    EXPECT_EQ(copyAndEdit("[C51] old\nA=1\n", edit, log).changes, 0);
    EditResult result = copyAndEdit("[C51]\r\nA=1\r\n", edit, log);
    EXPECT_EQ(result.text, "[C51]\r\nTDRV0=X\r\nA=1\r\n");
    EXPECT_EQ(log.str(), "inster TDRV0=X\n");
}

TEST(ToolsIniEdit, deleteDropsEveryMatchingLineOfTheSectionOnly) {
    std::ostringstream log;
    const Edit edit{kC51, "TDRV1=V", {}, Action::remove};
    EditResult result =
        copyAndEdit("[A51]\nTDRV1=V\n[C51]\nTDRV1=V\nTDRV1=VX\nTDRV10=V\n", edit, log);
    EXPECT_EQ(result.text, "[A51]\nTDRV1=V\n[C51]\nTDRV10=V\n");
    EXPECT_EQ(result.changes, 2);
    EXPECT_EQ(log.str(), "delete TDRV1=V\ndelete TDRV1=V\n");
}

}  // namespace
}  // namespace pollax
