/*
 * Lays out the Display tab with fixed geometry: the response graph frame at the top left and,
 * right of it, a column of preset labels and four input-name boxes sized from the font.
 * RefreshPresetInfo copies bank, number, name, lock, edited state, operating mode and input names
 * from Banks and the model into the widgets. showPage runs RefreshPresetInfo after a graph
 * refresh. On commit, each box's NameEditor calls onChannelNameEdited, which writes a changed name
 * to Banks and asks the main window to sync.
 */
#include "ui/display_page.h"

#include "model/banks.h"
#include "model/scales.h"
#include "ui/editing.h"
#include "ui/strips.h"
#include "widgets/padlock.h"
#include "widgets/response_graph.h"

namespace qsr {

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    // The object name is set only when one is given.
    if (name) l->setObjectName(name);
    return l;
}

}  // namespace

DisplayPage::DisplayPage(QWidget* parent, Model& model, Screens& screens, Banks& banks, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_DISPLAY), banks_(banks) {
    setObjectName("DisplayPage");

    Chart = new ChartDisplay;
    Chart->setObjectName("ChartDisplay");
    Chart->setModel(&model_);
    ChartFrame = new ResponseGraphFrame(Chart, this);
    ChartFrame->setObjectName("ChartDisplayFrame");
    const QSize frame = ChartFrame->sizeHint();
    // The frame keeps its size hint at (2, 2); the column's x is derived from that width.
    ChartFrame->setGeometry(2, 2, frame.width(), frame.height());

    // Preset information and names in a column right of the graph.
    const int x = 2 + frame.width() + 8;
    const int w = 118;
    // One text line plus two pixels, for example a 14-pixel font height gives 16.
    const int lh = fontMetrics().height() + 2;
    int y = 4;
    MakeLabel(this, QStringLiteral("Current Preset :"))->setGeometry(x, y, w, lh);
    y += lh;
    bankLabel = MakeLabel(this, QStringLiteral("Internal"), "stBank");
    bankLabel->setGeometry(x, y, 56, lh);
    presetNumberLabel = MakeLabel(this, QStringLiteral("nr"), "stNr");
    presetNumberLabel->setGeometry(x + 58, y, 30, lh);
    PLockimg = new QLabel(this);
    PLockimg->setObjectName("PLockimg");
    PLockimg->setPixmap(PadlockIcon().pixmap(16, 16));
    PLockimg->setGeometry(x + 92, y, 16, 16);
    // Hidden until RefreshPresetInfo finds the current preset locked.
    PLockimg->hide();
    y += lh;
    presetNameLabel = MakeLabel(this, QString(), "stPresetName");
    QFont bold = font();
    bold.setBold(true);
    presetNameLabel->setFont(bold);
    presetNameLabel->setGeometry(x, y, w, lh);
    y += lh;
    Ledited = MakeLabel(this, QStringLiteral("Edited !"), "Ledited");
    QPalette red = Ledited->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Ledited->setPalette(red);
    Ledited->setGeometry(x, y, w, lh);
    Ledited->hide();
    y += lh + 4;
    MakeLabel(this, QStringLiteral("Configuration :"))->setGeometry(x, y, w, lh);
    y += lh;
    stCurConfig = MakeLabel(this, QString(), "stCurConfig");
    stCurConfig->setFont(bold);
    stCurConfig->setGeometry(x, y, w, lh);
    y += lh + 6;

    const char* const captions[4] = {"A :", "B :", "C :", "Sum :"};
    const char* const names[4] = {"EditAname", "EditBname", "EditCname", "EditSname"};
    const char* const initial[4] = {"INPUT A", "INPUT B", "INPUT C", "SUM"};
    // Name boxes are four pixels taller than a label line, and each row advances by eh + 2.
    const int eh = lh + 4;
    for (int t = 0; t < 4; ++t) {
        MakeLabel(this, QString::fromLatin1(captions[t]))->setGeometry(x, y, 34, eh);
        auto* e = new QLineEdit(QString::fromLatin1(initial[t]), this);
        e->setObjectName(names[t]);
        e->setProperty("tag", t);
        e->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
        e->setGeometry(x + 36, y, w - 36, eh);
        NameEdits[static_cast<size_t>(t)] = e;
        auto* ed = new NameEditor(e, 8, this);
        // t is captured by value, so each box commits to its own input.
        ed->onCommit = [this, t](const QString&) { onChannelNameEdited(t); };
        NameEditors[static_cast<size_t>(t)] = ed;
        y += eh + 2;
    }

    // Wide enough for the column; tall enough for whichever is taller, the graph or the column.
    setMinimumSize(x + w + 2, std::max(frame.height() + 4, y));
}

void DisplayPage::showPage() {
    Chart->refresh();
    RefreshPresetInfo();
}

void DisplayPage::RefreshPresetInfo() {
    const CurrentPreset& cur = banks_.current;
    bankLabel->setText(cur.bank == kBankCard ? QStringLiteral("Card") : QStringLiteral("Internal"));
    // Stored 0-based, shown 1-based.
    presetNumberLabel->setText(QString::number(cur.number + 1));
    presetNameLabel->setText(QString::fromLatin1(NameFieldText(cur.name).c_str()));
    PLockimg->setVisible(cur.locked);
    SetEditedShown(banks_.IsEdited());
    const int mode = model_.value(kSetupModix, setupctl::OpMode);
    // A mode outside kOpModeTexts leaves the configuration text empty.
    stCurConfig->setText(mode >= 0 && mode < static_cast<int>(kOpModeTexts.size())
                             ? QString::fromLatin1(kOpModeTexts[static_cast<size_t>(mode)].data(),
                                                   static_cast<int>(kOpModeTexts[static_cast<size_t>(mode)].size()))
                             : QString());
    // Overwrites anything typed but not yet committed in the name boxes.
    for (int t = 0; t < 4; ++t)
        NameEdits[static_cast<size_t>(t)]->setText(QString::fromLatin1(banks_.InputName(t).c_str()));
}

void DisplayPage::SetEditedShown(bool shown) { Ledited->setVisible(shown); }

void DisplayPage::onChannelNameEdited(int t) {
    // Only inputs 0..3 have boxes; other values do nothing.
    if (t < 0 || t >= 4) return;
    QLineEdit* e = NameEdits[static_cast<size_t>(t)];
    const QString name = NameEditor::Canonical(e->text(), 8);
    // The box is rewritten only when canonicalising changed the text.
    if (e->text() != name) e->setText(name);
    const std::string typed = name.toStdString();
    // Names are kept blank-padded to 8 characters: "SUB" and "SUB     " are
    // the same name, so leaving an untouched box changes nothing.
    const QString stored = QString::fromLatin1(banks_.InputName(t).substr(0, 8).c_str());
    if (name.leftJustified(8, QLatin1Char(' ')) == stored.leftJustified(8, QLatin1Char(' '))) return;
    banks_.SetInputName(t, typed);  // marks the settings edited
    // Optional; without it the name is only kept in Banks.
    if (syncToPc) syncToPc();
    SetEditedShown(true);
}

}  // namespace qsr
