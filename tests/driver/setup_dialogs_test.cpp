// The target and flash setup dialogs driven through the dialog model, and
// the host's configuration calls that open them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/session/options.h"
#include "driver/session/state.h"
#include "driver/ui/dialog_templates.h"
#include "driver/ui/number_entry.h"
#include "driver/ui/setup_flash.h"
#include "driver/ui/setup_target.h"
#include "driver/ui/voltage_form.h"
#include "driver_host_fixture.h"
#include "platform/proc/proc.h"

namespace telvora {
namespace {

namespace ui = platform::ui;

// Plays each modal dialog with the next step; a dialog the step leaves open
// is cancelled.
class StepFrontend : public ui::Frontend {
  public:
    using Step = std::function<void(ui::Dialog&)>;
    // Steps are kept in the order given, and each modal dialog uses the next one. A test therefore
    // queues one step per dialog it expects, in the order the dialogs open.
    void then(Step step) { steps_.push_back(std::move(step)); }
    void runModal(ui::Dialog& dialog) override {
        // When no step is left, the dialog is cancelled untouched. next_ moves only when a step
        // runs, so runs() counts the dialogs that got a step.
        if (next_ < steps_.size()) steps_[next_++](dialog);
        // A step that pressed OK or Cancel has already ended the dialog; otherwise it is cancelled
        // here, so runModal returns with the dialog closed either way.
        if (!dialog.ended()) dialog.userCancel();
    }
    size_t runs() const { return next_; }

  private:
    // Queued steps; no entry is removed, they are only passed by next_.
    std::vector<Step> steps_;
    // Index of the step the next dialog gets, which is also the number of steps used so far.
    size_t next_ = 0;
};

class SetupDialogTest : public testing::DriverStateFixture {
  protected:
    // Every modal dialog from here on plays through steps. A test that installs another frontend
    // puts this one back, as the erase-choice test does.
    void SetUp() override {
        DriverStateFixture::SetUp();
        ui::setFrontend(&steps);
    }
    void TearDown() override {
        // Clears any starter a test installed, so recordAndStart does not carry into the next
        // test.
        setProgramStarter(nullptr);
        DriverStateFixture::TearDown();
    }
    // Each line applied as a user would; a refused one fails the test.
    static void act(ui::Dialog& d, std::initializer_list<const char*> lines) {
        // applyAction returns an empty string when the line is accepted and the refusal text
        // otherwise; the failing line is streamed along with it.
        for (const char* line : lines) EXPECT_EQ(ui::applyAction(d, line), "") << line;
    }
    static std::string optionText() {
        char text[AG_OPTIONS_SIZE];
        writeOptions(text, sizeof text);
        return text;
    }

