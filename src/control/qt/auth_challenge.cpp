/*
 * Builds and checks the challenge login. MakeNonce draws the nonce, ChallengeEvent wraps it in
 * JSON for the client, ReadChallengeAnswer pulls the id and hex HMAC from the client's reply, and
 * ChallengeAnswered recomputes ChallengeAnswer with the token and compares the two.
 */
#include "control/qt/auth_challenge.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include <array>
#include <random>

namespace qsr::control {

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: byte 0xA7 gives "a7".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string MakeNonce() {
    std::random_device rd;  // the system's random source
    std::array<unsigned char, 16> bytes{};
    // Each rd() call fills four bytes, low byte first, so four calls give the 16 bytes.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned v = rd();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return Hex(bytes.data(), bytes.size());
}

std::string ChallengeEvent(const std::string& nonce) {
    return nlohmann::json{{"event", "challenge"}, {"nonce", nonce}}.dump();
}

std::string ChallengeAnswer(const std::string& token, const std::string& nonce) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failure gives "", which ChallengeAnswered treats as no match.
    if (!HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
              reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), mac, &length))
        return {};
    return Hex(mac, length);
}

bool ChallengeAnswered(const std::string& token, const std::string& nonce, std::string_view hex) {
    const std::string want = ChallengeAnswer(token, nonce);
    // The lengths must match first because CRYPTO_memcmp compares a fixed count of bytes.
    if (want.empty() || hex.size() != want.size()) return false;
    std::string given(hex);
    for (char& c : given)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return CRYPTO_memcmp(given.data(), want.data(), want.size()) == 0;
}

bool ReadChallengeAnswer(std::string_view text, std::string& idJson, std::string& hmac) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    const auto command = j.find("command");
    const auto mac = j.find("hmac");
    if (command == j.end() || *command != "auth" || mac == j.end() || !mac->is_string()) return false;
    // A message carrying the token as well is refused.
    if (j.contains("token")) return false;  // one way or the other, not both
    const auto id = j.find("id");
    // The id is re-serialised compactly, and invalid UTF-8 is replaced instead of throwing.
    idJson = id == j.end() ? std::string() : id->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    hmac = mac->get<std::string>();
    return true;
}

}  // namespace qsr::control
