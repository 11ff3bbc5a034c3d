#pragma once
// A prompter that can act while its question is open (as the user could
// through the nested event loop of a message box), then answers from its
// script.

#include <functional>
#include <string>

#include "model/ports.h"

namespace qsr {

struct ActingPrompter : ScriptedPrompter {
    std::function<void(const std::string&)> whileAsking;
    Button ask(Severity severity, const std::string& title, const std::string& text,
               std::initializer_list<Button> buttons) override {
        if (whileAsking) whileAsking(text);
        return ScriptedPrompter::ask(severity, title, text, buttons);
    }
};

}  // namespace qsr
