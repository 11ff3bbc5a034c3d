/*
 * Builds the Sum / Setup tab's widgets in two group boxes and binds each one to its control on the
 * utility screen. It then loads their starting values from the setup module of the model. A widget
 * change goes to its binding, and the page's handlers add the side effects. The summer list shows
 * or hides the gain lines. The configuration list asks before it commits and falls back to the
 * model's value when refused. The link controls open the warning windows handed over by
 * AttachLinkForms, and temperature and unit changes emit signals for the delay pages. Changes made
 * inside a ViewUpdatingGuard skip questions, windows and syncToPc, because those handlers test
 * ViewUpdating.
 */
#include "ui/pages/setup_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "model/edit_gateway.h"
#include "model/page_rules.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/dialogs/output_stereo_link_dialog.h"
#include "ui/dialogs/stereo_link_dialog.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "widgets/screen_pixmap.h"

namespace qsr {

namespace {

// A list inside one of the page's group boxes, placed by its layout.
template <size_t N>
QComboBox* MakeBoxList(QWidget* parent, const char* name, const std::array<std::string_view, N>& texts) {
    // Fills the list with the N texts in their given order and selects the first one, so a list
    // always starts on entry 0 until the model's value is loaded.
    auto* l = new QComboBox(parent);
    l->setObjectName(QString::fromLatin1(name));
    // A string_view need not end in a terminator, so its length is passed explicitly rather than
    // relying on a C string.
    for (std::string_view t : texts) l->addItem(QString::fromUtf8(t.data(), static_cast<int>(t.size())));
    l->setCurrentIndex(0);
    return l;
}

QLabel* MakeLabel(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

// The line pictures, the gain spin buttons and the summing point share this row height, so the
// lines meet the rows they join.
constexpr int kLineWidth = 28;
constexpr int kRowHeight = 22;

// The line from input A (row 0), B (row 1) or C (row 2) towards the summing
// point beside row B; sumOutputLine (row -1) is the sum's own line onwards.
QPixmap SumLinePixmap(int row) {
    QPixmap pm = ScreenPixmap(kLineWidth, kRowHeight);
    // A transparent background lets only the drawn line show over the group box.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[3] = {QColor(255, 0, 0), QColor(220, 200, 0), QColor(0, 0, 255)};
    // Any negative row draws in green, as the sum's output line does; rows 0, 1 and 2 take red,
    // yellow and blue in turn.
    p.setPen(QPen(row < 0 ? QColor(0, 128, 0) : colours[row], 3));
    const int mid = kRowHeight / 2;
    switch (row) {
    // With a row height of 22, mid is 11. Row A's line runs from (0, 11) to (26, 22), the bottom
    // right, which is where row B below begins. Row C mirrors this up to y 0, and row B and the
    // output line run straight across at y 11.
    case 0: p.drawLine(0, mid, kLineWidth - 2, kRowHeight); break;  // down to B's row
    case 2: p.drawLine(0, mid, kLineWidth - 2, 0); break;           // up to B's row
    default: p.drawLine(0, mid, kLineWidth, mid); break;
    }
    return pm;
}

}  // namespace

// Lays out the Sum box on the left and the Setup box on the right, with equal stretch. It binds
// each widget found on the utility screen, wires the temperature and gain editors, and fills
// everything from the model. Widgets whose binding is missing are still shown, but they stay
// unbound.
SetupPage::SetupPage(QWidget* parent, Model& model, Screens& screens, Prompter& prompter, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_UTILITY), prompter_(prompter) {
    setObjectName("SetupPage");

    // ---- left: the Sum input ----
    auto* sumBox = new QGroupBox(QStringLiteral("Sum"), this);
    sumBox->setObjectName("SumBox");
    Summer = MakeBoxList(sumBox, "Summer", kSummerTexts);
    auto* sum = new QGridLayout(sumBox);
    sum->setContentsMargins(8, 6, 8, 6);
    sum->setHorizontalSpacing(4);
    sum->setVerticalSpacing(4);
    sum->addWidget(MakeLabel(sumBox, QStringLiteral("Sum")), 0, 0);
    sum->addWidget(Summer, 0, 1, 1, 2);
    // The gain names also look up the gain bindings further down, so they must match the names
    // used on the screen.
    const char* const gainNames[3] = {"SumAGain", "SumBGain", "SumCGain"};
    const char* const spinNames[3] = {"CSpinAgain", "CSpinBgain", "CSpinCgain"};
    const char* const gainLabels[3] = {"Sum Gain A", "Sum Gain B", "Sum Gain C"};
    const char* const imgNames[3] = {"ImgSumRA", "ImgSumRB", "ImgSumRC"};
    for (int i = 0; i < 3; ++i) {
        // Gain rows are grid rows 1 to 3, under the Sum list in row 0, so gain B sits in row 2.
        const int row = 1 + i;
        sum->addWidget(MakeLabel(sumBox, QString::fromLatin1(gainLabels[i])), row, 0);
        auto* edit = new QLineEdit(QStringLiteral("0 dB"), sumBox);
        edit->setObjectName(QString::fromLatin1(gainNames[i]));
        edit->setFixedWidth(62);
        auto* spin = new SpinButtons(sumBox);
        spin->setObjectName(QString::fromLatin1(spinNames[i]));
        spin->setFixedSize(15, kRowHeight);
        auto* cell = new QHBoxLayout;
        cell->setSpacing(0);
        cell->addWidget(edit);
        cell->addWidget(spin);
        sum->addLayout(cell, row, 1);
        auto* img = new QLabel(sumBox);
        img->setObjectName(QString::fromLatin1(imgNames[i]));
        // The loop index picks both the line's shape and its colour: A slants down, B is straight
        // and C slants up.
        img->setPixmap(SumLinePixmap(i));
        img->setFixedSize(kLineWidth, kRowHeight);
        // A hidden line keeps its place, so the summing point never moves.
        QSizePolicy keep = img->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        img->setSizePolicy(keep);
        sum->addWidget(img, row, 2);
        // The three arrays share the loop index, which ShowSumImages and the gain editors rely on.
        SumGains[static_cast<size_t>(i)] = edit;
        SumGainSpins[static_cast<size_t>(i)] = spin;
        ImgSumR[static_cast<size_t>(i)] = img;
    }
    SumPoint = new QPushButton(QStringLiteral("+"), sumBox);
    SumPoint->setObjectName("SumPoint");
    SumPoint->setEnabled(false);
    SumPoint->setFixedSize(kRowHeight, kRowHeight);
    // Grid row 2 is gain B's row, so the slanted A and C lines end at the summing point's height.
    sum->addWidget(SumPoint, 2, 3);
    sumOutputLine = new QLabel(sumBox);
    sumOutputLine->setObjectName("Image4");
    sumOutputLine->setPixmap(SumLinePixmap(-1));
    sumOutputLine->setFixedSize(kLineWidth, kRowHeight);
    sum->addWidget(sumOutputLine, 2, 4);
    sum->addWidget(MakeLabel(sumBox, QStringLiteral("Sum")), 2, 5);
    cbABSource = MakeBoxList(sumBox, "cbABSource", kABSourceTexts);
    sum->addWidget(MakeLabel(sumBox, QStringLiteral("In A + B Source")), 4, 0);
    sum->addWidget(cbABSource, 4, 1, 1, 2);
    // The empty stretch column and row keep the grid packed into the top left corner of the box.
    sum->setColumnStretch(6, 1);
    sum->setRowStretch(5, 1);

    // ---- right: configuration, links, delays, power-on ----
    auto* setupBox = new QGroupBox(QStringLiteral("Setup"), this);
    setupBox->setObjectName("SetupBox");
    auto* grid = new QGridLayout(setupBox);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    OpMode = MakeBoxList(setupBox, "OpMode", kOpModeTexts);
    StereoLink = new QCheckBox(QStringLiteral("Out Stereo Link"), setupBox);
    StereoLink->setObjectName("StereoLink");
    InStereoLink = MakeBoxList(setupBox, "InStereoLink", kInStereoLinkTexts);
    cbTempCorr = new QCheckBox(QStringLiteral("On"), setupBox);
    cbTempCorr->setObjectName("cbTempCorr");
    TempEdit = new QLineEdit(setupBox);
    TempEdit->setObjectName("TempEdit");
    TempEdit->setFixedWidth(52);
    TempSpin = new SpinButtons(setupBox);
    TempSpin->setObjectName("TempSpin");
    TempSpin->setFixedSize(15, kRowHeight);
    CbDelayUnit = MakeBoxList(setupBox, "CbDelayUnit", kDelayUnitTexts);
    MuteOuts = new QCheckBox(QStringLiteral("Mute Outs when Power On"), setupBox);
    MuteOuts->setObjectName("MuteOuts");
    // The row counter advances only after a field's widget is placed, so each label shares its row
    // with its field.
    int row = 0;
    grid->addWidget(MakeLabel(setupBox, QStringLiteral("Out Configuration")), row, 0);
    grid->addWidget(OpMode, row++, 1);
    grid->addWidget(StereoLink, row++, 1);
    grid->addWidget(MakeLabel(setupBox, QStringLiteral("In Stereo Link")), row, 0);
    grid->addWidget(InStereoLink, row++, 1);
    grid->addWidget(MakeLabel(setupBox, QStringLiteral("Delay Correction")), row, 0);
    grid->addWidget(cbTempCorr, row++, 1);
    grid->addWidget(MakeLabel(setupBox, QStringLiteral("Air temperature")), row, 0);
    auto* temp = new QHBoxLayout;
    temp->setSpacing(0);
    temp->addWidget(TempEdit);
    temp->addWidget(TempSpin);
    temp->addStretch(1);
    grid->addLayout(temp, row++, 1);
    grid->addWidget(MakeLabel(setupBox, QStringLiteral("Delay Unit")), row, 0);
    grid->addWidget(CbDelayUnit, row++, 1);
    grid->addWidget(MuteOuts, row++, 0, 1, 2);
    // The stretch row below the last field pushes the fields to the top of the box.
    grid->setRowStretch(row, 1);

    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(6);
    h->addWidget(sumBox, 1);
    h->addWidget(setupBox, 1);

    // ---- bindings of screen 9 ----
    auto find = [this](const char* name) { return screens_.Find(SCREEN_UTILITY, name); };
    if (ControlBinding* b = find("Summer")) BindList(*b, Summer, [this](int i) { onSummerChanged(i); });
    if (ControlBinding* b = find("cbABSource")) BindList(*b, cbABSource);
    // These three bindings are kept because their handlers decide themselves whether and when the
    // value reaches the model through SetFromWidget.
    if ((opModeBinding_ = find("OpMode")))
        BindList(*opModeBinding_, OpMode, [this](int i) { onOperationModeChanged(i); }, {}, false);
    if ((inStereoLinkBinding_ = find("InStereoLink")))
        BindList(*inStereoLinkBinding_, InStereoLink, [this](int i) { onInputStereoLinkChanged(i); }, {}, false);
    if ((stereoLinkBinding_ = find("StereoLink")))
        BindCheckBox(*stereoLinkBinding_, StereoLink, [this](bool on) { onOutputStereoLinkToggled(on); }, false);
    if (ControlBinding* b = find("MuteOuts")) BindCheckBox(*b, MuteOuts, [this](bool on) { onMuteOutputsToggled(on); });
    // Switching the correction on or off changes the delay factors, so the delay pages redraw
    // without any further work here.
    if (ControlBinding* b = find("cbTempCorr")) BindCheckBox(*b, cbTempCorr, [this](bool) { emit delayFactorsChanged(); });
    if (ControlBinding* b = find("CbDelayUnit")) BindList(*b, CbDelayUnit, [this](int i) { onDelayUnitBoxChanged(i); });
    if (ControlBinding* b = find("TempEdit")) {
        TempEditor = new ValueEditor(TempEdit, b, ControlEditorRules(model_, kSetupModix, setupctl::Temp), this);
        TempEditor->attachSpin(TempSpin);
        // The factors are read from the model when delays are drawn: hand the
        // temperature over first, then let the delay pages redraw.
        TempEditor->send = [this, b](int v) {
            b->SetFromWidget(v);
            emit delayFactorsChanged();
        };
        // A refresh from the model, for example after a unit change, also changes what the delays
        // must show.
        TempEditor->afterRefresh = [this](int) { emit delayFactorsChanged(); };
    }
    // A gain editor exists only where its binding was found; a null entry marks a gain with no
    // editor, and the refresh loop below tests for it. The three gains are addressed as SumAGain
    // plus 0, 1 and 2.
    for (int i = 0; i < 3; ++i) {
        ControlBinding* b = find(gainNames[i]);
        if (!b) continue;
        auto* ed = new ValueEditor(SumGains[static_cast<size_t>(i)], b,
                                   ControlEditorRules(model_, kSetupModix, setupctl::SumAGain + i), this);
        ed->attachSpin(SumGainSpins[static_cast<size_t>(i)]);
        SumGainEditors[static_cast<size_t>(i)] = ed;
    }

    // The widgets start from the model's values.
    {
        // Loading the widgets fires their bound handlers, and the guard makes those handlers skip
        // the configuration question, the link windows and syncToPc.
        ViewUpdatingGuard guard;
        SetListFromModel(Summer, SetupValue(setupctl::Summer));
        SetListFromModel(cbABSource, SetupValue(setupctl::ABSource));
        SetListFromModel(OpMode, SetupValue(setupctl::OpMode));
        SetListFromModel(InStereoLink, SetupValue(setupctl::InStereoLink));
        SetListFromModel(CbDelayUnit, SetupValue(setupctl::DelayUnit));
        StereoLink->setChecked(SetupValue(setupctl::StereoLink) != 0);
        cbTempCorr->setChecked(SetupValue(setupctl::TempCorr) != 0);
        MuteOuts->setChecked(SetupValue(setupctl::MuteOuts) != 0);
    }
    // Called directly so that the lines match the list even when loading the list changed nothing
    // and no handler ran.
    ShowSumImages(Summer->currentIndex());
    // Shows the model's temperature as text; its afterRefresh also tells the delay pages to
    // redraw.
    if (TempEditor) TempEditor->refresh(SetupValue(setupctl::Temp));
    for (int i = 0; i < 3; ++i)
        if (SumGainEditors[static_cast<size_t>(i)])
            SumGainEditors[static_cast<size_t>(i)]->refresh(SetupValue(setupctl::SumAGain + i));
}

// Either window may be null, and its hooks are then left unset; until this runs, the link handlers
// open no window.
void SetupPage::AttachLinkForms(StereoLinkDialog* in, OutputStereoLinkDialog* out) {
    stereoLinkDialog = in;
    outputStereoLinkDialog = out;
    if (in) {
        // The input link window reads the entry the user has just picked from the list, not the
        // one the model holds.
        in->pageChoice = [this] { return InStereoLink->currentIndex(); };
        in->onOk = [this](int index) {
            // The model takes the choice; the list shows it without asking again.
            if (inStereoLinkBinding_) inStereoLinkBinding_->SetFromWidget(index);
            SetListFromModel(InStereoLink, index);
        };
        // Cancel and the close box: the list shows what the model holds.
        in->onCancel = [this] { PutListBack(InStereoLink, setupctl::InStereoLink); };
        in->onClosed = [this] { PutListBack(InStereoLink, setupctl::InStereoLink); };
    }
    if (out) {
        out->configuration = [this] { return SetupValue(setupctl::OpMode); };
        // The guard keeps the toggle handler from opening this window again. That handler still
        // runs its rule check and returns, so the link value 1 is written here, after the box is
        // ticked.
        out->onOk = [this] {
            {
                // Ticking the box must not open the warning again.
                ViewUpdatingGuard guard;
                StereoLink->setChecked(true);
            }
            if (stereoLinkBinding_) stereoLinkBinding_->SetFromWidget(1);
        };
        // Cancel unticks the box; its own handler hands 0 to the model.
        out->onCancel = [this] { StereoLink->setChecked(false); };
        // While the window is open the box stays ticked but the model still holds the old value,
        // so closing puts the box back to that value.
        out->onClosed = [this] {
            ViewUpdatingGuard guard;
            StereoLink->setChecked(SetupValue(setupctl::StereoLink) != 0);
        };
    }
}

// Reads control mcix of the setup module from the model.
int SetupPage::SetupValue(int mcix) const { return model_.value(kSetupModix, mcix); }

// Puts the list back to the model's value; the list's handler then sees an unchanged value and
// returns early.
void SetupPage::PutListBack(QComboBox* list, int mcix) { SetListFromModel(list, SetupValue(mcix)); }

void SetupPage::onSummerChanged(int index) { ShowSumImages(index); }

// SumLines gives a bit mask for the summer entry, and bit i shows the line of input i. For
// example, mask 0b101 shows A and C and hides B. Hidden lines keep their space.
void SetupPage::ShowSumImages(int summer) {
    const unsigned lines = SumLines(summer);
    for (int i = 0; i < 3; ++i) ImgSumR[static_cast<size_t>(i)]->setVisible(((lines >> i) & 1u) != 0);
}

void SetupPage::onOperationModeChanged(int n) {
    // A negative index means no entry is selected. Equality with the model covers the reset made
    // by PutListBack, which re-enters here, so the early return stops a loop.
    if (n < 0 || n == SetupValue(setupctl::OpMode)) return;
    if (model_.edits().LockRefuses(EditOrigin::Page)) {
        PutListBack(OpMode, setupctl::OpMode);
        return;
    }
    // Only a change made by the user is questioned; a change from the model goes straight to the
    // binding.
    if (!ViewUpdating) {
        // The question names the list entry chosen, as the list shows it.
        const std::string text = "Reset to " + OpMode->itemText(n).toStdString() +
                                 "?\n\nAll output-settings will be lost!!!";
        if (prompter_.ask(Severity::Question, std::string(), text, {Button::Yes, Button::No}) != Button::Yes) {
            PutListBack(OpMode, setupctl::OpMode);
            return;
        }
    }
    // The edit resets the outputs for the new configuration.
    if (opModeBinding_) opModeBinding_->SetFromWidget(n);
    // Refused by the model: the list shows the configuration in force.
    if (SetupValue(setupctl::OpMode) != n) PutListBack(OpMode, setupctl::OpMode);
}

void SetupPage::onOutputStereoLinkToggled(bool checked) {
    // Unlinking needs neither a check nor a warning, so 0 goes straight to the model.
    if (!checked) {
        if (stereoLinkBinding_) stereoLinkBinding_->SetFromWidget(0);
        return;
    }
    // Asks the edit rules whether 1 may be written to the link control before any window opens.
    if (model_.edits().RuleRefusal(model_.setup().control(setupctl::StereoLink), 1)) {
        // A mono configuration has no stereo pairs: the box unticks itself,
        // which hands 0 over as above.
        StereoLink->setChecked(false);
        return;
    }
    if (ViewUpdating) return;  // the model already has the link
    // The model is written only from the window's OK hook, so the tick stays pending until then.
    if (outputStereoLinkDialog) outputStereoLinkDialog->Open();
}

void SetupPage::onInputStereoLinkChanged(int index) {
    (void)index;
    if (ViewUpdating) return;
    if (stereoLinkDialog) stereoLinkDialog->Open();
}

void SetupPage::onMuteOutputsToggled(bool) {
    // The model edit itself goes through the binding; this only runs the main window's sync, and
    // only when the change came from the user.
    if (!ViewUpdating && syncToPc) syncToPc();
}

void SetupPage::onDelayUnitBoxChanged(int index) {
    // The delay pages take the unit (and redraw when shown), the temperature
    // is shown in the new unit.
    emit delayUnitChanged(index);
    // The same model value is shown again in the new unit, and the editor's afterRefresh also
    // tells the delay pages to redraw.
    if (TempEditor) TempEditor->refresh(SetupValue(setupctl::Temp));
    if (!ViewUpdating && syncToPc) syncToPc();
}

}  // namespace qsr
