#pragma once
// The whole editor for widget tests: an in-memory line, simulated time,
// scripted questions and file dialogs that answer from a script.

#include <QStringList>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/acting_prompter.h"
#include "link/comm_log.h"
#include "link/memory_transport.h"
#include "model/ports.h"
#include "ui/remote_app.h"

namespace qsr {

// File dialogs that answer from a script (nullopt, or no answer left: the
// dialog was cancelled) and keep what they were asked.
class ScriptedFileDialogs : public FileDialogs {
public:
    std::deque<std::optional<std::string>> answers;
    QStringList asked;  // "open:<title>" / "save:<title>" / "folder:<title>"

    std::optional<std::string> ChooseFileToOpen(int, const std::string&) override {
        asked << QString::fromStdString("open:" + openTitle);
        return next();
    }
    std::optional<std::string> ChooseFileToSave(int, const std::string&) override {
        asked << QString::fromStdString("save:" + saveTitle);
        return next();
    }
    std::optional<std::string> ChooseFolder(const std::string& title) override {
        asked << QString::fromStdString("folder:" + title);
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
// widgets up to the model. The prompter may act while a question is open
// (as the event loop of a real message box lets ticks and clicks through).
struct EditorRig {
    SimTimerPort timers;
    ActingPrompter prompter;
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
