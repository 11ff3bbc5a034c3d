#pragma once
// Small interfaces through which the logic reaches time and the user. The GUI
// implements them with Qt timers and message boxes, the command-line tool with
// stderr, and tests with simulated time and scripted answers.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qsr {

// A timer that calls its callback when its interval has passed. A single-shot
// timer stops itself before it calls back; a periodic one keeps running.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int intervalMs) = 0;  // (re)starts with this interval
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
};

// Makes timers and tells the time in milliseconds since some fixed start.
class TimerPort {
public:
    virtual ~TimerPort() = default;
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout, bool singleShot) = 0;
    virtual int64_t nowMs() const = 0;
};

// Buttons of a modal question, and what kind of box asks it.
enum class Button { None, Ok, Cancel, Abort, Retry, Ignore, Yes, No,
                    Save, Discard };
enum class Severity { Information, Warning, Error, Question };

// Asks the user a modal question and returns the button pressed.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual Button ask(Severity severity, const std::string& title, const std::string& text,
                       std::initializer_list<Button> buttons) = 0;
    // A question whose two or three answers the asker names ("Take FOH's
    // settings", ...): returns the index of the answer chosen. `extraLabel`
    // and `extra`, when given, add a button that does something without
    // answering (the question stays open). Without named buttons of its own
    // a prompter asks with Yes, No (and Cancel) standing for the answers in
    // their order; a closed box is the last answer.
    virtual int choose(Severity severity, const std::string& title, const std::string& text,
                       const std::vector<std::string>& answers, const std::string& extraLabel = {},
                       const std::function<void()>& extra = {}) {
        (void)extraLabel;
        (void)extra;
        const int last = static_cast<int>(answers.size()) - 1;
        const Button b = answers.size() >= 3 ? ask(severity, title, text, {Button::Yes, Button::No, Button::Cancel})
                                             : ask(severity, title, text, {Button::Yes, Button::No});
        if (b == Button::Yes) return 0;
        if (b == Button::No) return std::min(1, last);
        return last;
    }
};

// ---------------------------------------------------------------------------
// Simulated time for tests and for logic driven without an event loop.
// advance() fires due timers in time order; callbacks may start or stop timers.
// ---------------------------------------------------------------------------
class SimTimerPort : public TimerPort {
public:
    SimTimerPort();
    ~SimTimerPort() override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout, bool singleShot) override;
    int64_t nowMs() const override { return now_; }
    // Moves the clock forward by ms, firing every timer that falls due.
    void advance(int64_t ms);
    // Number of timers currently running.
    int activeCount() const;

private:
    class SimTimer;
    friend class SimTimer;
    int64_t now_ = 0;
    std::vector<SimTimer*> timers_;
};

// Answers questions from a script, in order, and records what was asked.
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        Severity severity;
        std::string title;
        std::string text;
        std::vector<Button> buttons;
    };
    std::vector<Button> answers;  // taken from the front; when empty, the first button offered
    std::vector<Asked> asked;
    Button ask(Severity severity, const std::string& title, const std::string& text,
               std::initializer_list<Button> buttons) override;
};

}  // namespace qsr
