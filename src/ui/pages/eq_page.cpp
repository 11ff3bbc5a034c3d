/*
 * Builds the EQ tab's boxes, band handles and context menu, and keeps per-band copies of gain and
 * frequency indices (EqGainIndex, EqFreqIndex) that the handles and boxes are drawn from. Model
 * changes arrive through the screen's bindings' updateHandlers, which write the copies, move
 * handles and repaint. User edits go through the ValueEditors, whose afterChange does the same for
 * CurrentBand. One gain and one frequency editor serve all bands: ShowBand points them, and the Q,
 * slope and type bindings, at the selected band. SelectBand also reports the selection to the
 * model and drops a flat last band, and bands are added through the band-count binding and deleted
 * through the module.
 */
#include "ui/pages/eq_page.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

#include "editors/response.h"
#include "model/edit_gateway.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "widgets/page_graphs.h"
#include "widgets/response_graph.h"

namespace qsr {

EqPage::EqPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips, QAction* add, QAction* del)
    : EditorPage(parent, model, screens, strips, SCREEN_EQ) {
    setObjectName("EqPage");

    cbEqOn = new QCheckBox(QStringLiteral("On"), this);
    cbEqOn->setObjectName("cbEqOn");
    cbEqOn->setGeometry(8, 4, 50, 18);
    MakeCaption(QStringLiteral("Nr"), 50, 5, 12);
    EditEqNr = MakeEdit("EditEqNr", QStringLiteral("1"), 64, 2, 22);
    EqNrSpin = MakeSpin("EqNrSpin", EditEqNr);
    MakeCaption(QStringLiteral("Gain"), 8, 22, 60);
    EqGain = MakeEdit("EqGain", QStringLiteral("0 dB"), 8, 36, 70);
    EqGainSpin = MakeSpin("EqGainSpin", EqGain);
    MakeCaption(QStringLiteral("Frequency"), 8, 71, 60);
    EqFreq = MakeEdit("EqFreq", QStringLiteral("20 Hz"), 8, 85, 70);
    EqFreqSpin = MakeSpin("EqFreqSpin", EqFreq);
    lblQdB = MakeCaption(QStringLiteral("Q/dB"), 8, 119, 60);
    lblQdB->setObjectName("lblQdB");
    EqQ = MakeEdit("EqQ", QStringLiteral("1"), 8, 134, 70);
    EqQSpin = MakeSpin("EqQSpin", EqQ);
    EqdB = MakeList("EqdB", kEqSlopeTexts, 8, 134, 86);
    EqdB->hide();
    MakeCaption(QStringLiteral("Type"), 8, 161, 60);
    EqKind = MakeList("EqKind", kEqKindTexts, 8, 175, 96);

    // The graph reads its curves from the model; showPage later tells it which channel.
    ChartEq = new EqGraph;
    ChartEq->setModel(&model_);
    ChartEqFrame = new ResponseGraphFrame(ChartEq, this);
    ChartEqFrame->setObjectName("ChartEqFrame");
    const QSize frame = ChartEqFrame->sizeHint();
    ChartEqFrame->setGeometry(110, 2, frame.width(), frame.height());
    // Wide enough for the box column on the left (the frame starts at x = 110) plus the frame, and
    // at least 200 high so the Type list at y = 175 fits.
    setMinimumSize(110 + frame.width() + 2, std::max(frame.height() + 4, 200));

    // Context menu: "Add band", a separator, "Delete band".
    AddAction = add;
    DeleteAction = del;
    // Without the window's actions the page makes its own, scoped to the page and its children so
    // that Insert and Ctrl+Delete act only while focus is inside it.
    if (!AddAction) {
        AddAction = new QAction(QStringLiteral("Add band"), this);
        AddAction->setObjectName("Add");
        AddAction->setShortcut(QKeySequence(Qt::Key_Insert));
        AddAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(AddAction);
    }
    if (!DeleteAction) {
        DeleteAction = new QAction(QStringLiteral("Delete"), this);
        DeleteAction->setObjectName("Delete");
        DeleteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
        DeleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(DeleteAction);
    }
    bandMenu = new QMenu(this);
    bandMenu->setObjectName("PopupMenu1");
    Addband = bandMenu->addAction(QStringLiteral("Add band"));
    Addband->setObjectName("Addband");
    Addband->setShortcut(AddAction->shortcut());
    Addband->setShortcutContext(Qt::WidgetShortcut);  // the window's action owns the key
    bandMenu->addSeparator();
    DeleteBand = bandMenu->addAction(QStringLiteral("Delete band"));
    DeleteBand->setObjectName("DeleteBand");
    DeleteBand->setShortcut(DeleteAction->shortcut());
    DeleteBand->setShortcutContext(Qt::WidgetShortcut);
    // The menu items only forward to the actions, so the menu, the shortcut and the window's
    // action all end in the same two handlers below.
    connect(Addband, &QAction::triggered, AddAction, &QAction::trigger);
    connect(DeleteBand, &QAction::triggered, DeleteAction, &QAction::trigger);
    connect(AddAction, &QAction::triggered, this, [this] { onAddBandTriggered(); });
    connect(DeleteAction, &QAction::triggered, this, [this] { onDeleteBandTriggered(); });
    connect(bandMenu, &QMenu::aboutToShow, this, [this] { onBandMenuAboutToShow(); });

    // Bindings of screen 3.
    if (ControlBinding* b = Binding("cbEqOn")) BindCheckBox(*b, cbEqOn);
    // The binding's value is the last band's index, so the count is v + 1: v = 2 gives three
    // bands, and a selected band 5 is then shown as band 2 through the min with EqBandCount - 1.
    if (ControlBinding* b = Binding("PopupMenu1")) {
        AttachWidget(*b, bandMenu);
        b->updateHandler = [this](ControlBinding&, int v) {
            SetBandCount(v + 1);
            ControlBinding* sel = screens_[SCREEN_EQ].FindControl(Modix(), ctl::SelBand);
            ShowBand(std::min(sel ? sel->Value() : CurrentBand, EqBandCount - 1));
        };
    }
    // A band selection from the model is shown only when it differs from CurrentBand; an equal
    // value is ignored.
    for (auto& w : screens_[SCREEN_EQ].wins) {
        if (w->kind == UpdateKind::BandSelection) {
            w->updateHandler = [this](ControlBinding&, int v) {
                if (v != CurrentBand) ShowBand(v);
            };
        }
    }
    // One handle per possible band, made whether or not the band is in use; SetBandCount hides the
    // unused ones.
    for (int b = 0; b < ctl::BandCount; ++b) {
        auto* h = new GraphHandle(ChartEqFrame);
        h->setObjectName(QStringLiteral("ImgBand%1").arg(b + 1));
        ImgBand[static_cast<size_t>(b)] = h;
        if (ControlBinding* g = GainBinding(b)) {
            AttachWidget(*g, h);
            // A model change to a band's gain updates that band's copy and handle even when the
            // band is not shown, but the gain box only when it is the selected band.
            g->updateHandler = [this, b](ControlBinding&, int v) {
                EqGainIndex[static_cast<size_t>(b)] = v;
                if (b == CurrentBand) GainEditor->refresh(v);
                PlaceHandle(b);
                Repaint();
            };
        }
        if (ControlBinding* f = FreqBinding(b)) {
            f->updateHandler = [this, b](ControlBinding&, int v) {
                EqFreqIndex[static_cast<size_t>(b)] = v;
                if (b == CurrentBand) FreqEditor->refresh(v);
                PlaceHandle(b);
                Repaint();
            };
        }
        // The text is built each time it is asked for, from the copies, so it follows drags and
        // model changes.
        h->toolTipText = [this, b] {
            return QStringLiteral("Band %1: %2, %3 (wheel: Q or slope)")
                .arg(b + 1)
                .arg(QString::fromStdString(EqGainText(EqGainIndex[static_cast<size_t>(b)])))
                .arg(QString::fromStdString(FrequencyText(EqFreqIndex[static_cast<size_t>(b)])));
        };
        h->onWheel = [this, b](int steps) { WheelBand(b, steps); };
        auto* drag = new DragTracker(h, this);
        // Pressing selects the band first, so the moves that follow act on it through GainEditor
        // and FreqEditor, which work on CurrentBand.
        drag->onPress = [this, b, h] {
            EqDragging = true;
            SelectBand(b);
            h->setGhost(true);
        };
        // Pixel offsets from the graph origin become scale indices, which ApplyFrequency and
        // ApplyGain clamp; moves after release are ignored.
        drag->onMove = [this](int x, int y) {
            if (!EqDragging) return;
            const QPoint o = GraphOrigin();
            ApplyFrequency(ColumnFrequencyIndex(x - o.x()));
            ApplyGain(RowGainIndex(y - o.y()));
        };
        drag->onRelease = [this, h] {
            EqDragging = false;
            h->setGhost(false);
            Repaint();
        };
    }

    // Gain, frequency and Q boxes of the selected band. An unreadable entry
    // puts the value's text back, without a message.
    EditorRules gain = ControlEditorRules(model_, kInputAModix, ctl::BandGain(0));
    gain.unreadable = EditorRules::Unreadable::Restore;
    GainEditor = new ValueEditor(EqGain, nullptr, gain, this);
    GainEditor->attachSpin(EqGainSpin);
    // A user's gain edit updates the selected band's copy and handle here; the editor's binding
    // carries the value on.
    GainEditor->afterChange = [this](int v) {
        EqGainIndex[static_cast<size_t>(CurrentBand)] = v;
        PlaceHandle(CurrentBand);
        Repaint();
    };
    EditorRules freq = ControlEditorRules(model_, kInputAModix, ctl::BandFreq(0));
    freq.unreadable = EditorRules::Unreadable::Restore;
    FreqEditor = new ValueEditor(EqFreq, nullptr, freq, this);
    FreqEditor->attachSpin(EqFreqSpin);
    FreqEditor->afterChange = [this](int v) {
        EqFreqIndex[static_cast<size_t>(CurrentBand)] = v;
        PlaceHandle(CurrentBand);
        Repaint();
    };
    EditorRules q = ControlEditorRules(model_, kInputAModix, ctl::BandQ(0));
    q.unreadable = EditorRules::Unreadable::Restore;
    // Q has a named binding, which ShowBand retargets to the selected band's Q control.
    ControlBinding* qb = Binding("EqQ");
    QEditor = new ValueEditor(EqQ, qb, q, this);
    QEditor->attachSpin(EqQSpin);
    KeepCopy(QEditor, EqQIndex, [this](bool) { Repaint(); });
    if (ControlBinding* b = Binding("EqdB"))
        BindList(*b, EqdB, [this](int) { Repaint(); }, [this](bool changed) {
            if (changed) Repaint();
        });
    // Type index 1 is treated as parametric and shows the Q box; any other index shows the slope
    // list. The second callback re-reads the list's current index, so the swap also follows values
    // that were not picked in the list.
    if (ControlBinding* b = Binding("EqKind"))
        BindList(*b, EqKind,
                 [this](int index) {
                     ShowQOrSlope(index == 1);
                     Repaint();
                 },
                 [this](bool) {
                     ShowQOrSlope(EqKind->currentIndex() == 1);
                     Repaint();
                 });

    // The band number box: one digit 1..9.
    EditEqNr->installEventFilter(this);
    connect(EqNrSpin, &SpinButtons::upClicked, this, [this] { onEqBandSpinUp(); });
    connect(EqNrSpin, &SpinButtons::downClicked, this, [this] { onEqBandSpinDown(); });

    // The copies start at the bindings' current values so the handles start where the model has
    // them; a band without a binding keeps 0.
    for (int b = 0; b < ctl::BandCount; ++b) {
        if (ControlBinding* g = GainBinding(b)) EqGainIndex[static_cast<size_t>(b)] = g->Value();
        if (ControlBinding* f = FreqBinding(b)) EqFreqIndex[static_cast<size_t>(b)] = f->Value();
    }
    // Band 0 matches CurrentBand's initial value.
    GainEditor->setBinding(GainBinding(0), false);
    FreqEditor->setBinding(FreqBinding(0), false);
}

