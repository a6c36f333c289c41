#include "platform/ui/message_box.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

#include "platform/host/program_services.h"
#include "platform/ui/system_ui.h"

namespace platform::ui {

namespace {

struct ButtonSet {
    Buttons buttons;
    int answers[3];
    int count;
};
constexpr ButtonSet kButtonSets[] = {
    {Buttons::Ok, {kIdOk}, 1},
    {Buttons::OkCancel, {kIdOk, kIdCancel}, 2},
    {Buttons::YesNo, {kIdYes, kIdNo}, 2},
    {Buttons::YesNoCancel, {kIdYes, kIdNo, kIdCancel}, 3},
    {Buttons::RetryCancel, {kIdRetry, kIdCancel}, 2},
    {Buttons::AbortRetryIgnore, {kIdAbort, kIdRetry, kIdIgnore}, 3},
};

struct AnswerName {
    int id;
    const char* name;
};
constexpr AnswerName kAnswerNames[] = {
    {kIdOk, "OK"},         {kIdCancel, "Cancel"}, {kIdAbort, "Abort"}, {kIdRetry, "Retry"},
    {kIdIgnore, "Ignore"}, {kIdYes, "Yes"},       {kIdNo, "No"},
};

struct IconName {
    Icon icon;
    const char* name;
};
constexpr IconName kIconNames[] = {
    {Icon::None, ""},
    {Icon::Error, "error"},
    {Icon::Warning, "warning"},
    {Icon::Information, "info"},
    {Icon::Question, "question"},
};

class FirstButtonResponder : public Responder {
  public:
    int answer(const MessageBoxRequest& request) override {
        return answersFor(request.buttons).front();
    }
};

Responder*& currentResponderCell() {
    const ProgramServices* services = programServices();
    return services ? *services->responder : local::responderCell();
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Reads a typed answer: a button name, its first letter, or its number.
int parseAnswer(const std::string& typed, const std::vector<int>& answers) {
    std::string t = lower(typed);
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(c); }), t.end());
    if (t.empty()) return 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        std::string name = lower(answerName(answers[i]));
        if (t == name || (t.size() == 1 && t[0] == name[0]) || t == std::to_string(i + 1))
            return answers[i];
    }
    return 0;
}

}  // namespace

std::vector<int> answersFor(Buttons buttons) {
    for (const auto& set : kButtonSets)
        if (set.buttons == buttons) return std::vector<int>(set.answers, set.answers + set.count);
    return {kIdOk};
}

const char* answerName(int answer) {
    for (const auto& a : kAnswerNames)
        if (a.id == answer) return a.name;
    return "?";
}

const char* iconName(Icon icon) {
    for (const auto& i : kIconNames)
        if (i.icon == icon) return i.name;
    return "";
}

int messageBox(const MessageBoxRequest& request) {
    std::vector<int> allowed = answersFor(request.buttons);
    int answer = responder().answer(request);
    if (std::find(allowed.begin(), allowed.end(), answer) == allowed.end())
        answer = allowed.front();
    return answer;
}

int messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
               bool beepFirst) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    request.beepFirst = beepFirst;
    return messageBox(request);
}

Responder& responder() {
    Responder* installed = currentResponderCell();
    return installed ? *installed : systemResponder();
}
void setResponder(Responder* r) {
    currentResponderCell() = r;
}
Responder& headlessResponder() {
    static FirstButtonResponder responder;
    return responder;
}

ResponderScope::ResponderScope(Responder& r) : previous_(currentResponderCell()) {
    setResponder(&r);
}
ResponderScope::~ResponderScope() {
    setResponder(previous_);
}

ScriptedResponder::ScriptedResponder(std::vector<int> answers, int fallback)
    : answers_(answers.begin(), answers.end()), fallback_(fallback) {}

int ScriptedResponder::answer(const MessageBoxRequest& request) {
    asked_.push_back(request);
    if (answers_.empty()) return fallback_ ? fallback_ : answersFor(request.buttons).front();
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

ConsoleResponder::ConsoleResponder(std::istream& in, std::ostream& out, bool batch, int batchAnswer)
    : in_(in), out_(out), batch_(batch), batchAnswer_(batchAnswer) {}

int ConsoleResponder::answer(const MessageBoxRequest& request) {
    std::vector<int> answers = answersFor(request.buttons);
    if (request.beepFirst) out_ << '\a';
    out_ << "+-- " << request.caption;
    if (request.icon != Icon::None) out_ << " [" << iconName(request.icon) << "]";
    out_ << "\n";
    size_t start = 0;
    const std::string& text = request.text;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start || end < text.size())
            out_ << "| " << text.substr(start, end - start) << "\n";
        start = end + 1;
    }
    std::string buttons;
    for (size_t i = 0; i < answers.size(); ++i) {
        buttons += (i ? "  " : "") + std::to_string(i + 1) + ") " + answerName(answers[i]);
    }
    out_ << "+-- " << buttons << "\n";
    int chosen = 0;
    while (!batch_ && chosen == 0) {
        out_ << "answer> " << std::flush;
        std::string line;
        if (!std::getline(in_, line)) break;
        chosen = parseAnswer(line, answers);
        if (chosen == 0) out_ << "please type one of the buttons\n";
    }
    if (chosen == 0) {
        bool allowed = std::find(answers.begin(), answers.end(), batchAnswer_) != answers.end();
        chosen = allowed ? batchAnswer_ : answers.front();
        out_ << "answer: " << answerName(chosen) << "\n";
    }
    return chosen;
}

}  // namespace platform::ui

namespace platform {
ui::Responder*& local::responderCell() {
    static ui::Responder* installed = nullptr;
    return installed;
}
}  // namespace platform
