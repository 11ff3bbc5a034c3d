/*
 * Shows how the editor's settings differ from another model (a file, a preset, the unit, or the
 * user's overruled edits) and lets the user take values from it. CompareMenu adds the menu
 * actions, builds the other Model through a scratch Banks, and opens a CompareWindow that owns
 * that model. The window lists the output of CompareSettings as a channel, group and parameter
 * tree and draws both models' responses for one output. Undo-stack changes and unit news lead to a
 * refresh, but a refresh waits while the editor's model still has unprocessed changes. "Use This
 * Value" writes compared values into the editor as one history step.
 */
#include "ui/dialogs/compare_window.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "files/chunks.h"
#include "model/banks.h"
#include "model/edit_gateway.h"
#include "model/model.h"
#include "model/ports.h"
#include "sync/transfer.h"
#include "ui/edit_history.h"

namespace qsr {

namespace {

// Item data roles. Every row carries its modix; parameter rows also carry the mcix and a flag that
// marks them as leaves.
constexpr int kRoleModix = Qt::UserRole;
constexpr int kRoleMcix = Qt::UserRole + 1;
constexpr int kRoleLeaf = Qt::UserRole + 2;

// Curves are clamped between kTopDb and kBottomDb, the response floor.
constexpr float kTopDb = 20.0f;
constexpr float kBottomDb = static_cast<float>(kResponseFloorDb);

QString Text(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// Collects parameter rows depth first, in list order, including item itself when it is a leaf.
void Leaves(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    if (item->data(0, kRoleLeaf).toBool()) out.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) Leaves(item->child(i), out);
}

// The rows the list shows are the same (nothing to redraw).
bool SameRows(const SettingsDiff& a, const SettingsDiff& b) {
    // Only what the rows display is compared (modix, mcix and both texts), so other differing
    // fields do not force the list to be rebuilt.
    if (a.differences.size() != b.differences.size()) return false;
    for (size_t i = 0; i < a.differences.size(); ++i) {
        const SettingDifference& x = a.differences[i];
        const SettingDifference& y = b.differences[i];
        if (x.modix != y.modix || x.mcix != y.mcix || x.textA != y.textA || x.textB != y.textB) return false;
    }
    return true;
}

// Where an item stands in the list: its texts from the top-level item down.
QStringList PathOf(const QTreeWidgetItem* item) {
    QStringList path;
    // prepend puts the top-level text first; a null item gives an empty path.
    for (; item; item = item->parent()) path.prepend(item->text(0));
    return path;
}

// Descends one level per text. The first child with a matching text is taken, and a missing step
// anywhere yields null.
QTreeWidgetItem* ItemAt(QTreeWidget* tree, const QStringList& path) {
    QTreeWidgetItem* found = nullptr;
    for (const QString& text : path) {
        QTreeWidgetItem* next = nullptr;
        const int count = found ? found->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* c = found ? found->child(i) : tree->topLevelItem(i);
            if (c->text(0) == text) next = c;
        }
        if (!next) return nullptr;
        found = next;
    }
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// curves
// ---------------------------------------------------------------------------

CompareCurveView::CompareCurveView(QWidget* parent) : QWidget(parent) {
    setObjectName("CompareCurves");
    setMinimumSize(300, 140);
}

void CompareCurveView::setCurves(const GraphCurve& current, const GraphCurve& other) {
    current_ = current;
    other_ = other;
    update();
}

void CompareCurveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const double w = width() - 1, h = height() - 1;
    // Maps dB to a pixel row, with kTopDb at row 0 and the floor at row h. For instance, a floor
    // of -40 dB would put 0 dB one third of the way down.
    auto y = [&](float db) { return (kTopDb - std::clamp(db, kBottomDb, kTopDb)) / (kTopDb - kBottomDb) * h; };
    p.setPen(QColor(70, 70, 70));
    // Grid lines are drawn every 10 dB from the top down to the floor.
    for (float db = kTopDb; db >= kBottomDb; db -= 10.0f) p.drawLine(QPointF(0, y(db)), QPointF(w, y(db)));
    p.setPen(QColor(130, 130, 130));
    p.drawLine(QPointF(0, y(0.0f)), QPointF(w, y(0.0f)));
    auto draw = [&](const GraphCurve& c, const QColor& colour) {
        QPainterPath path;
        for (int i = 0; i < kGraphColumns; ++i) {
            // Columns are spread evenly across the width, with the first at x 0 and the last at w.
            const QPointF pt(w * i / (kGraphColumns - 1), y(c[static_cast<size_t>(i)]));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setPen(QPen(colour, 1.5));
        p.drawPath(path);
    };
    // The compared curve is drawn first, so the editor's red curve lies on top where the two meet.
    draw(other_, QColor(80, 140, 255));
    draw(current_, QColor(255, 70, 70));
}

// ---------------------------------------------------------------------------
// the window
// ---------------------------------------------------------------------------

CompareWindow::CompareWindow(Model& model, EditHistory& history, std::unique_ptr<Model> other, const QString& what,
                             QWidget* parent)
    : QDialog(parent), model_(model), history_(history), other_(std::move(other)) {
    setObjectName("CompareWindow");
    setWindowTitle(QStringLiteral("Compare With ") + what);
    // Closing deletes the window and, with it, the other model it owns. CompareMenu's QPointers
    // see this and become null.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    layout->addWidget(summary_);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("Differences");
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Editor"), what});
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(tree_, 1);
    auto* row = new QHBoxLayout;
    useButton_ = new QPushButton(QStringLiteral("Use This Value"), this);
    useButton_->setObjectName("UseThisValue");
    useButton_->setToolTip(QStringLiteral("Takes the compared value of the selected row, or of every row of the "
                                          "selected group or channel, as one undo step"));
    row->addWidget(useButton_);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Response of"), this));
    output_ = new QComboBox(this);
    output_->setObjectName("CompareOutput");
    for (int o = 1; o <= kOutputCount; ++o) output_->addItem(QStringLiteral("Output %1").arg(o));
    row->addWidget(output_);
    layout->addLayout(row);
    curves_ = new CompareCurveView(this);
    layout->addWidget(curves_);
    auto* legend = new QLabel(QStringLiteral("<span style='color:#ff4646'>\u2014 Editor</span>  "
                                             "<span style='color:#508cff'>\u2014 %1</span>")
                                  .arg(what.toHtmlEscaped()),
                              this);
    layout->addWidget(legend);
    connect(useButton_, &QPushButton::clicked, this, [this] { useSelected(); });
    connect(output_, &QComboBox::currentIndexChanged, this, [this] { onOutputChanged(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // While use is held, the button stays disabled whatever row is chosen.
        useButton_->setEnabled(item != nullptr && !useHeld_);
        // A row of an output shows that output's responses.
        if (item && IsOutputModix(item->data(0, kRoleModix).toInt()))
            output_->setCurrentIndex(item->data(0, kRoleModix).toInt() - kFirstOutputModix);
    });
    // Every step made, undone or redone changes what differs.
    connect(history_.stack(), &QUndoStack::indexChanged, this, [this] { settingsChanged(); });
    resize(640, 600);
    refresh();
}

CompareWindow::~CompareWindow() = default;

QString CompareWindow::summary() const { return summary_->text(); }

void CompareWindow::settingsChanged() {
    // Any number of calls within one pass of the event loop collapse into a single deferred
    // refresh.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // The timer is tied to this window, so it is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshWhenSettled();
    });
}

void CompareWindow::followUnit() {
    // Records the unit's value of every control in module order, skipping null modules.
    // takeUnitNews walks the same order, so index i refers to the same control on both passes.
    followsUnit_ = true;
    unitKnown_.clear();
    for (const auto& m : model_.modules)
        for (int mcix = 0; m && mcix < m->count; ++mcix) unitKnown_.push_back(model_.edits().UnitValue(m->control(mcix)));
}

void CompareWindow::takeUnitNews() {
    // Does nothing unless this window follows the unit and a link exists (linkState not 0).
    if (!followsUnit_ || model_.linkState() == 0) return;
    bool changed = false;
    size_t i = 0;
    for (const auto& m : model_.modules)
        for (int mcix = 0; m && mcix < m->count; ++mcix, ++i) {
            // Stops at the first control beyond those recorded by followUnit.
            if (i >= unitKnown_.size()) return;
            const int v = model_.edits().UnitValue(m->control(mcix));
            if (v == unitKnown_[i]) continue;
            unitKnown_[i] = v;
            // Only values that moved on the unit since the last look are copied into the other
            // model, so the comparison keeps up with the unit.
            if (ModuleControl* c = other_->control(m->modix, mcix)) {
                c->value = v;
                changed = true;
            }
        }
    if (!changed) return;
    // OutputMode is read again from the OpMode control, which may have been among the values just
    // copied.
    other_->OutputMode = other_->setup().control(setupctl::OpMode).value;
    refresh();
}

void CompareWindow::holdUse(const QString& why) {
    // The reason appears as the button's tooltip. releaseUse clears the tooltip and enables the
    // button again when a row is chosen.
    useHeld_ = true;
    useButton_->setEnabled(false);
    useButton_->setToolTip(why);
}

void CompareWindow::releaseUse() {
    useHeld_ = false;
    useButton_->setToolTip(QString());
    useButton_->setEnabled(tree_->currentItem() != nullptr);
}

// Places this window next to other on other's screen, shrinking it when the free room is smaller
// than the window.
void CompareWindow::placeBeside(const QWidget* other) {
    if (!other) return;
    const QScreen* screen = other->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect busy = other->frameGeometry();
    const QRect frame = frameGeometry();
    // The window's frame around its contents.
    const int extraW = frame.width() - width(), extraH = frame.height() - height();
    constexpr int kGap = 8;
    // The free room on each side of the other window, less an 8-pixel gap.
    const int right = room.right() - busy.right() - kGap;
    const int left = busy.left() - room.left() - kGap;
    const int below = room.bottom() - busy.bottom() - kGap;
    const int above = busy.top() - room.top() - kGap;
    const int wide = std::max(right, left), tall = std::max(below, above);
    // Beside it where the window fits there, else on the side with the most room.
    const bool sideways = wide >= frame.width() || (tall < frame.height() && wide * room.height() >= tall * room.width());
    if (sideways) {
        const int w = std::min(frame.width(), wide);
        resize(std::max(1, w - extraW), std::min(height(), room.height() - extraH));
        // The side with at least as much room as the other wins. On the left, x uses the frame
        // width after the resize.
        const int x = right >= left ? busy.right() + 1 + kGap : busy.left() - kGap - frameGeometry().width();
        // The window aligns with the other window's top, clamped to keep its frame on screen. The
        // max keeps the range valid when the frame is taller than the room.
        const int y = std::clamp(busy.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frameGeometry().height()));
        move(x, y);
    } else {
        const int h = std::min(frame.height(), tall);
        resize(std::min(width(), room.width() - extraW), std::max(1, h - extraH));
        const int y = below >= above ? busy.bottom() + 1 + kGap : busy.top() - kGap - frameGeometry().height();
        const int x = std::clamp(busy.left(), room.left(), std::max(room.left(), room.right() + 1 - frameGeometry().width()));
        move(x, y);
    }
}

