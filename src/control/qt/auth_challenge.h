#pragma once
// Logging in without the token on the wire: a WebSocket client of a server
// with a token is sent {"event":"challenge","nonce":N} first (N: 32 hex
// digits, new for each connection) and answers
// {"command":"auth","hmac":H}, H the HMAC-SHA256 of N's text keyed with the
// token's text, in hex. The HMAC is OpenSSL's (libcrypto).

#include <string>
#include <string_view>

namespace qsr::control {

// 16 bytes of the system's random source as 32 lower-case hex digits.
std::string MakeNonce();
// {"event":"challenge","nonce":"…"}
std::string ChallengeEvent(const std::string& nonce);
// HMAC-SHA256(key = token, message = nonce) as 64 lower-case hex digits.
std::string ChallengeAnswer(const std::string& token, const std::string& nonce);
// True when hex (either case) is that answer; the comparison takes the same
// time however much of it matches.
bool ChallengeAnswered(const std::string& token, const std::string& nonce, std::string_view hex);
// An auth message that answers the challenge: true with its id (as JSON
// text, "" none) and H; false for anything else (other commands, a token
// given in clear, malformed JSON).
bool ReadChallengeAnswer(std::string_view text, std::string& idJson, std::string& hmac);

}  // namespace qsr::control
