#pragma once
// Copy and paste of channel settings in the editor: a group of one channel's
// values (EQ bands, dynamic EQ, crossover, limiter, delay and phase, gain and
// mute, or all) taken once and set on one or several channels of the same
// kind, as one undoable step. Reached from the selector buttons' context menu
// and the Edit menu.

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "model/channel_copy.h"

class QMenu;
class QWidget;

namespace qsr {

class EditHistory;
class Model;

class ChannelClipboard : public QObject {
    Q_OBJECT
public:
    ChannelClipboard(Model& model, EditHistory& history, QObject* parent = nullptr);

    // Takes group g of channel `modix`; false when the channel has no such group.
    bool copy(int modix, CopyGroup g);
    // What was copied, if anything.
    const std::optional<ChannelSettings>& copied() const { return copied_; }
    // Channels the copied settings can go to (same kind as the source).
    std::vector<int> pasteTargets() const;
    // Sets the copied settings on the channels as one step ("Paste EQ bands to
    // Output 2"). Nothing copied, another kind, or a lock: refused, no step.
    CopyResult paste(const std::vector<int>& to);

    // Fills a menu with the copy entries of channel `modix` and the paste
    // entries onto it ("Copy EQ bands", ..., "Paste EQ bands from Output 1").
    void fillChannelMenu(QMenu* menu, int modix);
    // Fills a menu with the commands for the selected channel: copy by group,
    // and paste to each channel of the kind or to all of them.
    void fillEditMenu(QMenu* menu, int selectedModix);
    // Gives each selector button (channel k = modix k + 1) a context menu.
    void attachSelectors(const std::vector<QWidget*>& selectors);

private:
    Model& model_;
    EditHistory& history_;
    std::optional<ChannelSettings> copied_;
};

// "Output 3", "Input A", "Sum": the channel as menus name it.
QString ChannelCaption(int modix);

}  // namespace qsr