void CompareWindow::refreshWhenSettled() {
    // Changes not yet processed belong to the main tick (partners, sending);
    // it calls settingsChanged again once they are.
    if (model_.HasChanges()) return;
    refresh();
}

void CompareWindow::refresh() {
    // Pending changes are processed first, so CompareSettings sees the editor's derived values.
    model_.ProcessChanges();
    SettingsDiff now = CompareSettings(model_, *other_);
    const bool sameRows = SameRows(now, diff_);
    diff_ = std::move(now);
    // listedNone_ forces a listing even when the rows are the same as last time.
    if (!sameRows || listedNone_) ListDifferences();
    // Example summary: "3 parameters differ. Largest response difference: output 2, 1.25 dB." The
    // output number is shown 1-based.
    QString text = diff_.equal() ? QStringLiteral("No parameter differs.")
                      : diff_.differences.size() == 1
                          ? QStringLiteral("1 parameter differs.")
                          : QStringLiteral("%1 parameters differ.").arg(diff_.differences.size());
    double worst = 0.0;
    int worstOutput = 0;
    // Keeps the first output with the largest maxDb, so a tie keeps the earlier output. When no
    // output differs above zero, the sentence is left out.
    for (const OutputDifference& o : diff_.outputs)
        if (o.maxDb > worst) {
            worst = o.maxDb;
            worstOutput = o.output;
        }
    if (worst > 0.0)
        text += QStringLiteral(" Largest response difference: output %1, %2 dB.")
                    .arg(worstOutput + 1)
                    .arg(worst, 0, 'f', 2);
    summary_->setText(text);
    // The curves are redrawn on every refresh, even when the list is kept.
    onOutputChanged();
}