ControlBinding* EqPage::Binding(const char* name) const { return screens_.Find(SCREEN_EQ, name); }

// Linear search for the BandPoint binding of the band's gain control; null when the screen has
// none.
ControlBinding* EqPage::GainBinding(int band) const {
    for (auto& w : screens_[SCREEN_EQ].wins)
        if (w->kind == UpdateKind::BandPoint && w->mcix == ctl::BandGain(band)) return w.get();
    return nullptr;
}

ControlBinding* EqPage::FreqBinding(int band) const {
    for (auto& w : screens_[SCREEN_EQ].wins)
        if (w->kind == UpdateKind::BandPoint && w->mcix == ctl::BandFreq(band)) return w.get();
    return nullptr;
}

// Channel 0..9 plus one: channel 3 (Sum) gives modix 4.
int EqPage::Modix() const { return (strips_ ? strips_->selectedChannel : ownChannel_) + 1; }

// Out-of-range channels are ignored. With strips the selector click does the switching and
// showing; without them the page keeps the channel and reruns onShown.
void EqPage::SelectChannel(int c) {
    if (c < 0 || c > 9) return;
    if (strips_) {
        strips_->onSelectorClicked(c);
        return;
    }
    ownChannel_ = c;
    onShown();
}

QPoint EqPage::GraphOrigin() const { return ChartEqFrame->graphOrigin(); }

