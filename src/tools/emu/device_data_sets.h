#pragma once
// The data sets of one virtual unit, made from and applied to its own
// parameter image: the current settings as a set chunk, the Internal and Card
// preset banks as bank chunks. The Internal bank starts as the factory bank,
// the Card bank empty. Received firmware is accepted and dropped.

#include <memory>

#include "tools/emu/virtual_device.h"

namespace qsr {
class Banks;
}

namespace qsr::emu {

class DeviceDataSets : public DataSetStore {
public:
    explicit DeviceDataSets(Model& model);
    ~DeviceDataSets() override;

    // Kind 0: the Card bank (card) or the Internal bank; an empty Card bank
    // has nothing to send. Kind 1: the current settings.
    std::vector<uint8_t> image(int kind, bool card) override;
    // Parses a received chunk into the banks or the current settings; false
    // (nothing changed) when the image is refused.
    bool received(int kind, bool card, std::vector<uint8_t> image) override;

    Banks& banks() { return *banks_; }

private:
    std::unique_ptr<Banks> banks_;
};

}  // namespace qsr::emu
