// WebSocket requests: the text is read as a JSON request and carried out on
// a linked unit, directly and through the server by a client that told its
// clock (so "sent" and "deadline" are weighed). Whatever arrives: no crash,
// an error with a text for what is refused and its code, an answer that is a
// JSON object with the request's id (kept when refused too) and a result, a deadline within its
// bounds, settings within range.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/control_server.h"
#include "control/json_codec.h"
#include "control_host.h"
#include "fuzz_check.h"

using namespace qsr;
using namespace qsr::control;

namespace {
void CheckAnswer(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!j.is_discarded() && j.is_object());
    FUZZ_CHECK(j.contains("result") && j["result"].is_string());
    if (j["result"] == "error") {
        FUZZ_CHECK(j.contains("error") && j["error"].is_string());
        FUZZ_CHECK(j.contains("code") && j["code"].is_string() && !j["code"].get<std::string>().empty());
    }
}
void CheckAnswerOrEvent(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!j.is_discarded() && j.is_object());
    if (j.contains("event")) return;
    CheckAnswer(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxMessageBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonRequest request;
    std::string error;
    ErrorCode code = ErrorCode::None;
    if (!CommandFromJson(text, request, error, &code)) {
        FUZZ_CHECK(!error.empty() && code != ErrorCode::None);
        // An object with an id keeps it in the answer, refused or not.
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("id") &&
            error.find("nested too deep") == std::string::npos)
            FUZZ_CHECK(!request.id.empty());
        CheckAnswer(JsonError(request.id, error, code));
        return 0;
    }
    FUZZ_CHECK(request.deadlineMs >= kMinDeadlineMs && request.deadlineMs <= kMaxDeadlineMs);
    fuzz::FuzzHost host;
    ControlService service(host);
    const Reply reply = service.Execute(request.command);
    FUZZ_CHECK(reply.ok || (!reply.error.empty() && reply.code != ErrorCode::None));
    CheckAnswer(JsonReply(request, reply));
    host.TickAndCheck();

    // Through the server, with the client's clock known (its clock is a
    // second behind the server's) and the request arriving at once.
    ControlServer server(service);
    std::string answer;
    const ClientId client = server.OpenJsonClient([&](const std::string& t) { answer = t; });
    server.OnJson(client, R"({"command":"clock","time":1000})", 2000);
    CheckAnswer(answer);
    answer.clear();
    server.OnJson(client, text, 2000);
    if (!answer.empty()) CheckAnswer(answer);
    host.TickAndCheck();

    // The same request to a server of two units and their groups: one
    // answer, subscribers' events that read back, units within range.
    fuzz::FuzzSystem system;
    int answers = 0;
    system.client = system.server->OpenJsonClient([&](const std::string& t) {
        CheckAnswerOrEvent(t);
        ++answers;
    });
    const ClientId listener = system.server->OpenJsonClient([](const std::string& t) { CheckAnswerOrEvent(t); });
    system.server->OnJson(listener, R"({"command":"subscribe","meters":true})");
    system.server->OnJson(system.client, text);
    FUZZ_CHECK(answers == 1);
    system.TickAndCheck();
    return 0;
}