void CompareWindow::ListDifferences() {
    // The row chosen stays chosen while it is listed; once it is gone nothing
    // is chosen (a second "Use This Value" must not take its whole group).
    const QStringList chosen = PathOf(tree_->currentItem());
    tree_->clear();
    QTreeWidgetItem* channel = nullptr;
    QTreeWidgetItem* group = nullptr;
    for (const SettingDifference& s : diff_.differences) {
        // A new channel row starts whenever the channel text changes from the previous difference.
        // Differences for one channel must therefore come together to share a row.
        if (!channel || channel->text(0) != Text(s.channel)) {
            channel = new QTreeWidgetItem(tree_, {Text(s.channel)});
            channel->setData(0, kRoleModix, s.modix);
            group = nullptr;
        }
        QTreeWidgetItem* parent = channel;
        // A difference whose group text equals its channel text hangs directly under the channel
        // row.
        if (s.group != s.channel) {
            if (!group || group->text(0) != Text(s.group)) {
                group = new QTreeWidgetItem(channel, {Text(s.group)});
                group->setData(0, kRoleModix, s.modix);
            }
            parent = group;
        }
        auto* leaf = new QTreeWidgetItem(parent, {Text(s.name), Text(s.textA), Text(s.textB)});
        leaf->setData(0, kRoleModix, s.modix);
        leaf->setData(0, kRoleMcix, s.mcix);
        leaf->setData(0, kRoleLeaf, true);
    }
    tree_->expandAll();
    listedNone_ = false;
    // The same texts in the rebuilt tree lead to the same row, so the user's choice survives a
    // refresh.
    QTreeWidgetItem* again = chosen.isEmpty() ? nullptr : ItemAt(tree_, chosen);
    if (again) tree_->setCurrentItem(again);
    useButton_->setEnabled(again != nullptr && !useHeld_);
}