// The handle's top-left corner minus the graph origin, plus half the handle size.
QPoint EqPage::HandleCentre(int band) const {
    const GraphHandle* h = ImgBand[static_cast<size_t>(band)];
    return h->pos() - GraphOrigin() + QPoint(GraphHandle::kSize / 2, GraphHandle::kSize / 2);
}

void EqPage::Repaint() { ChartEq->update(); }

void EqPage::activateScreen() { Activate(screens_, SCREEN_EQ, Modix()); }

// Selecting the current band again writes it to the new channel's selection control, and it may
// drop that channel's flat last band.
void EqPage::showPage() {
    ChartEq->setChannel(Modix());
    SelectBand(CurrentBand);
    Repaint();
}

// Clamped to 1..ctl::BandCount, so at least one band stays. Every handle is recoloured for the
// channel and placed, those past the count are hidden, and only CurrentBand is opaque.
void EqPage::SetBandCount(int count) {
    EqBandCount = std::clamp(count, 1, ctl::BandCount);
    const QColor colour = ChannelColour(model_, Modix());
    for (int b = 0; b < ctl::BandCount; ++b) {
        GraphHandle* h = ImgBand[static_cast<size_t>(b)];
        h->setColour(colour);
        h->setVisible(b < EqBandCount);
        h->setOpaque(b == CurrentBand);
        PlaceHandle(b);
    }
    Repaint();
}

