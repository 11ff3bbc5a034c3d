// Copy and paste of channel settings through the edit history.

#include "ui/channel_clipboard.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "model/control_text.h"
#include "model/model.h"
#include "ui/edit_history.h"

namespace qsr {

QString ChannelCaption(int modix) { return QString::fromStdString(ModuleName(modix)); }

namespace {
QString GroupCaption(CopyGroup g) {
    const std::string_view c = CopyGroupCaption(g);
    // A string_view need not end in a null character, so its length is passed explicitly.
    return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
}
}  // namespace

ChannelClipboard::ChannelClipboard(Model& model, EditHistory& history, QObject* parent)
    : QObject(parent), model_(model), history_(history) {}

bool ChannelClipboard::copy(int modix, CopyGroup g) {
    // When the channel lacks the group, nothing is captured and the earlier copy stays on the
    // clipboard.
    std::optional<ChannelSettings> s = CaptureChannel(model_, modix, g);
    if (!s) return false;
    copied_ = std::move(s);
    return true;
}

std::vector<int> ChannelClipboard::pasteTargets() const {
    std::vector<int> out;
    if (!copied_) return out;
    // The scan covers modix 1 through kLastOutputModix. The source channel is of its own kind, so
    // "paste to all" also writes its own values back onto it.
    for (int m = 1; m <= kLastOutputModix; ++m)
        if (SameChannelKind(m, copied_->from)) out.push_back(m);
    return out;
}

CopyResult ChannelClipboard::paste(const std::vector<int>& to) {
    CopyResult result;
    if (!copied_) {
        result.error = "Nothing copied";
        return result;
    }
    QString where;
    // Joins the captions with ", ", for example "Output 1, Output 2".
    for (int m : to) where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + ChannelCaption(m);
    // The whole paste is a single history step, so all targets are undone together. The reference
    // capture fills result with PasteChannel's outcome.
    history_.run(QStringLiteral("Paste %1 to %2").arg(GroupCaption(copied_->group), where),
                 [&] { result = PasteChannel(model_, *copied_, to); });
    return result;
}

void ChannelClipboard::fillChannelMenu(QMenu* menu, int modix) {
    for (int gi = 0; gi < kCopyGroupCount; ++gi) {
        const auto g = static_cast<CopyGroup>(gi);
        // Only the groups this channel has get a copy entry, so the list differs between channel
        // kinds.
        if (!ChannelHasGroup(modix, g)) continue;
        QAction* a = menu->addAction(QStringLiteral("Copy ") + GroupCaption(g));
        connect(a, &QAction::triggered, this, [this, modix, g] { copy(modix, g); });
    }
    menu->addSeparator();
    // When nothing is copied or the kinds differ, both paste entries stay in the menu but are
    // disabled.
    const bool fits = copied_ && SameChannelKind(copied_->from, modix);
    QAction* p = menu->addAction(copied_ ? QStringLiteral("Paste %1 from %2")
                                               .arg(GroupCaption(copied_->group), ChannelCaption(copied_->from))
                                         : QStringLiteral("Paste"));
    p->setEnabled(fits);
    connect(p, &QAction::triggered, this, [this, modix] { paste({modix}); });
    // The label follows the clicked channel's kind. Whenever the entry is enabled, that kind
    // matches the copied one.
    QAction* all = menu->addAction(QStringLiteral("Paste to all %1").arg(IsInputModix(modix) ? "inputs" : "outputs"));
    all->setEnabled(fits);
    // pasteTargets is evaluated when the entry is clicked, not when the menu is built.
    connect(all, &QAction::triggered, this, [this] { paste(pasteTargets()); });
}

void ChannelClipboard::fillEditMenu(QMenu* menu, int selectedModix) {
    // A selection that is not a channel adds nothing to the menu.
    if (!IsChannelModix(selectedModix)) return;
    QMenu* copyMenu = menu->addMenu(QStringLiteral("Copy %1").arg(ChannelCaption(selectedModix)));
    for (int gi = 0; gi < kCopyGroupCount; ++gi) {
        const auto g = static_cast<CopyGroup>(gi);
        if (!ChannelHasGroup(selectedModix, g)) continue;
        QAction* a = copyMenu->addAction(GroupCaption(g));
        connect(a, &QAction::triggered, this, [this, selectedModix, g] { copy(selectedModix, g); });
    }
    QMenu* pasteMenu = menu->addMenu(
        copied_ ? QStringLiteral("Paste %1 to").arg(GroupCaption(copied_->group)) : QStringLiteral("Paste to"));
    // With the clipboard empty the submenu is disabled, and pasteTargets gives it no entries.
    pasteMenu->setEnabled(copied_.has_value());
    for (int m : pasteTargets()) {
        QAction* a = pasteMenu->addAction(ChannelCaption(m));
        connect(a, &QAction::triggered, this, [this, m] { paste({m}); });
    }
    if (copied_) {
        pasteMenu->addSeparator();
        // Here the label follows the copied source's kind, because the targets come from the
        // source and not from the selected channel.
        QAction* all = pasteMenu->addAction(IsInputModix(copied_->from) ? QStringLiteral("All inputs")
                                                                        : QStringLiteral("All outputs"));
        connect(all, &QAction::triggered, this, [this] { paste(pasteTargets()); });
    }
}

void ChannelClipboard::attachSelectors(const std::vector<QWidget*>& selectors) {
    for (size_t k = 0; k < selectors.size(); ++k) {
        QWidget* w = selectors[k];
        if (!w) continue;
        // Widget k stands for modix k + 1. A null entry is skipped but keeps the numbering of the
        // entries after it.
        const int modix = static_cast<int>(k) + 1;
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w, modix](const QPoint& pos) {
            // The menu is built anew on each request, so it shows the clipboard as it is at that
            // moment. exec blocks until the menu closes, and the menu is destroyed on return.
            QMenu menu(w);
            fillChannelMenu(&menu, modix);
            menu.exec(w->mapToGlobal(pos));
        });
    }
}

}  // namespace qsr
