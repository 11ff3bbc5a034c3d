// The answer to the login challenge, as it arrives from anyone before the
// token: read as an auth message with an HMAC, checked against the token.
// Whatever arrives: no crash, only the one right answer logs in, and what
// stands for it in the server is an auth message with the same id.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/qt/auth_challenge.h"
#include "fuzz_check.h"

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
    const nlohmann::json j = nlohmann::json::parse(TokenAuthFor(idJson, token, right), nullptr, false);
    FUZZ_CHECK(j.is_object() && j["command"] == "auth" && j["token"].is_string());
    FUZZ_CHECK((j["token"] == token) == right);
    if (!idJson.empty()) FUZZ_CHECK(j.contains("id") && j["id"].dump() == idJson);
    return 0;
}
