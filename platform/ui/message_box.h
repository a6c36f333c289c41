#pragma once
// Message boxes. Logic calls messageBox(); the current responder answers:
// tests install a ScriptedResponder, the consoles a ConsoleResponder that
// asks at a terminal prompt, or in batch mode prints the box and takes a
// given answer.
//
// How a caller uses it:
//   using namespace platform::ui;
//   int answer = messageBox("Flash Check Blank failed at 001234 \nDo you want continue ?",
//                           "FLASH programming error", Buttons::YesNo, Icon::Error);
//   if (answer == kIdYes) ...
// A test:
//   ScriptedResponder r({kIdNo}); ResponderScope scope(r);
//   ... run the logic ...; EXPECT_EQ(r.asked()[0].caption, "FLASH programming error");

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace platform::ui {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Error, Warning, Information, Question };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    bool beepFirst = false;  // the exclamation beep before the box
    bool taskModal = true;
};

// The answers a box with these buttons can give, in button order.
std::vector<int> answersFor(Buttons buttons);
// "OK", "Cancel", "Yes", ... for an answer id; "?" for others.
const char* answerName(int answer);
const char* iconName(Icon icon);

class Responder {
  public:
    virtual ~Responder() = default;
    virtual int answer(const MessageBoxRequest& request) = 0;
};

// Shows a box through the current responder; returns the answer id. An
// answer the box's buttons cannot give is replaced by the first button's.
int messageBox(const MessageBoxRequest& request);
int messageBox(const std::string& text, const std::string& caption, Buttons buttons = Buttons::Ok,
               Icon icon = Icon::None, bool beepFirst = false);

// The current responder; by default one that takes each box's first button.
Responder& responder();
void setResponder(Responder* responder);  // nullptr restores the default

// Installs a responder for a scope and restores the previous one.
class ResponderScope {
  public:
    explicit ResponderScope(Responder& r);
    ~ResponderScope();
    ResponderScope(const ResponderScope&) = delete;
    ResponderScope& operator=(const ResponderScope&) = delete;

  private:
    Responder* previous_;
};

// Answers from a queue, then with the fallback (0: the first button); keeps
// every box it was asked.
class ScriptedResponder : public Responder {
  public:
    explicit ScriptedResponder(std::vector<int> answers = {}, int fallback = 0);
    int answer(const MessageBoxRequest& request) override;
    void push(int answer) { answers_.push_back(answer); }
    const std::vector<MessageBoxRequest>& asked() const { return asked_; }

  private:
    std::deque<int> answers_;
    int fallback_;
    std::vector<MessageBoxRequest> asked_;
};

// Prints the box to out; interactive: reads the answer from in ("ok",
// "yes", "n", a button number, ...), asking again on anything else; batch:
// takes batchAnswer (0: the first button) and prints it. End of input
// answers like batch mode.
class ConsoleResponder : public Responder {
  public:
    ConsoleResponder(std::istream& in, std::ostream& out, bool batch, int batchAnswer = 0);
    int answer(const MessageBoxRequest& request) override;

  private:
    std::istream& in_;
    std::ostream& out_;
    bool batch_;
    int batchAnswer_;
};

}  // namespace platform::ui