// Centres the handle on the column of its frequency index and the row of its gain index, both
// taken from the page's copies and measured from the graph origin.
void EqPage::PlaceHandle(int band) {
    ImgBand[static_cast<size_t>(band)]->placeCentre(GraphOrigin(), FrequencyIndexColumn(EqFreqIndex[static_cast<size_t>(band)]),
                                                   GainIndexRow(EqGainIndex[static_cast<size_t>(band)]));
}

// b is clamped to the possible bands, not to EqBandCount. Trim example: with four bands (last = 3)
// and band 3 at GainZero, selecting band 1 sets LastBand to 2, hides handle 3 and leaves three
// bands.
void EqPage::SelectBand(int b) {
    b = std::clamp(b, 0, ctl::BandCount - 1);
    // The model's band selection for this channel is set first; the boxes then follow in ShowBand.
    if (ControlBinding* sel = screens_[SCREEN_EQ].FindControl(Modix(), ctl::SelBand)) sel->SetFromWidget(b);
    ShowBand(b);
    const int last = EqBandCount - 1;
    // (Not while the device is locked: the model refuses edits then, and
    // the band count must not change behind the device's back.)
    if (b < last && EqGainIndex[static_cast<size_t>(last)] == ctl::GainZero && model_.DeviceLock == 0) {
        // A flat last band disappears as soon as another band is selected.
        if (ModuleControl* c = model_.control(Modix(), ctl::LastBand)) model_.edits().Set(*c, last - 1, EditOrigin::Page);
        ImgBand[static_cast<size_t>(last)]->hide();
        EqBandCount = last;
    }
}

// The old handle is made see-through before CurrentBand changes, so only one handle is opaque. The
// new one is raised above the others, so where handles overlap it gets the mouse.
void EqPage::ShowBand(int b) {
    b = std::clamp(b, 0, ctl::BandCount - 1);
    ImgBand[static_cast<size_t>(CurrentBand)]->setOpaque(false);
    CurrentBand = b;
    GraphHandle* h = ImgBand[static_cast<size_t>(b)];
    h->setOpaque(true);
    h->raise();
    // The Q, slope and type bindings move to band b of the shown channel;
    // while the page is hidden they only remember the band.
    const std::pair<const char*, int> moved[3] = {{"EqQ", ctl::BandQ(b)}, {"EqdB", ctl::BandSlope(b)},
                                                  {"EqKind", ctl::BandKind(b)}};
    for (const auto& [name, mcix] : moved) {
        ControlBinding* w = Binding(name);
        if (!w) continue;
        if (screens_.active == SCREEN_EQ)
            Retarget(*w, Modix(), mcix);
        else
            w->mcix = mcix;
    }
    // The gain and frequency editors move to band b's bindings and then show the page's copies.
    GainEditor->setBinding(GainBinding(b), false);
    FreqEditor->setBinding(FreqBinding(b), false);
    GainEditor->refresh(EqGainIndex[static_cast<size_t>(b)]);
    FreqEditor->refresh(EqFreqIndex[static_cast<size_t>(b)]);
    EditEqNr->setText(QString::number(b + 1));
    ChartEq->setSelectedBand(b);
    Repaint();
}

