#pragma once
// Drains the model's send list into SYS_EX_PARAMS messages.
//
// One call takes at most 79 controls from the head of the list (controls that
// are dropped count towards the 79). A control is packed only while the model
// is linked (Model::IsLinked) and its modix is below 12; its value is read
// at packing time, so a control changed many times since the last batch goes
// out once with its latest value. With the port closed the batch is consumed
// and nothing is written.

#include <vector>

#include "link/wire.h"

namespace qsr {

class Model;
class MessageSender;

struct ModuleControl;

// Sends one batch; returns the number of entries packed (0: nothing written).
// `sent`, when given, gets the controls packed (appended; it should have room
// for kMaxParamsPerMessage so that a tick allocates nothing).
int SendQueuedParams(Model& model, MessageSender& sender, std::vector<ModuleControl*>* sent = nullptr);

}  // namespace qsr