void CompareWindow::onOutputChanged() {
    // An empty combo's -1 is treated as the first output.
    const int o = std::max(0, output_->currentIndex());
    GraphCurve a{}, b{};
    OutputResponseDb(model_, o, a);
    OutputResponseDb(*other_, o, b);
    curves_->setCurves(a, b);
}

bool CompareWindow::useSelected() {
    QTreeWidgetItem* item = tree_->currentItem();
    // Nothing is taken while use is held or no row is chosen.
    if (!item || useHeld_) return false;
    std::vector<QTreeWidgetItem*> leaves;
    // A channel or group row takes every parameter row below it.
    Leaves(item, leaves);
    if (leaves.empty()) return false;
    struct Take {
        int modix, mcix, value;
    };
    std::vector<Take> takes;
    for (QTreeWidgetItem* leaf : leaves) {
        const int modix = leaf->data(0, kRoleModix).toInt();
        const int mcix = leaf->data(0, kRoleMcix).toInt();
        // Values are read from the other model; the writes below touch only the editor's model.
        takes.push_back({modix, mcix, other_->modules[static_cast<size_t>(modix)]->value(mcix)});
    }
    // Example name: "Use Compared Values (Output 2)" when a channel row holding several parameters
    // is chosen.
    const QString name = takes.size() == 1 ? QStringLiteral("Use Compared Value")
                                           : QStringLiteral("Use Compared Values (%1)").arg(item->text(0));
    history_.run(name, [&] {
        // In the order of the list: the output configuration before the
        // outputs it resets.
        for (const Take& t : takes) {
            model_.edits().Set(model_.modules[static_cast<size_t>(t.modix)]->control(t.mcix), t.value,
                               EditOrigin::Compare);
            // Processing after each Set lets a configuration change reset the outputs before the
            // next output value is written over that reset.
            model_.ProcessChanges();
        }
    });
    // Refreshes at once; the undo stack's indexChanged has also queued a deferred refresh.
    refresh();
    return true;
}

