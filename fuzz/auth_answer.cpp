// The answer to the login challenge, as it arrives from anyone before the
// token: read as an auth message with an HMAC, checked against the token and
// given to the server as a client's answer. Whatever arrives: no crash, only
// the one right answer logs in, and the server's answer repeats its id.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/control_server.h"
#include "control/qt/auth_challenge.h"
#include "control_host.h"
#include "fuzz_check.h"

using namespace qsr;
using namespace qsr::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string token = "s3cret", nonce = "00112233445566778899aabbccddeeff";
    std::string idJson, hmac;
    if (!ReadChallengeAnswer(text, idJson, hmac)) return 0;
    const bool right = ChallengeAnswered(token, nonce, hmac);
    FUZZ_CHECK(right == (hmac.size() == 64 && ChallengeAnswer(token, nonce) == [&] {
                   std::string lower = hmac;
                   for (char& c : lower)
                       if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
                   return lower;
               }()));
    fuzz::FuzzHost host;
    ControlService service(host);
    ControlServer server(service);
    server.setToken(token);
    std::string answer;
    const ClientId id = server.OpenJsonClient([&](const std::string& t) { answer = t; }, {}, ControlServer::Peer::Remote);
    server.OnChallengeAnswer(id, idJson, right);
    FUZZ_CHECK(server.authorised(id) == right);
    const nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
    FUZZ_CHECK(j.is_object() && j["result"] == (right ? "ok" : "error"));
    if (!idJson.empty()) FUZZ_CHECK(j.contains("id") && j["id"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) == idJson);
    return 0;
}