    // Installed as the frontend in SetUp.
    StepFrontend steps;
};

// Text is hex when it ends in h or H or starts with 0x or 0X, and decimal otherwise. "1A" fails
// both and is invalid with value 0, while "0x" alone reads as a valid 0. readValue32 gives the
// same value, and 0 for each invalid case in the table.
TEST(NumberEntry, hexBySuffixOrSecondCharacterElseDecimal) {
    const struct {
        const char* text;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"8000h", true, 0x8000},
        {"8000H", true, 0x8000},
        {"0x1A", true, 0x1A},
        {"0X1a", true, 0x1A},
        {"1A", false, 0},
        {"300", true, 300},
        {"12G", false, 0},
        {"", false, 0},
        {"h", false, 0},
        {"0x", true, 0},
        {"-1", false, 0},
        {"1 ", false, 0},
        {"0xFFFFFFFF", true, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const CheckedValue v = readCheckedValue(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        EXPECT_EQ(v.value, c.value) << c.text;
        EXPECT_EQ(readValue32(c.text), c.value) << c.text;
    }
    // readByteValue gives 0 beyond 0xFF rather than the low byte, so 256 reads as 0. The flash
    // command edit, by contrast, shows 300 as 0x2C.
    EXPECT_EQ(readByteValue("0xFF"), 0xFF);
    EXPECT_EQ(readByteValue("256"), 0) << "above a byte reads as 0";
    EXPECT_EQ(readByteValue("1A"), 0);
}

// ---- target setup dialog --------------------------------------------------

TEST_F(SetupDialogTest, targetDialogOpensFromTheFields) {
    // -R12 shows as 12.000. -ES32768 and -ED74565 are 0x8000 and 0x12345, shown as six hex digits.
    // -U5 checks flash rather than RAM, and -EE1 with -C1 enables the exclude range.
    readOptions("", "-T0 -R12 -O2 -L0 -U5 -C1 -EE1 -ES32768 -ED74565 -H1 -A1");
    steps.then([](ui::Dialog& d) {
        // 5018 is the target dialog's template resource id.
        EXPECT_EQ(d.dialogTemplate().resourceId, 5018);
        EXPECT_EQ(d.text(IDC_TARGET_CLOCK), "12.000");
        EXPECT_TRUE(d.visible(IDC_TARGET_FIRMWARE));
        EXPECT_TRUE(d.checked(IDC_TARGET_CACHE_XDATA));
        EXPECT_FALSE(d.checked(IDC_TARGET_DOWNLOAD));
        EXPECT_TRUE(d.checked(IDC_TARGET_UPLOAD));
        EXPECT_TRUE(d.enabled(IDC_TARGET_UPLOAD_RAM));
        EXPECT_FALSE(d.checked(IDC_TARGET_UPLOAD_RAM));
        EXPECT_TRUE(d.checked(IDC_TARGET_UPLOAD_FLASH));
        EXPECT_TRUE(d.checked(IDC_TARGET_CACHE_CODE));
        EXPECT_FALSE(d.enabled(IDC_TARGET_CACHE_CODE)) << "never enabled";
        EXPECT_FALSE(d.enabled(IDC_TARGET_MORE)) << "never enabled";
        EXPECT_TRUE(d.enabled(IDC_TARGET_EXCLUDE));
        EXPECT_TRUE(d.enabled(IDC_TARGET_EXCLUDE_START));
        EXPECT_TRUE(d.enabled(IDC_TARGET_END_LABEL));
        EXPECT_EQ(d.text(IDC_TARGET_EXCLUDE_START), "0x008000");
        EXPECT_EQ(d.text(IDC_TARGET_EXCLUDE_END), "0x012345");
        EXPECT_TRUE(d.checked(IDC_TARGET_HOT_ATTACH));
        EXPECT_TRUE(d.checked(IDC_TARGET_RUN_AT_END));
    });
    // The step leaves the dialog open, so StepFrontend cancels it and runTargetSetup reports
    // false.
    EXPECT_FALSE(runTargetSetup());
    // Opening writes INTERFACE_YBUS over the -T0 read above, and cancelling does not undo it.
    EXPECT_EQ(settings().interfaceType, INTERFACE_YBUS) << "-T is set to YBUS at every opening";
}

TEST_F(SetupDialogTest, uploadOffOpensWithRamSetEvenWhenCancelled) {
    // With upload off (-U0) both upload radios are disabled, yet RAM is checked.
    readOptions("", "-U0 -C0 -EE1");
    steps.then([](ui::Dialog& d) {
        EXPECT_FALSE(d.enabled(IDC_TARGET_UPLOAD_RAM));
        EXPECT_FALSE(d.enabled(IDC_TARGET_UPLOAD_FLASH));
        EXPECT_TRUE(d.checked(IDC_TARGET_UPLOAD_RAM));
        EXPECT_FALSE(d.enabled(IDC_TARGET_EXCLUDE)) << "no code cache";
        EXPECT_FALSE(d.enabled(IDC_TARGET_EXCLUDE_START));
        d.userCancel();
    });
    // The RAM choice made at opening reaches settings at once, so uploadFlags reads 0x02 although
    // the dialog was cancelled.
    EXPECT_FALSE(runTargetSetup());
    EXPECT_EQ(settings().uploadFlags, 0x02);
}

TEST_F(SetupDialogTest, clicksEditTheFieldsAtOnceAndShowHelp) {
    readOptions("", "-O3 -L1 -U0 -H0 -A0");
    steps.then([](ui::Dialog& d) {
        // Each click changes its field before OK: -O3 gives downloadFlags 1, -L1 gives
        // downloadAtStart 0, and -H0 gives hotAttach 1. The help line shows the text of the last
        // clicked control.
        act(d, {"5137 click", "5138 click", "5144 click"});
        EXPECT_EQ(d.text(IDC_TARGET_HELP), "Skips reset of CPU during START of debug session.");
        EXPECT_EQ(settings().downloadFlags, 1);
        EXPECT_EQ(settings().downloadAtStart, 0);
        EXPECT_EQ(settings().hotAttach, 1);
        // Upload trace from 0x02: 5139 turns upload on and enables the radios, 5141 (flash) gives
        // 0x05, and 5140 (RAM) gives 0x03. 5139 again clears the low bit, leaving 0x02 with the
        // RAM choice kept.
        act(d, {"5139 click"});
        EXPECT_TRUE(d.enabled(IDC_TARGET_UPLOAD_FLASH));
        act(d, {"5141 click"});
        EXPECT_EQ(settings().uploadFlags, 0x05);
        EXPECT_EQ(d.text(IDC_TARGET_HELP), "Upload Program Code into FLASH chip");
        act(d, {"5140 click"});
        EXPECT_EQ(settings().uploadFlags, 0x03);
        EXPECT_TRUE(d.checked(IDC_TARGET_UPLOAD_RAM));
        EXPECT_FALSE(d.checked(IDC_TARGET_UPLOAD_FLASH));
        act(d, {"5139 click"});
        EXPECT_FALSE(d.enabled(IDC_TARGET_UPLOAD_RAM));
        EXPECT_EQ(settings().uploadFlags, 0x02);
        // Focus alone, without a click, changes the help line.
        act(d, {"5146 focus"});
        EXPECT_EQ(d.text(IDC_TARGET_HELP), "You can set CPU clock frequency here.");
        // 5145 flips runAtEnd from -A0 to 1, and OK makes runTargetSetup return true.
        act(d, {"5145 click", "ok"});
    });
    EXPECT_TRUE(runTargetSetup());
    EXPECT_EQ(settings().runAtEnd, 1);
}

TEST_F(SetupDialogTest, clockAboveTheLimitIsStoredAsTheLimitWhileTheTextStays) {
    readOptions("", "-R4");
    steps.then([](ui::Dialog& d) {
        // 700 is over the limit, so 635 is stored while the edit keeps the typed text.
        act(d, {"5146 = 700"});
        EXPECT_FLOAT_EQ(settings().clockMHz, 635.0f);
        EXPECT_EQ(d.text(IDC_TARGET_CLOCK), "700");
        act(d, {"5146 = 12.5"});
        EXPECT_FLOAT_EQ(settings().clockMHz, 12.5f);
        // Text that is no clock gives the stored one back.
        for (const char* bad : {"fast", "0", "-3", "12MHz"}) {
            // applyAction accepts the line; the edit then shows the stored clock with three
            // decimals, so 12.5 appears as 12.500.
            EXPECT_EQ(ui::applyAction(d, std::string("5146 = ") + bad), "");
            EXPECT_FLOAT_EQ(settings().clockMHz, 12.5f) << bad;
            EXPECT_EQ(d.text(IDC_TARGET_CLOCK), "12.500") << bad;
        }
    });
    // The result is not checked here; the clock edits reached settings while the dialog was open.
    runTargetSetup();
}

TEST_F(SetupDialogTest, excludeRangeEditsReadA32BitValueAndShowSixDigits) {
    // -EE0 opens with the range disabled; -ES5 and -ED6 are the values it shows once 5143 enables
    // it.
    readOptions("", "-C1 -EE0 -ES5 -ED6");
    steps.then([](ui::Dialog& d) {
        EXPECT_FALSE(d.enabled(IDC_TARGET_EXCLUDE_START));
        act(d, {"5143 click"});
        EXPECT_EQ(settings().excludeOn, 1);
        EXPECT_EQ(d.text(IDC_TARGET_EXCLUDE_START), "0x000005");
        const struct {
            const char* typed;
            const char* shown;
            int32_t stored;
        } cases[] = {{"8000h", "0x008000", 0x8000},
                     {"0x12345", "0x012345", 0x12345},
                     {"12G", "0x000000", 0},
                     {"65536", "0x010000", 0x10000}};
        // Each typed start is read as a 32-bit value and shown back zero-padded to six hex digits.
        // 8000h is hex by its suffix, and 65536 is decimal and shows as 0x010000. The invalid 12G
        // stores and shows 0, rather than restoring the old value as the clock edit does.
        for (const auto& c : cases) {
            act(d, {(std::string("5149 = ") + c.typed).c_str()});
            EXPECT_EQ(d.text(IDC_TARGET_EXCLUDE_START), c.shown) << c.typed;
            EXPECT_EQ(settings().excludeStart, c.stored) << c.typed;
        }
        act(d, {"5150 focus"});
        EXPECT_EQ(d.text(IDC_TARGET_HELP), "It sets excluded cache space end address.");
        act(d, {"5149 focus"});
        // The start-address help text ends with a space, and the comparison is exact.
        EXPECT_EQ(d.text(IDC_TARGET_HELP), "It sets excluded cache space start address. ");
        act(d, {"5143 click"});
        // Unchecking the exclude box disables the end edit as well as the start.
        EXPECT_FALSE(d.enabled(IDC_TARGET_EXCLUDE_END));
    });
    runTargetSetup();
}

TEST_F(SetupDialogTest, advanceOpensTheVoltageDialogInSettingsModeFromThenOn) {
    readOptions("", "-VV2");  // 2.5 V; -VD reads as 1
    // One entry per voltage question or settings dialog, recording whether its don't-ask box was
    // visible.
    std::vector<bool> dontAskShown;
    auto question = [&](ui::Dialog& d) {
        dontAskShown.push_back(d.visible(IDC_VOLTAGE_DONT_ASK));
        // Exactly one of the note and the don't-ask box is visible.
        EXPECT_NE(d.visible(IDC_VOLTAGE_NOTE), d.visible(IDC_VOLTAGE_DONT_ASK));
        d.userOk();
    };
    steps.then(question);
    // The second dialog is the target setup; 5156 opens the voltage dialog inside it, and that
    // dialog takes the next step.
    steps.then([](ui::Dialog& d) { act(d, {"5156 click", "ok"}); });
    steps.then([&](ui::Dialog& d) {
        EXPECT_EQ(d.dialogTemplate().resourceId, 5009);
        dontAskShown.push_back(d.visible(IDC_VOLTAGE_DONT_ASK));
        // The question's OK stored its remembered state (0 at load) in -VD.
        EXPECT_FALSE(d.checked(IDC_VOLTAGE_DONT_ASK)) << "from -VD";
        EXPECT_TRUE(d.checked(IDC_VOLTAGE_25)) << "from -VV";
        // After 5082, 5097 and OK, voltageLevel is 4 and voltageDontAsk is 1, as checked below.
        act(d, {"5082 click", "5097 click", "ok"});
    });
    steps.then(question);

    // The first question opens before any settings-mode dialog, so its don't-ask box is hidden;
    // pressing OK makes it return 2.
    EXPECT_EQ(askIoVoltage(2), 2);
    EXPECT_TRUE(runTargetSetup());
    EXPECT_EQ(settings().voltageLevel, 4) << "1.5 V";
    EXPECT_EQ(settings().voltageDontAsk, 1);
    askIoVoltage(2);
    // The question before the settings dialog hides the box, while the settings dialog and the
    // question after it both show it.
    EXPECT_EQ(dontAskShown, (std::vector<bool>{false, true, true}));
    // Four dialogs in all: question, target setup, voltage settings, question.
    EXPECT_EQ(steps.runs(), 4u);
}

// A program that records the arguments it was started with.
void writeRecorder(const std::string& path) {
    // The script writes $0 and each argument, each followed by '|', into a file named args beside
    // itself. Quoting keeps a path with spaces and ';' whole.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"$(dirname \"$0\")/args\"\n";
    ::chmod(path.c_str(), 0755);
}

// Paths handed to the starter, in call order.
std::vector<std::string> gStarted;
// Process id of the last started program, kept for waitProgram.
int gStartedPid = -1;
bool recordAndStart(const std::string& path, std::string* error) {
    // The path is recorded before starting, so a failed start is recorded too.
    gStarted.push_back(path);
    return platform::proc::startProgram(path, {}, &gStartedPid, error);
}

TEST_F(SetupDialogTest, firmwareUpdateStartsTheUpdaterBesideTheDriverOrSaysItIsMissing) {
    // A folder name a shell would split: the path must reach the system whole.
    const std::string folder =
        ::testing::TempDir() + "setup dialogs; touch x " + std::to_string(::getpid()) + "/";
    // A fresh folder per process id; the test stops here if the folder cannot be made.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string driver = folder + "libtelvora.so";
    // The updater is looked up beside the driver file given to readOptions, named vendrik plus the
    // platform's program suffix.
    const std::string updater = folder + "vendrik" + platform::proc::kProgramSuffix;
    readOptions(driver.c_str(), "");
    EXPECT_EQ(firmwareUpdaterPath(), updater);
    gStarted.clear();
    // Starts go through recordAndStart from here on; TearDown removes it.
    setProgramStarter(recordAndStart);

    // First pass: the updater does not exist yet.
    steps.then([](ui::Dialog& d) { act(d, {"5147 click"}); });
    runTargetSetup();
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, "Firmware update application does not exists.");
    EXPECT_EQ(boxes.asked()[0].caption, "Firmware update error..");
    EXPECT_EQ(boxes.asked()[0].icon, ui::Icon::Error);
    // A missing updater is reported before the starter is ever called.
    EXPECT_TRUE(gStarted.empty());

    // Second pass: the updater exists and is executable.
    writeRecorder(updater);
    steps.then([](ui::Dialog& d) { act(d, {"5147 click"}); });
    runTargetSetup();
    EXPECT_EQ(boxes.asked().size(), 1u) << "no further box";
    ASSERT_EQ(gStarted, std::vector<std::string>{updater});
    ASSERT_GT(gStartedPid, 0);
    // Waiting makes sure the script has written args before it is read.
    EXPECT_EQ(platform::proc::waitProgram(gStartedPid), 0);
    std::ifstream args(folder + "args");
    std::stringstream seen;
    seen << args.rdbuf();
    // A single trailing '|' means no arguments were passed besides argument zero.
    EXPECT_EQ(seen.str(), updater + "|") << "the path alone, as argument zero";

    // Present but not runnable: the reason is shown, nothing else happens.
    ::chmod(updater.c_str(), 0644);
    steps.then([](ui::Dialog& d) { act(d, {"5147 click"}); });
    runTargetSetup();
    ASSERT_EQ(boxes.asked().size(), 2u);
    // The second box carries the start failure.
    EXPECT_NE(boxes.asked()[1].text.find("could not be started"), std::string::npos);
    // The files are removed first, since rmdir only removes an empty folder.
    std::remove((folder + "args").c_str());
    std::remove(updater.c_str());
    ::rmdir(folder.c_str());
}

// ---- flash download setup dialog ------------------------------------------

TEST_F(SetupDialogTest, flashDialogOpensFromTheFieldsAndOkWritesThemBack) {
    // Program, verify, sector erase; commands 0x9B 0x9C 0x9B; loads 1 2 3 4.
    readOptions("",
                "-O1570 -ACMD10198171 -ALD67305985 -ALE5 -AWU3 -ABV85 -ASES100 -ACES64 "
                "-AFN2 -ACH1");
    // 5019 is the flash dialog's template resource id.
    steps.then([](ui::Dialog& d) {
        EXPECT_EQ(d.dialogTemplate().resourceId, 5019);
        EXPECT_TRUE(d.checked(IDC_FLASH_PROGRAM));
        EXPECT_TRUE(d.checked(IDC_FLASH_CACHE_ON));
        EXPECT_TRUE(d.checked(IDC_FLASH_VERIFY));
        EXPECT_FALSE(d.checked(IDC_FLASH_BLANK_CHECK));
        EXPECT_TRUE(d.checked(IDC_FLASH_ERASE));
        EXPECT_TRUE(d.checked(IDC_FLASH_SECTOR_ERASE));
        EXPECT_FALSE(d.checked(IDC_FLASH_CHIP_ERASE));
        EXPECT_TRUE(d.enabled(IDC_FLASH_SECTOR_CMD));
        EXPECT_FALSE(d.enabled(IDC_FLASH_CHIP_CMD));
        // -ACMD10198171 is 0x9B9C9B; the write command shows its low byte and the chip command the
        // byte above it.
        EXPECT_EQ(d.text(IDC_FLASH_WRITE_CMD), "0x9B");
        EXPECT_EQ(d.text(IDC_FLASH_CHIP_CMD), "0x9C");
        // -ALD67305985 is 0x04030201, and this field shows its top byte.
        EXPECT_EQ(d.text(IDC_FLASH_LOAD_BD_VALUE), "0x04");
        // -ALE5 (binary 101) checks 9B and enables the 9D value, while 9C stays off.
        EXPECT_TRUE(d.checked(IDC_FLASH_LOAD_9B));
        EXPECT_FALSE(d.checked(IDC_FLASH_LOAD_9C));
        EXPECT_TRUE(d.enabled(IDC_FLASH_LOAD_9D_VALUE));
        EXPECT_FALSE(d.enabled(IDC_FLASH_LOAD_9C_VALUE));
        EXPECT_EQ(d.text(IDC_FLASH_COUNT), "2");
        EXPECT_EQ(d.text(IDC_FLASH_WRITE_UNIT), "1") << "3 is not in the list";
        EXPECT_EQ(d.text(IDC_FLASH_BLANK_VALUE), "0xFF") << "any non-zero blank value";
        EXPECT_EQ(d.text(IDC_FLASH_SECTOR_SIZE), "128") << "100 is not in the list";
        EXPECT_EQ(d.text(IDC_FLASH_CHIP_SIZE), "64K");
        // 5118 takes loadEnable from 5 to 7, 5073 sets loadSfr[1], 5177 adds 0x4000 to
        // downloadFlags, and the write unit is chosen from its list.
        act(d, {"5118 click", "5073 = 0x77", "5177 click", "5132 select 16", "ok"});
    });
    EXPECT_TRUE(runFlashSetup());
    const Settings& s = settings();
    // Fields that opened with a substitute value (blank 0xFF, sector 128) are stored as shown on
    // OK; the write unit is stored as chosen.
    EXPECT_EQ(s.downloadFlags, 1570 | 0x4000);
    EXPECT_EQ(s.loadEnable, 7);
    EXPECT_EQ(s.loadSfr[1], 0x77);
    EXPECT_EQ(s.blankValue, 0xFF);
    EXPECT_EQ(s.flashSes, 128);
    EXPECT_EQ(s.flashCes, 64);
    EXPECT_EQ(s.writeUnit, 16);
    EXPECT_EQ(s.flashCount, 2);
    EXPECT_EQ(s.flashCh, 1);
}

TEST_F(SetupDialogTest, commandAndCountEditsCheckTheirTextWhenTheyLoseTheFocus) {
    // -ACMD5 puts 5 in flashCmd[0], and -AFN3 gives a count of 3.
    readOptions("", "-O512 -ACMD5 -AFN3");
    steps.then([](ui::Dialog& d) {
        const struct {
            const char* line;
            int id;
            const char* shown;
        } cases[] = {
            {"5020 = 1A", IDC_FLASH_WRITE_CMD, "0x05"},  // not hex, not decimal
            {"5020 = 0x1A", IDC_FLASH_WRITE_CMD, "0x1A"},
            {"5020 = 300", IDC_FLASH_WRITE_CMD, "0x2C"},     // the low byte
            {"5020 = 0x1234", IDC_FLASH_WRITE_CMD, "0x12"},  // four characters read
            {"5190 = 0", IDC_FLASH_COUNT, "3"},
            {"5190 = 256", IDC_FLASH_COUNT, "0"},
            {"5190 = x", IDC_FLASH_COUNT, "3"},
            {"5190 = 7", IDC_FLASH_COUNT, "7"},
        };
        // Each line is checked when its edit loses focus: the text is rewritten, but nothing is
        // stored until OK. A count of 0 or x puts the stored 3 back, while 256 shows 0.
        for (const auto& c : cases) {
            act(d, {c.line});
            EXPECT_EQ(d.text(c.id), c.shown) << c.line;
            EXPECT_EQ(settings().flashCmd[0], 5) << "the field waits for OK";
        }
        // Text still reading 300 when OK is pressed (Enter in the edit).
        d.setText(IDC_FLASH_WRITE_CMD, "300");
        // On OK the text 300 is stored as 0, unlike the focus check, which showed its low byte
        // 0x2C.
        d.userOk();
    });
    EXPECT_TRUE(runFlashSetup());
    EXPECT_EQ(settings().flashCmd[0], 0);
    // The last accepted count, 7, is stored.
    EXPECT_EQ(settings().flashCount, 7);
}

TEST_F(SetupDialogTest, eraseChoiceFollowsTheBoxAndTheRadios) {
    const struct {
        const char* what;
        const char* options;
        std::vector<const char*> lines;
        int32_t eraseBits;
    } cases[] = {
        {"unchecking erase clears both bits", "-O48", {"5174 click"}, 0},
        {"sector erase stays", "-O32", {}, 0x20},
        {"chip to sector", "-O16", {"5175 click"}, 0x20},
        {"sector to chip", "-O32", {"5176 click"}, 0x10},
        {"no erase opens with chip erase", "-O512", {"5174 click"}, 0x10},
    };
    // Each case reloads its options and plays one OK step through its own frontend.
    for (const auto& c : cases) {
        readOptions("", c.options);
        StepFrontend local;
        // local is destroyed at the end of each pass, and steps is reinstalled after the loop so
        // the frontend pointer does not outlive it.
        ui::setFrontend(&local);
        local.then([&](ui::Dialog& d) {
            for (const char* line : c.lines) EXPECT_EQ(ui::applyAction(d, line), "") << c.what;
            d.userOk();
        });
        EXPECT_TRUE(runFlashSetup()) << c.what;
        // 0x30 masks the two erase bits: 0x20 for sector and 0x10 for chip, as the cases show.
        EXPECT_EQ(settings().downloadFlags & 0x30, c.eraseBits) << c.what;
    }
    ui::setFrontend(&steps);
}

TEST_F(SetupDialogTest, enableRulesFollowProgramAndErase) {
    // -O512 opens with erase off.
    readOptions("", "-O512");
    steps.then([](ui::Dialog& d) {
        EXPECT_TRUE(d.checked(IDC_FLASH_CHIP_ERASE)) << "chip erase shown when none is set";
        EXPECT_FALSE(d.enabled(IDC_FLASH_CHIP_ERASE));
        EXPECT_FALSE(d.enabled(IDC_FLASH_CHIP_CMD));
        EXPECT_TRUE(d.enabled(IDC_FLASH_WRITE_CMD));
        // After 5172 the write command, its label and the cache box are disabled.
        act(d, {"5172 click"});
        EXPECT_FALSE(d.enabled(IDC_FLASH_WRITE_CMD));
        EXPECT_FALSE(d.enabled(IDC_FLASH_CACHE_ON));
        EXPECT_FALSE(d.enabled(IDC_FLASH_WRITE_LABEL));
        // Turning erase on with chip erase chosen enables the chip command and not the sector one;
        // 5175 then swaps which label is enabled.
        act(d, {"5174 click"});
        EXPECT_TRUE(d.enabled(IDC_FLASH_CHIP_CMD));
        EXPECT_FALSE(d.enabled(IDC_FLASH_SECTOR_CMD));
        act(d, {"5175 click"});
        EXPECT_FALSE(d.enabled(IDC_FLASH_CHIP_LABEL));
        EXPECT_TRUE(d.enabled(IDC_FLASH_SECTOR_LABEL));
        // 5082 enables the 9B load value.
        act(d, {"5082 click"});
        EXPECT_TRUE(d.enabled(IDC_FLASH_LOAD_9B_VALUE));
        d.userCancel();
    });
    EXPECT_FALSE(runFlashSetup());
    // Unlike the target dialog, the flash dialog's clicks do not remain in settings after Cancel.
    EXPECT_EQ(settings().downloadFlags, 512) << "cancel leaves the check boxes' fields";
}

}  // namespace
}  // namespace telvora