// ---------------------------------------------------------------------------
// the menu
// ---------------------------------------------------------------------------

CompareMenu::CompareMenu(QMenu* menu, QAction* before, Model& model, Banks& banks, EditHistory& history,
                         FileDialogs& dialogs, Prompter& prompter, QWidget* parent)
    : QObject(parent),
      model_(model),
      banks_(banks),
      history_(history),
      dialogs_(dialogs),
      prompter_(prompter),
      parent_(parent) {
    auto* file = new QAction(QStringLiteral("Compare With File\u2026"), parent);
    file->setObjectName("CompareWithFile");
    auto* preset = new QAction(QStringLiteral("Compare With Preset\u2026"), parent);
    preset->setObjectName("CompareWithPreset");
    unitItem_ = new QAction(QStringLiteral("Compare With Unit\u2026"), parent);
    unitItem_->setObjectName("CompareWithUnit");
    unitItem_->setEnabled(false);
    overruledItem_ = new QAction(QStringLiteral("Compare With Your Overruled Edits\u2026"), parent);
    overruledItem_->setObjectName("CompareWithOverruledEdits");
    overruledItem_->setEnabled(false);
    menu->insertAction(before, file);
    menu->insertAction(before, preset);
    menu->insertAction(before, unitItem_);
    menu->insertAction(before, overruledItem_);
    menu->insertSeparator(before);
    connect(file, &QAction::triggered, this, &CompareMenu::onCompareWithFileTriggered);
    connect(preset, &QAction::triggered, this, &CompareMenu::onCompareWithPresetTriggered);
    connect(unitItem_, &QAction::triggered, this, &CompareMenu::onCompareWithUnitTriggered);
    connect(overruledItem_, &QAction::triggered, this, &CompareMenu::onCompareWithOverruledTriggered);
    connect(menu, &QMenu::aboutToShow, this, &CompareMenu::updateUnitItem);
}

// The unit entry needs both a link and a pullUnitImage callback.
bool CompareMenu::unitReachable() const { return model_.linkState() != 0 && pullUnitImage != nullptr; }

void CompareMenu::updateUnitItem() {
    unitItem_->setEnabled(unitReachable());
    overruledItem_->setEnabled(!overruled_.empty());
}

void CompareMenu::settingsChanged() {
    if (!parent_) return;
    // Only windows that are direct children of parent_ are reached; one opened with a different
    // parent is not told.
    for (CompareWindow* w : parent_->findChildren<CompareWindow*>(Qt::FindDirectChildrenOnly)) w->settingsChanged();
}

