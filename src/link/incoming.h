#pragma once
// What the device reports back: parameter changes made on the device
// (SYS_EX_PARAMS) and the answer to every status request (SYS_EX_STATUS).
// Nothing here sends anything.

#include <cstdint>
#include <string>

namespace qsr {

class CommLog;
class Model;
struct Message;

// Where the status goes: the main window's meters and status bar. Every
// function defaults to doing nothing.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Level meters 0..8: inputs A, B, C, outputs 1..6; value 0..7.
    virtual void setLevel(int meter, int value) { (void)meter; (void)value; }
    // Limiter indication of output 0..5 (its label red when on).
    virtual void setLimiterMark(int output, bool on) { (void)output; (void)on; }
    // Dynamics meters of the dynamics page 2 (DynVu1..3).
    virtual void setDynMeters(int vu1, int vu2, int vu3) { (void)vu1; (void)vu2; (void)vu3; }
    // Limiter meters of the limiter page (LimVu1, LimVu2).
    virtual void setLimMeters(int vu1, int vu2) { (void)vu1; (void)vu2; }
    // Status bar panel 0 (free processing), 1 (page lock), 2 (global lock).
    virtual void setStatusText(int panel, const std::string& text) { (void)panel; (void)text; }
    // The device refused something: reason and operation codes. The dialog
    // is modeless and not shown twice at once.
    virtual void showDeviceError(int reason, int operation) { (void)reason; (void)operation; }
};

// The pages in view, as the status request and ApplyStatus need them.
struct PageSelectors {
    int dynChannel = -2;  // channel on the dynamics page 2; -2 while hidden
    int limOutput = -2;   // output on the limiter page; -2 hidden, -1 limiter off
};

// Last status values (the lock word lives on the model).
struct DeviceStatus {
    int errorReason = 0;     // s[14] of the last status
    int errorOperation = 0;  // s[15] of the last status
    int freeProcessing = 100;  // last s[13]; paces preset sending
    std::string freeText;      // the panel text of freeProcessing (its room is kept)
};

// Status texts.
inline constexpr const char* kPageLockText = "! PAGE LOCK !";
inline constexpr const char* kGlobalLockText = "! GLOBAL LOCK !";
std::string FreeProcessingText(int percent);  // "Free EQ Processing : 42 %"

// Applies the entries of a SYS_EX_PARAMS whose count matches its length.
// Entries of unknown modules or controls (and mcix 0) are skipped. The output
// configuration entry (0, 5) takes values 0..3 directly and runs
// ApplyOutputMode: its consequences are carried out by the next
// ProcessChanges and, while linked, sent to the unit like edits (the mode
// itself is not sent back); larger values are skipped. Everything else goes
// through SetFromDevice, so it is never sent back. Each applied entry is
// logged as "modix %d, mcix %d, v %d".
void ApplyIncomingParams(Model& model, CommLog& log, const Message& m);

// Applies a status of `count` bytes. A status shorter than 16 bytes is
// applied only as far as it reaches (locks and errors need all 16), so a
// truncated status never clears a lock.
void ApplyStatus(Model& model, DeviceStatus& state, StatusSink& sink, const PageSelectors& pages,
                 const uint8_t* s, int count);
// The status bytes of a SYS_EX_STATUS whose count matches.
void ApplyStatus(Model& model, DeviceStatus& state, StatusSink& sink, const PageSelectors& pages,
                 const Message& m);

}  // namespace qsr
