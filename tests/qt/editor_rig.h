#pragma once
// The whole editor for widget tests: an in-memory line, simulated time,
// scripted questions and file dialogs that answer from a script.

#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/ports.h"
#include "ui/main_window.h"

namespace qsr {

// File dialogs that answer from a script (nullopt, or no answer left: the
// dialog was cancelled) and keep what they were asked.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::deque<std::optional<std::string>> answers;
    QStringList asked;  // "open:<title>" / "save:<title>"

    std::optional<std::string> ChooseFileToOpen(int, const std::string&) override {
        asked << QString::fromStdString("open:" + openTitle);
        return next();
    }
    std::optional<std::string> ChooseFileToSave(int, const std::string&) override {
        asked << QString::fromStdString("save:" + saveTitle);
        return next();
    }

private:
    std::optional<std::string> next() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The application with its main window; the first tick has brought the
// widgets up to the model.
struct EditorRig {
    SimTimerPort timers;
    ScriptedPrompter prompter;
    ScriptedFileDialogs files;
    MemoryTransport line;
    CommLog log{std::string()};
    std::unique_ptr<RemoteApp> app;
    MainWindow* form = nullptr;
    Model* model = nullptr;

    EditorRig() {
        RemoteServices s;
        s.prompter = &prompter;
        s.fileDialogs = &files;
        s.timers = &timers;
        s.transport = &line;
        s.log = &log;
        app = std::make_unique<RemoteApp>(RemoteOptions{}, s);
        form = app->mainWindow;
        model = app->model.get();
        form->onMainTick();
    }
    // One run of the main timer.
    void tick() { form->onMainTick(); }
};

}  // namespace qsr