void CompareMenu::unitNews() {
    // Drops windows that were already closed (their QPointer is null) before passing the news to
    // the rest.
    std::erase_if(unitWindows_, [](const QPointer<CompareWindow>& w) { return w.isNull(); });
    for (const QPointer<CompareWindow>& w : unitWindows_) w->takeUnitNews();
}

void CompareMenu::setOverruledEdits(std::vector<OverruledEdit> edits) {
    overruled_ = std::move(edits);
    overruledItem_->setEnabled(!overruled_.empty());
}

CompareWindow* CompareMenu::onCompareWithOverruledTriggered() {
    if (overruled_.empty()) return nullptr;
    // The editor's settings as they are, but for the user's values that the
    // unit's own changes overruled: "Use This Value" sends one deliberately.
    auto other = std::make_unique<Model>();
    // Copies every editor control value into a fresh Model and then overlays the user's values
    // below. Controls that the new model lacks are skipped.
    for (auto& m : model_.modules)
        for (int mcix = 0; mcix < m->count; ++mcix)
            if (ModuleControl* c = other->control(m->modix, mcix)) c->value = m->controls[mcix].value;
    other->OutputMode = model_.OutputMode;
    for (const OverruledEdit& e : overruled_)
        if (ModuleControl* c = other->control(e.modix, e.mcix)) c->value = e.yours;
    return open(std::move(other), QStringLiteral("your edits the unit overruled"));
}

CompareWindow* CompareMenu::open(std::unique_ptr<Model> other, const QString& what, QWidget* parent) {
    // Without a parent, the window goes under parent_.
    auto* w = new CompareWindow(model_, history_, std::move(other), what, parent ? parent : parent_);
    w->show();
    w->raise();
    return w;
}

CompareWindow* CompareMenu::compareWithFile(const std::string& path) {
    TransferRecord rec;
    rec.fileName = path;
    rec.target = kTargetDisk;
    // Reads the whole file. A read error skips parsing and is reported in the same prompt as a
    // parse error.
    ReadWhole(rec);
    int err = rec.error;
    auto other = std::make_unique<Model>();
    if (err == kErrNone) {
        Banks scratch(*other);
        // Parsed into a scratch Banks over the new model, so the editor's own banks are left
        // untouched.
        err = ParseChunkBytes(std::vector<uint8_t>(rec.data(), rec.data() + rec.length), kKindSet,
                              kTargetDeviceWords, scratch);
        other->ProcessChanges();
    }
    if (err != kErrNone) {
        prompter_.ask(Severity::Error, "Compare With File", path + "\n" + FileErrorText(0, err, 0),
                      {Button::Ok});
        return nullptr;
    }
    std::string shown = path;
    // The window title shows only the part after the last / or \.
    if (const size_t slash = shown.find_last_of("/\\"); slash != std::string::npos) shown = shown.substr(slash + 1);
    return open(std::move(other), QString::fromLocal8Bit(shown.c_str()));
}

CompareWindow* CompareMenu::compareWithPreset(int bank, int number) {
    // The slot number is range-checked here; the bank is passed on unchecked.
    if (number < 0 || number >= kSlotsPerBank || banks_.slot(bank, number).empty) {
        prompter_.ask(Severity::Error, "Compare With Preset", "This preset is empty.", {Button::Ok});
        return nullptr;
    }
    const Snapshot& image = banks_.slot(bank, number).image;
    // Recalled into a model of its own, its configuration first (a change of
    // configuration would mute the outputs).
    auto other = std::make_unique<Model>();
    Banks scratch(*other);
    // The image's first word sets OpMode, and the mode is applied and processed before LoadImage.
    // The rest then loads onto outputs already in their mode.
    other->setup().control(setupctl::OpMode).SetValue(image.words[0], REASON_MODEL);
    other->ApplyOutputMode();
    other->ProcessChanges();
    scratch.LoadImage(image);
    other->ProcessChanges();
    const QString what = QStringLiteral("%1 %2 \"%3\"")
                             .arg(bank == kBankCard ? "Card" : "Internal")
                             .arg(number + 1)
                             .arg(QString::fromLatin1(banks_.PresetName(bank, number).c_str()).trimmed());
    return open(std::move(other), what);
}