void EqPage::ShowQOrSlope(bool parametric) {
    lblQdB->setText(parametric ? QStringLiteral("Q") : QStringLiteral("Slope"));
    EqdB->setVisible(!parametric);
    EqQ->setVisible(parametric);
    EqQSpin->setVisible(parametric);
}

// Adding needs room below the maximum and a last band that is not flat. Three bands with band 2 at
// GainZero block adding, because a flat last band is the one SelectBand removes.
bool EqPage::AddAllowed() const {
    return EqBandCount < ctl::BandCount && EqGainIndex[static_cast<size_t>(EqBandCount - 1)] != ctl::GainZero;
}

void EqPage::onEqBandSpinDown() {
    if (CurrentBand > 0) SelectBand(CurrentBand - 1);
}

// At the last band the up arrow adds a band instead, when adding is allowed.
void EqPage::onEqBandSpinUp() {
    if (CurrentBand < EqBandCount - 1)
        SelectBand(CurrentBand + 1);
    else if (CurrentBand == EqBandCount - 1 && AddAllowed())
        onAddBandTriggered();
}

// Only a single digit 1..9 counts: "3" selects band index 2 if it exists, or adds a band when that
// is exactly the next one. Anything else changes nothing, and the box is always rewritten with the
// current band, which also puts back an invalid entry.
void EqPage::onEqBandEdited() {
    const QString text = EditEqNr->text().trimmed();
    if (text.size() == 1 && text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('9')) {
        const int band = text[0].unicode() - '1';
        if (band < EqBandCount)
            SelectBand(band);
        else if (band == EqBandCount && AddAllowed())
            onAddBandTriggered();
    }
    EditEqNr->setText(QString::number(CurrentBand + 1));
}

// Reacts without consuming: the event still reaches the box.
bool EqPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditEqNr) {
        if (event->type() == QEvent::FocusOut) onEqBandEdited();
        if (event->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) onEqBandEdited();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs before the menu opens, and also from the add and delete handlers, which check these
// enables.
void EqPage::onBandMenuAboutToShow() {
    Addband->setEnabled(AddAllowed());
    DeleteBand->setEnabled(EqBandCount > 1);
}

// The enables are worked out and checked again because the shortcut can fire without the menu
// opening. The count binding gets the old count, which is the new last band's index: with two
// bands it writes 2, meaning three.
void EqPage::onAddBandTriggered() {
    onBandMenuAboutToShow();
    if (!Addband->isEnabled() || screens_.active != SCREEN_EQ || !AddAllowed()) return;
    if (ControlBinding* count = Binding("PopupMenu1")) count->SetFromWidget(EqBandCount);
    ++EqBandCount;
    const int band = EqBandCount - 1;
    ImgBand[static_cast<size_t>(band)]->setColour(ChannelColour(model_, Modix()));
    PlaceHandle(band);
    ImgBand[static_cast<size_t>(band)]->show();
    SelectBand(band);
}

// Deletion is left to the module, which removes CurrentBand; the page's count and handles are not
// changed here.
void EqPage::onDeleteBandTriggered() {
    onBandMenuAboutToShow();
    if (!DeleteBand->isEnabled() || screens_.active != SCREEN_EQ || EqBandCount < 2) return;
    Module* m = model_.module(Modix());
    if (!m) return;
    if (model_.DeviceLock != 0) {
        // Refused like any edit while the device is locked.
        m->control(ctl::LastBand).RefuseEdit();
        return;
    }
    m->DeleteBand(CurrentBand);
}

// Drag positions beyond the graph clamp to the scale's ends before reaching the editor.
void EqPage::ApplyGain(int index) {
    GainEditor->apply(std::clamp(index, 0, GainScale::kMax));
}

void EqPage::ApplyFrequency(int index) {
    FreqEditor->apply(std::clamp(index, 0, FrequencyScale::kMax));
}

// Q moves from the editor's working value: working 10 with steps -3 gives 7, clamped to
// 0..QScale::kMax. For a shelf only the direction counts: slope index 1 for positive steps, 0 for
// negative.
void EqPage::WheelBand(int band, int steps) {
    if (band < 0 || band >= EqBandCount || steps == 0) return;
    if (band != CurrentBand) SelectBand(band);
    if (EqKind->currentIndex() == 1) {
        QEditor->apply(std::clamp(QEditor->working() + steps, 0, QScale::kMax));
    } else {
        EqdB->setCurrentIndex(steps > 0 ? 1 : 0);
    }
}

// A right-click anywhere on the page opens the band menu; accepting it keeps the event from going
// to the parent.
void EqPage::contextMenuEvent(QContextMenuEvent* event) {
    bandMenu->popup(event->globalPos());
    event->accept();
}

}  // namespace qsr
