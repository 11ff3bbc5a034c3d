// The network port's Telnet side: any bytes from a server, in pieces. Cutting
// the stream elsewhere never changes the line data or the answers, the line
// data is never longer than what came, the answers stay small, and what we
// send escaped comes back as it was.

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/net_port.h"

using namespace qsr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TelnetCodec whole(TelnetCodec::Mode::Rfc2217), pieces(TelnetCodec::Mode::Rfc2217);
    whole.reset();
    pieces.reset();
    std::vector<uint8_t> dataWhole, replyWhole, dataPieces, replyPieces;
    whole.decode(data, size, dataWhole, replyWhole);
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(size - at, 1 + data[at] % 13);
        pieces.decode(data + at, n, dataPieces, replyPieces);
        at += n;
    }
    FUZZ_CHECK(dataWhole == dataPieces);
    FUZZ_CHECK(replyWhole == replyPieces);
    FUZZ_CHECK(dataWhole.size() <= size);
    // An option command of three bytes gets at most one three-byte answer,
    // and our line settings (38 bytes) each time the server turns the COM
    // port option on: the answers grow at most linearly with what came.
    FUZZ_CHECK(replyWhole.size() <= 14 * size + 64);
    (void)whole.takeNotes();

    TelnetCodec out(TelnetCodec::Mode::Rfc2217), back(TelnetCodec::Mode::Rfc2217);
    out.reset();
    back.reset();
    std::vector<uint8_t> wire, again, reply;
    out.encode(data, size, wire);
    back.decode(wire.data(), wire.size(), again, reply);
    FUZZ_CHECK(again == std::vector<uint8_t>(data, data + size));
    FUZZ_CHECK(reply.empty());
    return 0;
}
