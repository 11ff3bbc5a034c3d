/*
 * Builds ten side-by-side strips (inputs A, B, C, Sum and outputs 1 to 6), each with a title, a
 * fader, a gain box and a mute box; Sum has no meter, and outputs also get a Limit mark. A
 * selector button per channel goes into an input bar or an output bar. Faders, mutes and selectors
 * are tied to screen 0 bindings. selectedChannel, currentOutput and longDelayInputs record the
 * channel choice; PageShown turns them into the module to activate and the selectors to enable and
 * press. Routing updates recolour the output selectors' icons and redraw the display or crossover
 * page.
 */
#include "ui/strips.h"

#include <QEvent>
#include <QFont>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/editing.h"
#include "widgets/fader.h"
#include "widgets/vu_meter.h"

namespace qsr {

QString GainText(int value) { return QString::fromStdString(GainScale::ToText(value)); }

namespace {

// Indexed by channel 0..9; the Sum title holds line breaks so its letters stand one below another.
const char* const kTitles[kStripChannels] = {"A", "B", "C", "S\nu\nm", "1", "2", "3", "4", "5", "6"};
const char* const kPanelNames[kStripChannels] = {"InputPnl1", "InputPnl2", "InputPnl3", "InputPnl4", "OutPnl1",
                                                 "OutPnl2",   "OutPnl3",   "OutPnl4",   "OutPnl5",   "OutPnl6"};
// Nine meters, because Sum has none; MeterOfChannel maps a channel to this index.
const char* const kMeterNames[9] = {"MeterA", "MeterB", "MeterC", "Meter1", "Meter2",
                                    "Meter3", "Meter4", "Meter5", "Meter6"};
const char* const kSelectorCaptions[kStripChannels] = {"     A     ", "B", "C", "Sum", "     1     ",
                                                       "2",           "3", "4", "5",   "6"};
// Meter scale labels from top to bottom: seven for inputs, six for outputs.
const char* const kInputScale[7] = {"Clip", "-2", "-5", "-10", "-20", "-30", "-40"};
const char* const kOutputScale[6] = {"Clip", "-2", "-5", "-10", "-20", "-40"};

// Source colours: A red, B yellow, C blue, Sum green.
QColor SourceColour(int image) {
    // An image value outside 1..3 gives red, the colour of A.
    switch (image) {
    case 1: return QColor(255, 255, 0);
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(0, 128, 0);
    default: return QColor(255, 0, 0);
    }
}

QIcon SourceIcon(int image) {
    // A 12 by 12 transparent pixmap with a black-edged filled square one pixel in from the border.
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(SourceColour(image));
    p.drawRect(1, 1, 10, 10);
    return QIcon(pm);
}

// Meter index (0..8) of a channel (0..9); -1 for Sum.
int MeterOfChannel(int k) { return k < 3 ? k : (k == 3 ? -1 : k - 1); }

}  // namespace

ChannelStrips::ChannelStrips(QWidget* parent, Model& model, Screens& screens, QWidget* inputBar, QWidget* outputBar)
    : QWidget(parent), model_(model), screens_(screens) {
    setObjectName("ChannelStrips");
    setFixedSize(kStripPanelWidth * kStripChannels, kStripPanelHeight);
    // Every output starts on image 0 (A) until a routing update sets its source.
    for (int o = 0; o < 6; ++o) outputImages_[static_cast<size_t>(o)] = 0;
    for (int k = 0; k < kStripChannels; ++k) BuildStrip(k);
    BuildSelectors(inputBar, outputBar);
    for (int o = 0; o < 6; ++o) {
        ControlBinding* rb = screens_.Find(SCREEN_ROUTING, "Routing" + std::to_string(o + 1));
        // An existing handler is left in place. The changed flag compares the new value with the
        // stored image before SourceRefreshed stores it: output 2 on 0 receiving 1 turns its icon
        // yellow and reports a change.
        if (rb && !rb->updateHandler)
            rb->updateHandler = [this, o](ControlBinding&, int v) { SourceRefreshed(o, v, OutputImage(o) != v); };
    }
    // The strips join the parent's layout only if the parent has one.
    if (parent && parent->layout()) parent->layout()->addWidget(this);
}

void ChannelStrips::SourceRefreshed(int output, int source, bool changed) {
    SetOutputImage(output, source);
    // Only the crossover and display pages are redrawn, and only when the source really changed.
    if (changed && (screens_.active == SCREEN_XOVER || screens_.active == SCREEN_DISPLAY)) ReShow(screens_.active);
}

void ChannelStrips::BuildStrip(int k) {
    const bool output = k >= 4;
    auto* panel = new QFrame(this);
    panel->setObjectName(kPanelNames[k]);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // The strips sit side by side at k times the panel width, which fills the fixed size set in
    // the constructor.
    panel->setGeometry(k * kStripPanelWidth, 0, kStripPanelWidth, kStripPanelHeight);
    panels_[idx(k)] = panel;

    QFont small = font();
    small.setPixelSize(9);

    // Title ("S", "u", "m" downwards for the Sum strip).
    auto* title = new QLabel(QString::fromLatin1(kTitles[k]), panel);
    title->setObjectName(QStringLiteral("Title%1").arg(k));
    QFont bold = font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The stacked Sum title needs a tall box, placed lower than the other titles.
    if (k == 3)
        title->setGeometry(6, 20, 14, 60);
    else
        title->setGeometry(4, 2, 14, 14);

    // Meter with its scale labels; outputs have the "Limit" label above.
    const int m = MeterOfChannel(k);
    // Sum (m = -1) gets no meter, no scale and no Limit label.
    if (m >= 0) {
        VuMeter* meter = CreateVuMeter(output ? VuMeterRole::StripOutput : VuMeterRole::StripInput, panel);
        meter->setObjectName(kMeterNames[m]);
        const int height = output ? 85 : 100;
        // Both meters end at y 116. An input meter starts at 16 and an output meter at 31, which
        // leaves room for the Limit label at y 16 to 28.
        const int top = 116 - height;
        meter->setGeometry(5, top, 8, height);
        meters_[static_cast<size_t>(m)] = meter;
        const int n = output ? 6 : 7;
        const char* const* texts = output ? kOutputScale : kInputScale;
        const int maxValue = output ? 6 : 7;
        for (int i = 0; i < n; ++i) {
            // Label i stands beside the meter level maxValue - i.
            const int y = top + (height * i) / maxValue - 4;
            auto* lbl = new QLabel(QString::fromLatin1(texts[i]), panel);
            lbl->setFont(small);
            lbl->setGeometry(14, y, 20, 11);
        }
        if (output) {
            auto* lim = new QLabel(QStringLiteral("Limit"), panel);
            // The object names run Labelim1..6, while labelim_ is indexed 0..5 by k - 4.
            lim->setObjectName(QStringLiteral("Labelim%1").arg(k - 3));
            lim->setFont(small);
            lim->setAutoFillBackground(true);
            lim->setGeometry(2, 16, 30, 12);
            labelim_[static_cast<size_t>(k - 4)] = lim;
        }
    }

    // Fader: position 0 (top) = +15 dB.
    auto* fader = new FaderSlider(panel);
    fader->setObjectName(FaderName(k));
    // Range 0..300 with ticks every 30; 150, the middle, is shown until the binding sets the real
    // value.
    fader->setRange(0, 300);
    fader->setPageStep(10);
    fader->setSingleStep(1);
    fader->setTickInterval(30);
    fader->setTickPosition(QSlider::TicksRight);
    fader->setValue(150);
    fader->setGeometry(34, 3, 26, 114);
    faders_[idx(k)] = fader;

    // Gain box.
    auto* edit = new QLineEdit(QStringLiteral("0 dB"), panel);
    edit->setObjectName(GainEditName(k));
    edit->setMaxLength(9);
    edit->setGeometry(3, 118, kStripPanelWidth - 6, 21);
    edits_[idx(k)] = edit;

    // Mute box; "Mute*" marks the group masters A and 1.
    auto* mute = new QCheckBox((k == 0 || k == 4) ? QStringLiteral("Mute*") : QStringLiteral("Mute"), panel);
    mute->setObjectName(MuteName(k));
    // Checked at start, until the mute binding writes the model's state.
    mute->setChecked(true);
    mute->setGeometry(5, 140, kStripPanelWidth - 8, 18);
    mutes_[idx(k)] = mute;

    // Bindings of screen 0.
    ControlBinding* fb = screens_.Find(SCREEN_STRIPS, FaderName(k));
    ControlBinding* mb = screens_.Find(SCREEN_STRIPS, MuteName(k));
    // The gain rules come from the strip's module, modix k + 1.
    EditorRules rules = ControlEditorRules(model_, k + 1, ctl::Gain);
    auto* editor = new ValueEditor(edit, nullptr, rules, this);
    editors_[idx(k)] = editor;
    if (fb) {
        // The fader rewrites the gain box whenever it moves, by hand or by the model.
        BindFader(*fb, fader, [editor](int v) { editor->refresh(v); });
        edit->setProperty("qvwin", QVariant::fromValue(static_cast<void*>(fb)));
        // A committed gain moves the fader, which hands the value to the binding.
        editor->send = [fb, fader](int v) {
            // If the fader already stands at the position, setValue would not make it move or
            // signal, so the value goes straight to the binding.
            if (fader->value() != FaderPosition(v))
                fader->setValue(FaderPosition(v));
            else
                fb->SetFromWidget(v);
        };
    }
    if (mb) BindCheckBox(*mb, mute);
    // Only the group masters A and 1 watch for Shift and can mute their group.
    if (k == 0 || k == 4) {
        mute->installEventFilter(this);
        connect(mute, &QCheckBox::clicked, this, [this, k] {
            const int i = k == 0 ? 0 : 1;
            // A click groups only if its release carried Shift, and the flag is cleared after
            // every click.
            if (shiftRelease_[i]) GroupMute(k);
            shiftRelease_[i] = false;
        });
    }
}

bool ChannelStrips::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < 2; ++i) {
        // Slot 0 is MuteA (channel 0) and slot 1 is Mute1 (channel 4).
        if (watched != mutes_[i == 0 ? 0 : 4]) continue;
        // A press or a key clears the flag, so keyboard toggles never group. The release is seen
        // here before the button emits clicked, so the slot reads the fresh Shift state.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
            shiftRelease_[i] = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(event);
            shiftRelease_[i] = (m->modifiers() & Qt::ShiftModifier) != 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChannelStrips::GroupMute(int master) {
    // This is read after the click has already toggled the master.
    const bool state = mutes_[idx(master)]->isChecked();
    // MuteA leads B, C and Sum; Mute1 leads outputs 2..6. Each follower runs
    // its own handler, which hands its value to its binding.
    const int first = master + 1;
    // Master 0 gives followers 1..3 (B, C, Sum); master 4 gives 5..9 (outputs 2 to 6).
    const int last = master == 0 ? 3 : 9;
    for (int k = first; k <= last; ++k) mutes_[idx(k)]->setChecked(state);
}

void ChannelStrips::BuildSelectors(QWidget* inputBar, QWidget* outputBar) {
    auto makeBar = [this](const char* name) {
        // Fallback bars are children of this widget's parent, with a vertical layout.
        auto* bar = new QWidget(parentWidget());
        bar->setObjectName(name);
        auto* l = new QVBoxLayout(bar);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        return bar;
    };
    inputBar_ = inputBar ? inputBar : makeBar("ToolBar2");
    outputBar_ = outputBar ? outputBar : makeBar("ToolBar1");
    for (int k = 0; k < kStripChannels; ++k) {
        QWidget* bar = k < 4 ? inputBar_ : outputBar_;
        auto* b = new QToolButton(bar);
        b->setObjectName(SelectorName(k));
        b->setText(QString::fromLatin1(kSelectorCaptions[k]));
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Inputs show their own colour; outputs start as A until routing tells them their source.
        b->setIcon(SourceIcon(k < 4 ? k : 0));
        b->setFocusPolicy(Qt::NoFocus);
        // The selectors stay disabled until a page enables them.
        b->setEnabled(false);
        if (bar->layout()) {
            bar->layout()->addWidget(b);
        } else {
            // A bar without a layout gets its buttons stacked by hand, 40 pixels apart.
            b->move(2, 2 + (k < 4 ? k : k - 4) * 40);
        }
        selectors_[idx(k)] = b;
        connect(b, &QToolButton::clicked, this, [this, k] { onSelectorClicked(k); });
        // The selection binding goes through the same click path as the mouse.
        if (ControlBinding* sb = screens_.Find(SCREEN_STRIPS, SelectorName(k)))
            BindSelection(*sb, b, [this, k] { onSelectorClicked(k); });
    }
    // The stretch keeps the buttons together at the top of each bar.
    if (auto* l = qobject_cast<QBoxLayout*>(inputBar_->layout())) l->addStretch(1);
    if (auto* l = qobject_cast<QBoxLayout*>(outputBar_->layout())) l->addStretch(1);
    // Like the buttons of a toolbar, all selectors share one size: that of
    // the widest caption ("     A     ", "     1     "), measured in the bold
    // face of the selection mark so that marking a channel never resizes it.
    QSize cell(0, 0);
    for (QToolButton* b : selectors_) {
        const QFont plain = b->font();
        QFont marked = plain;
        marked.setBold(true);
        marked.setUnderline(true);
        b->setFont(marked);
        cell = cell.expandedTo(b->sizeHint());
        b->setFont(plain);
    }
    for (QToolButton* b : selectors_) b->setFixedSize(cell);
    // The first marks come from the model's module selection.
    UpdateSelectionMarks();
}

void ChannelStrips::setLevel(int meter, int value) {
    // Meter indices run 0..8, as in kMeterNames; out-of-range or missing meters are ignored.
    if (meter < 0 || meter >= 9 || !meters_[static_cast<size_t>(meter)]) return;
    meters_[static_cast<size_t>(meter)]->SetProgress(value);
}

void ChannelStrips::setLimiterMark(int output, bool on) {
    if (output < 0 || output >= 6) return;
    QLabel* l = labelim_[static_cast<size_t>(output)];
    if (!l) return;
    QPalette pal = l->palette();
    // Switching the mark off restores this widget's window colour.
    pal.setColor(QPalette::Window, on ? QColor(255, 0, 0) : palette().color(QPalette::Window));
    l->setPalette(pal);
    l->setProperty("limiting", on);
}

void ChannelStrips::EnableSelectors(bool inputs, bool outputs) {
    for (int k = 0; k < kStripChannels; ++k) selectors_[idx(k)]->setEnabled(k < 4 ? inputs : outputs);
}

void ChannelStrips::PressSelectors(unsigned pressed) {
    // Bit k presses channel k: 1u << (4 + 2) = 0x40 presses output 3 alone.
    for (int k = 0; k < kStripChannels; ++k) selectors_[idx(k)]->setChecked(((pressed >> k) & 1u) != 0);
}

namespace {
// Bits 0..3 are the inputs; 0x3F0 holds bits 4..9, the six outputs.
constexpr unsigned kInputBits = 0x00Fu;
constexpr unsigned kOutputBits = 0x3F0u;
}  // namespace

void ChannelStrips::PageShown(int screen) {
    switch (screen) {
    case SCREEN_XOVER:
        // The crossover works on outputs only, so currentOutput is counted from kFirstOutputModix.
        Activate(screens_, screen, kFirstOutputModix + currentOutput);
        EnableSelectors(false, true);
        PressSelectors(1u << (4 + currentOutput));
        break;
    case SCREEN_EQ:
    case SCREEN_DYN1:
    case SCREEN_DYN2:
        // EQ and dynamics accept any channel, so channel c is modix c + 1.
        Activate(screens_, screen, selectedChannel + 1);
        EnableSelectors(true, true);
        PressSelectors(1u << selectedChannel);
        break;
    case SCREEN_LIMITER:
        // The limiter acts on the selected module but shows current output's selector pressed.
        Activate(screens_, screen, model_.SelectedModule);
        EnableSelectors(false, true);
        PressSelectors(1u << (4 + currentOutput));
        break;
    case SCREEN_SHORTDELAY:
        Activate(screens_, screen, model_.SelectedModule);
        EnableSelectors(false, true);
        // Short delays show all outputs pressed together, and inputs cannot be chosen.
        PressSelectors(kOutputBits);
        break;
    case SCREEN_LONGDELAY:
        Activate(screens_, screen, model_.SelectedModule);
        EnableSelectors(true, true);
        // Long delays press either the whole input group or the whole output group.
        PressSelectors(longDelayInputs ? kInputBits : kOutputBits);
        break;
    default:  // Display, Routing, Sum / Setup
        Activate(screens_, screen, model_.SelectedModule);
        EnableSelectors(false, false);
        PressSelectors(0);
        break;
    }
    // Each page's hook runs after activation; a screen outside the table runs none.
    if (screen >= 0 && screen < SCREEN_COUNT && onPageShown[static_cast<size_t>(screen)])
        onPageShown[static_cast<size_t>(screen)]();
}

void ChannelStrips::ReShow(int screen) {
    // An owner-set showPage takes over the page display; otherwise the strips redraw it
    // themselves.
    if (showPage)
        showPage(screen);
    else
        PageShown(screen);
}

void ChannelStrips::onSelectorClicked(int c) {
    if (c < 0 || c >= kStripChannels) return;
    const bool output = c >= 4;
    const int screen = screens_.active;
    switch (screen) {
    case SCREEN_XOVER:
        if (output) {
            // The leaving hook receives the old output before currentOutput changes.
            if (onXOverOutputLeaving) onXOverOutputLeaving(currentOutput);
            currentOutput = c - 4;
            ReShow(screen);
        }
        break;
    case SCREEN_EQ:
    case SCREEN_DYN1:
    case SCREEN_DYN2:
        selectedChannel = c;
        ReShow(screen);
        break;
    case SCREEN_LIMITER:
        if (output) {
            currentOutput = c - 4;
            ReShow(screen);
        }
        break;
    case SCREEN_SHORTDELAY:
        // A click toggled only the one checkable button, so all outputs are pressed again.
        if (output) PressSelectors(kOutputBits);
        break;
    case SCREEN_LONGDELAY:
        longDelayInputs = !output;
        // One click chooses the whole group and presses all its buttons.
        PressSelectors(output ? kOutputBits : kInputBits);
        if (onLongDelayGroup) onLongDelayGroup(longDelayInputs);
        break;
    default:
        // Pages without channel choice: the buttons are disabled there; a
        // click arriving anyway leaves them released.
        PressSelectors(0);
        break;
    }
    // In every case the module becomes the selected one (with its partners
    // marked) through the selection binding of screen 0.
    if (ControlBinding* sb = screens_.Find(SCREEN_STRIPS, SelectorName(c))) sb->SetFromWidget(1);
}

void ChannelStrips::UpdateSelectionMarks() {
    for (int k = 0; k < kStripChannels; ++k) {
        Module* mod = model_.module(k + 1);
        // Mark 1 (selected) is bold and underlined, 3 (linked) is underlined; any other non-zero
        // mark is underlined only.
        const int mark = mod ? mod->selection : 0;
        QToolButton* b = selectors_[idx(k)];
        QFont f = b->font();
        f.setBold(mark == 1);
        f.setUnderline(mark != 0);
        b->setFont(f);
        b->setProperty("selectionMark", mark);
        b->setToolTip(mark == 1 ? QStringLiteral("Selected") : (mark == 3 ? QStringLiteral("Linked to the selected channel") : QString()));
    }
}

void ChannelStrips::FollowSelectedModule(int modix) {
    // followedModix_ is kept even for a non-channel modix, so coming back to the same channel
    // later is still handled.
    if (modix == followedModix_) return;
    followedModix_ = modix;
    if (!IsChannelModix(modix)) return;
    const int c = modix - 1;
    const int screen = screens_.active;
    bool reshow = false;
    if (selectedChannel != c) {
        selectedChannel = c;
        // Only the EQ and dynamics pages show selectedChannel.
        reshow = screen == SCREEN_EQ || screen == SCREEN_DYN1 || screen == SCREEN_DYN2;
    }
    // Only an output modix moves currentOutput: modix 7 gives c 6 and output index 2, output 3.
    if (c >= 4 && currentOutput != c - 4) {
        if (screen == SCREEN_XOVER && onXOverOutputLeaving) onXOverOutputLeaving(currentOutput);
        currentOutput = c - 4;
        reshow = reshow || screen == SCREEN_XOVER || screen == SCREEN_LIMITER;
    }
    if (reshow) ReShow(screen);
}

void ChannelStrips::SetOutputImage(int output, int image) {
    // An output outside 0..5 or an image outside 0..3 is ignored.
    if (output < 0 || output >= 6 || image < 0 || image > 3) return;
    outputImages_[static_cast<size_t>(output)] = image;
    selectors_[idx(4 + output)]->setIcon(SourceIcon(image));
}

}  // namespace qsr
