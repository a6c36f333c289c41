// SDCC's debug records read into the symbol table, on the programs SDCC
// builds here in four memory models: every line record against the
// assembler listing (.rst) SDCC wrote beside it, functions with their
// ranges, variables with their storage and types; and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "symbols/symbol_table.h"

namespace symbols {
namespace {

#ifdef SYMBOLS_PROGRAMS_DIR
const std::string kProgramsDir = SYMBOLS_PROGRAMS_DIR;
#else
const std::string kProgramsDir;
#endif

const char* const kVariants[] = {"small", "large", "small-stack-auto", "large-stack-auto"};

std::string pathOf(const std::string& variant, const std::string& file) {
    return kProgramsDir + "/" + variant + "/" + file;
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

using Line = std::tuple<std::string, uint32_t, uint32_t>;  // file, line, address

// What the listing says: each instruction's address by assembler line, and
// the address of each C line label ("C$sieve.c$24$2_0$19 ==.") from the
// first addressed line after it. A label SDCC writes twice (a function's
// closing line before and after its epilogue, a loop's heading) has both
// places: the table reads the listing for those the linker's records lose.
void readListing(const std::string& module, const std::string& path, std::vector<Line>& asmLines,
                 std::vector<Line>& cLines) {
    static const std::regex code(
        R"(^ {6}([0-9A-F]{6})((?: [0-9A-F]{2})*)\s+(?:\[\s*\d+\]\s+)?(\d+)(?:\s|$))");
    static const std::regex label(R"(\s(C\$([^$\s]+)\$(\d+)\$[^\s]*)\s+==\.)");
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string text;
    std::vector<Line> pending;
    std::smatch m;
    while (std::getline(in, text)) {
        if (std::regex_search(text, m, label)) {
            pending.emplace_back(m[2], static_cast<uint32_t>(std::stoul(m[3])), 0);
            continue;
        }
        if (!std::regex_search(text, m, code)) continue;
        const uint32_t address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        if (!m[2].str().empty())
            asmLines.emplace_back(module + ".asm", static_cast<uint32_t>(std::stoul(m[3])),
                                  address);
        for (Line& line : pending) {
            std::get<2>(line) = address;
            cLines.push_back(line);
        }
        pending.clear();
    }
}

struct Program {
    const char* name;
    std::vector<std::string> modules;
};
void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

class ProgramTest : public ::testing::TestWithParam<std::tuple<const char*, Program>> {
  protected:
    void SetUp() override {
        variant = std::get<0>(GetParam());
        program = std::get<1>(GetParam());
        if (!exists(pathOf(variant, std::string(program.name) + ".cdb")))
            GTEST_SKIP() << "SDCC programs not built";
        std::string error;
        ASSERT_TRUE(table.load(pathOf(variant, std::string(program.name) + ".ihx"), &error))
            << error;
    }
    std::string variant;
    Program program;
    SymbolTable table;
};

TEST_P(ProgramTest, readsEveryRecordOfEveryModule) {
    for (const Problem& p : table.problems())
        ADD_FAILURE() << p.file << ":" << p.line << ": " << p.message;
    EXPECT_EQ(table.modules(), program.modules);
    EXPECT_TRUE(table.hasDebugInfo());
}

TEST_P(ProgramTest, everyLineRecordHasTheListingsAddress) {
    std::vector<Line> asmListed, cListed;
    for (const std::string& module : program.modules)
        readListing(module, pathOf(variant, module + ".rst"), asmListed, cListed);
    std::sort(asmListed.begin(), asmListed.end());
    std::vector<Line> cRead;
    size_t asmCount = 0;
    for (const LineRecord& r : table.lines()) {
        const Line line{table.fileName(r.file), r.line, r.address};
        if (!r.assembler) {
            cRead.push_back(line);
            continue;
        }
        ++asmCount;
        // The listing numbers lines as the .asm does; an instruction's line
        // has one address.
        auto it = std::lower_bound(asmListed.begin(), asmListed.end(),
                                   Line{std::get<0>(line), std::get<1>(line), 0});
        ASSERT_TRUE(it != asmListed.end() && std::get<0>(*it) == std::get<0>(line) &&
                    std::get<1>(*it) == std::get<1>(line))
            << std::get<0>(line) << " line " << std::get<1>(line) << " not in the listing";
        EXPECT_EQ(std::get<2>(*it), r.address) << std::get<0>(line) << " line " << r.line;
    }
    EXPECT_GT(asmCount, 100u);
    // A label the listing repeats (a function's closing line) is one record.
    for (std::vector<Line>* v : {&cListed, &cRead}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    EXPECT_EQ(cRead, cListed);
    EXPECT_GT(cRead.size(), 20u);
}

TEST_P(ProgramTest, functionsHaveRangesThatHoldTheirLines) {
    for (const Function& f : table.functions()) {
        if (!f.located) continue;  // declared here, defined in another module
        EXPECT_LE(f.start, f.end) << f.name;
        EXPECT_EQ(table.functionAt(f.start), &f) << f.name;
        EXPECT_EQ(table.functionAt(f.end), &f) << f.name;
    }
    for (const LineRecord& r : table.lines()) {
        if (r.assembler) continue;
        const Function* f = table.functionAt(r.address);
        if (f == nullptr) continue;
        const LineRecord* found = table.lineAt(r.address);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->address, r.address);
        EXPECT_TRUE(table.isLineStart(r.address));
    }
    const Function* main = table.findFunction("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->located);
    EXPECT_FALSE(main->isStatic);
}

const Program kSieve{"sieve", {"sieve"}};
const Program kShapes{"shapes", {"shapes", "scale"}};

INSTANTIATE_TEST_SUITE_P(Sdcc, ProgramTest,
                         ::testing::Combine(::testing::ValuesIn(kVariants),
                                            ::testing::Values(kSieve, kShapes)),
                         [](const auto& info) {
                             std::string name = std::string(std::get<1>(info.param).name) + "_" +
                                                std::get<0>(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Storage that depends on the model: where a variable lives in each variant.
struct Storage {
    const char* variant;
    Space sumSpace;  // main's long sum
    Space wSpace;    // area_of's int w
    Space originSpace;
    int wOffset;  // from _bp when on the stack
};
void PrintTo(const Storage& s, std::ostream* os) {
    *os << s.variant;
}
const Storage kStorage[] = {
    {"small", Space::Data, Space::Register, Space::Data, 0},
    {"large", Space::Xdata, Space::Xdata, Space::Xdata, 0},
    {"small-stack-auto", Space::Stack, Space::Stack, Space::Data, 4},
    {"large-stack-auto", Space::Stack, Space::Stack, Space::Xdata, 4},
};

class ShapesTest : public ::testing::TestWithParam<Storage> {
  protected:
    void SetUp() override {
        const std::string base = pathOf(GetParam().variant, "shapes");
        if (!exists(base + ".cdb")) GTEST_SKIP() << "SDCC programs not built";
        ASSERT_TRUE(table.load(base + ".ihx", nullptr));
    }
    const Variable* find(const std::string& name, const std::string& function = "") {
        const Variable* v =
            table.findVariable(name, function.empty() ? nullptr : table.findFunction(function));
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
    SymbolTable table;
};

TEST_P(ShapesTest, variablesHaveStorageAndType) {
    struct Global {
        const char* name;
        const char* type;
        Space space;
    };
    const Global globals[] = {
        {"origin", "struct point", GetParam().originSpace},
        {"shapes", "struct shape [3]", GetParam().originSpace},
        {"total_area", "long", Space::Xdata},
        {"scale", "float", GetParam().originSpace},
        {"name", "unsigned char [7]", Space::Code},
        {"depth", "unsigned char", Space::Idata},
        {"label", "unsigned char *", GetParam().originSpace},
        {"tally", "long __xdata *", GetParam().originSpace},
        {"calls", "unsigned char", GetParam().originSpace},
        {"uses", "unsigned int", Space::Xdata},
    };
    for (const Global& g : globals) {
        const Variable* v = find(g.name);
        if (v == nullptr) continue;
        EXPECT_EQ(typeName(*v->type), g.type) << g.name;
        EXPECT_EQ(v->space, g.space) << g.name;
        EXPECT_TRUE(v->located) << g.name;
    }
    EXPECT_EQ(find("calls")->scope, Scope::File);
    EXPECT_EQ(find("uses")->module, "scale");

    const Variable* sum = find("sum", "main");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->scope, Scope::Local);
    EXPECT_EQ(sum->space, GetParam().sumSpace);
    EXPECT_EQ(typeName(*sum->type), "long");
    const Variable* w = find("w", "area_of");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->space, GetParam().wSpace);
    if (w->space == Space::Stack) {
        EXPECT_EQ(w->stackOffset, GetParam().wOffset);
    }
    if (w->space == Space::Register) {
        EXPECT_EQ(w->registers, (std::vector<std::string>{"r2", "r3"}));
    }
    // A parameter passed on the stack sits below the frame.
    const Variable* factor = find("factor", "scaled");
    ASSERT_NE(factor, nullptr);
    if (factor->space == Space::Stack) {
        EXPECT_EQ(factor->stackOffset, -6);
    }
    // Locals of one function are not seen from another.
    EXPECT_EQ(table.findVariable("w", table.findFunction("main")), nullptr);
}

TEST_P(ShapesTest, staticFunctionsAndStructuresAreKnown) {
    const Function* area = table.findFunction("area_of");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isStatic);
    EXPECT_TRUE(area->located);
    EXPECT_EQ(table.codeNameAt(area->start), "area_of");
    uint32_t address = 0;
    EXPECT_TRUE(table.find("area_of", address));
    EXPECT_EQ(address & 0xFFFF, area->start);
    const bool onStack = GetParam().wSpace == Space::Stack;
    EXPECT_EQ(area->reentrant, onStack);
    const Function* scaled = table.findFunction("scaled");
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->module, "scale");

    const StructType* shape = table.findStruct("shape", "shapes");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->size, 9u);
    std::vector<std::pair<std::string, uint32_t>> fields;
    for (const Field& f : shape->fields) fields.emplace_back(f.name, f.offset);
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, uint32_t>>{
                          {"kind", 0}, {"origin_x", 1}, {"origin_y", 3}, {"corner", 5}}));
    EXPECT_EQ(typeName(*shape->fields[3].type), "struct point");
}

TEST_P(ShapesTest, linesOfBothModulesMapToAddresses) {
    uint32_t address = 0, line = 0;
    ASSERT_TRUE(table.lineAddress("scale.c", 9, address, line));
    EXPECT_EQ(line, 9u);
    EXPECT_EQ(table.functionAt(address), table.findFunction("scaled"));
    ASSERT_TRUE(table.lineAddress("examples/shapes.c", 1, address, line))
        << "a folder in the name is ignored, a line without code moves on";
    EXPECT_GT(line, 1u);
    EXPECT_FALSE(table.lineAddress("nowhere.c", 9, address, line));
    EXPECT_FALSE(table.lineAddress("scale.c", 999, address, line));
}

INSTANTIATE_TEST_SUITE_P(Sdcc, ShapesTest, ::testing::ValuesIn(kStorage), [](const auto& info) {
    std::string name = info.param.variant;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Damaged input: every bad line is noted with its number, the rest is read.
TEST(DamagedCdb, badLinesAreNotedAndSkipped) {
    const char* text =
        "M:demo\n"
        "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
        "S:G$count$0_0$0({2}SI:U),E,0,0\n"
        "S:G$broken$0_0$0({2}SQ:U),E,0,0\n"
        "S:G$noType$0_0$0,E,0,0\n"
        "S:Lmain$r$1_0$1({1}SC:U),R,0,0,[r7\n"
        "T:Fdemo$p[({0}S:S$x$0_0$0({2}SI:S),Z,0,0)\n"
        "L:G$count$0_0$0:zz\n"
        "L:C$demo.c$x$1_0$1:10\n"
        "X:what\n"
        "garbage\n"
        "\n"
        "L:G$count$0_0$0:8\n"
        "L:G$main$0$0:10\n"
        "L:C$demo.c$3$1_0$1:10\n"
        "L:XG$main$0$0:14\n";
    SymbolTable table;
    std::istringstream in(text);
    table.readCdb(in, "demo.cdb");
    std::vector<uint32_t> lines;
    for (const Problem& p : table.problems()) {
        EXPECT_EQ(p.file, "demo.cdb");
        EXPECT_NE(p.message.find("cannot read"), std::string::npos);
        lines.push_back(p.line);
    }
    EXPECT_EQ(lines, (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    const Variable* count = table.findVariable("count", nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->located);
    EXPECT_EQ(count->address, 8u);
    ASSERT_NE(table.functionAt(0x12), nullptr);
    uint32_t address = 0, line = 0;
    EXPECT_TRUE(table.lineAddress("demo.c", 3, address, line));
    EXPECT_EQ(address, 0x10u);
}

TEST(DamagedCdb, aFileCutAnywhereReadsWithoutFault) {
    const std::string path = pathOf("small", "shapes.cdb");
    if (!exists(path)) GTEST_SKIP() << "SDCC programs not built";
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    // Cut in the middle of records, one place per step through the file.
    for (size_t cut = 1; cut < text.size(); cut += 97) {
        SymbolTable table;
        std::istringstream part(text.substr(0, cut));
        table.readCdb(part, "shapes.cdb");
        const size_t lineCount =
            static_cast<size_t>(std::count(text.begin(), text.begin() + cut, '\n'));
        for (const Problem& p : table.problems())
            EXPECT_EQ(p.line, lineCount + 1) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace symbols
