/*
 * Drains one message's worth of queued controls into a fixed array and hands them to the sender in
 * one call. Only after a successful send does it walk the packed entries again. It looks each
 * control up by module and control index and notes it in the edit records, passing NoteSent's
 * returned message value on to the next entry.
 */
#include "link/send_queue.h"

#include <array>
#include <span>

#include "link/sender.h"
#include "model/edit_gateway.h"
#include "model/model.h"

namespace qsr {

int SendQueuedParams(Model& model, MessageSender& sender, std::vector<ModuleControl*>* sent) {
    std::array<wire::ParamEntry, wire::kMaxParamsPerMessage> entries;
    int n = 0;
    // Each control taken uses up budget, whether it is packed or dropped, so an unlinked model
    // still drains up to 79 controls per call.
    for (int budget = wire::kMaxParamsPerMessage; budget > 0 && model.HasSend(); --budget) {
        ModuleControl* c = model.TakeSend();
        if (!c) break;
        if (model.IsLinked() && c->modix >= 0 && c->modix < kModuleCount) {
            // Only the low 14 bits of the value are packed: 0x4005 goes out as 0x0005.
            entries[n++] = wire::ParamEntry{static_cast<uint8_t>(c->modix), static_cast<uint8_t>(c->mcix),
                                            static_cast<uint16_t>(c->value & 0x3FFF)};
            if (sent) sent->push_back(c);
        }
    }
    if (n > 0 && sender.SendParams(std::span(entries.data(), static_cast<size_t>(n)))) {
        // The edit records learn which message carried each value.
        uint32_t message = 0;
        for (int i = 0; i < n; ++i)
            if (const ModuleControl* c = model.control(entries[i].modix, entries[i].mcix))
                message = model.edits().NoteSent(*c, message);
    }
    return n;
}

}  // namespace qsr