CompareWindow* CompareMenu::compareWithUnitImage(std::vector<uint8_t> image, const std::string& name,
                                                 QWidget* parent) {
    // Parsed into a model of its own: the editor's settings stay as they are.
    auto other = std::make_unique<Model>();
    // An empty image keeps kErrIllegal and is reported just like a parse failure.
    int err = kErrIllegal;
    if (!image.empty()) {
        Banks scratch(*other);
        err = ParseChunkBytes(std::move(image), kKindSet, kTargetNoSync, scratch);
        other->ProcessChanges();
    }
    if (err != kErrNone) {
        prompter_.ask(Severity::Error, "Compare With Unit",
                      "The settings of " + name + " could not be read.\nCheck connection.", {Button::Ok});
        return nullptr;
    }
    CompareWindow* w = open(std::move(other), QStringLiteral("Unit ") + QString::fromLatin1(name.c_str()), parent);
    // followUnit runs after open, so its record starts from the unit's values as they are at that
    // moment.
    w->followUnit();
    // Kept so that unitNews can pass unit changes to this window.
    unitWindows_.emplace_back(w);
    return w;
}

void CompareMenu::onCompareWithUnitTriggered() {
    if (!unitReachable()) return;
    // "QSR4800" is used when no unitName callback is set.
    const std::string name = unitName ? unitName() : std::string("QSR4800");
    // The window may be gone when the pull ends (the application closes).
    QPointer<CompareMenu> self(this);
    // A false return means no pull started. Otherwise the callback runs later, and the QPointer
    // skips it if this menu is gone by then.
    const bool started = pullUnitImage([self, name](std::vector<uint8_t> image) {
        if (self) self->compareWithUnitImage(std::move(image), name);
    });
    if (!started)
        prompter_.ask(Severity::Information, "Compare With Unit",
                      "A transfer is under way. Please try again when it has ended.", {Button::Ok});
}

void CompareMenu::onCompareWithFileTriggered() {
    // The title is set before every open, because dialogs_ is shared with other commands.
    dialogs_.openTitle = "Compare With Set\xE2\x80\xA6";
    const auto path = dialogs_.ChooseFileToOpen(kKindSet, std::string());
    if (path) compareWithFile(*path);
}

void CompareMenu::onCompareWithPresetTriggered() {
    QStringList items;
    std::vector<std::pair<int, int>> choices;
    for (int bank : {kBankInternal, kBankCard})
        for (int n = 0; n < kSlotsPerBank; ++n) {
            if (banks_.slot(bank, n).empty) continue;
            // Each entry is the bank, the number right-aligned to two places, and the trimmed
            // preset name. Since bank and number are in every entry, entries never repeat.
            items << QStringLiteral("%1 %2  %3")
                         .arg(bank == kBankCard ? "Card" : "Internal")
                         .arg(n + 1, 2)
                         .arg(QString::fromLatin1(banks_.PresetName(bank, n).c_str()).trimmed());
            choices.emplace_back(bank, n);
        }
    if (items.isEmpty()) {
        prompter_.ask(Severity::Information, "Compare With Preset", "No presets to compare with.", {Button::Ok});
        return;
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(parent_, QStringLiteral("Compare With Preset"), QStringLiteral("Preset:"), items, 0,
                              false, &ok);
    if (!ok) return;
    // The list cannot be edited, so the chosen text is always one of the items; the i check covers
    // an index that is not found.
    const auto i = static_cast<size_t>(items.indexOf(chosen));
    if (i < choices.size()) compareWithPreset(choices[i].first, choices[i].second);
}

}  // namespace qsr
