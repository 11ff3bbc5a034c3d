/*
 * Builds the Routing tab: four coloured input lines with EQ, Dyn EQ and Delay jump buttons, the
 * connector picture, and per output four stacked coloured lines, its jump buttons and a source
 * list bound to the routing control. RedrawDiagram reads each list's index, shows only the line of
 * that colour, passes the source to the strips and draws that output's connector segment. A jump
 * button sets the strips' selection, for EQ pages also through the strip selector binding, and
 * then calls jumpTo.
 */
#include "ui/pages/routing_page.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "model/page_rules.h"
#include "model/scales.h"
#include "ui/bindings.h"
#include "ui/strips.h"
#include "widgets/screen_pixmap.h"

namespace qsr {

namespace {

// Source colours: A red, B yellow, C blue, Sum green.
const QColor kColours[4] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 128, 0)};
// These arrays share kColours' indexing, so source index 0..3 picks colour, line name and input
// suffix alike.
const char* const kColourNames[4] = {"Red", "Yellow", "Blue", "Green"};
const char* const kInputSuffix[4] = {"A", "B", "C", "Sum"};

// Layout of the diagram on the page.
constexpr int kLeft = 4;              // input lines start
constexpr int kTop = 12;              // top of the connector picture
constexpr int kInputWidth = 126;      // input lines up to the picture
constexpr int kOutLineWidth = 320;
constexpr int kOutLineHeight = 10;
constexpr int kButtonHeight = 18;

QFrame* MakeLine(QWidget* parent, const QString& name, const QColor& colour, QRect at) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    f->setGeometry(at);
    return f;
}

}  // namespace

RoutingPage::RoutingPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips)
    : EditorPage(parent, model, screens, strips, SCREEN_ROUTING) {
    setObjectName("RoutingPage");
    const int pictureX = kLeft + kInputWidth;
    const int linesX = pictureX + kConnectorWidth;

    // Input lines with their jump buttons (EQ, Dyn EQ, Delay).
    for (int i = 0; i < 4; ++i) {
        // The input line's height is taken from the start point of output 0's connector segment
        // for source i.
        const int y = kTop + ConnectorLine(0, i).y0;
        InputLines[static_cast<size_t>(i)] =
            MakeLine(this, QStringLiteral("Lijn") + kInputSuffix[i], kColours[i], QRect(kLeft, y - 2, kInputWidth, 4));
        // This centres the 18-pixel buttons on the line.
        const int by = y - kButtonHeight / 2;
        // The input's name stands above its buttons, clear of them.
        auto* name = new QLabel(QString::fromLatin1(kInputSuffix[i]), this);
        name->setObjectName(QStringLiteral("RoutingName") + kInputSuffix[i]);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        const QFontMetrics fm(bold);
        const int nameHeight = fm.height();
        // The name sits just above the buttons, clamped to y 0 for a row near the top.
        name->setGeometry(kLeft + 2, std::max(0, by - nameHeight - 1),
                          fm.horizontalAdvance(name->text()) + 4, nameHeight);
        InEq[static_cast<size_t>(i)] =
            MakeJump(QStringLiteral("REq") + kInputSuffix[i], QStringLiteral("EQ"), i, QPoint(kLeft + 2, by), 30);
        InDynEq[static_cast<size_t>(i)] =
            MakeJump(i == 3 ? QStringLiteral("Button3") : QStringLiteral("RDEq") + kInputSuffix[i],
                     QStringLiteral("Dyn EQ"), i, QPoint(kLeft + 36, by), 44);
        // Every input Delay button has tag 0 and every output one tag 1, matching the group chosen
        // in onDelayJumpClicked.
        InDelay[static_cast<size_t>(i)] = MakeJump(QStringLiteral("RDelay") + kInputSuffix[i], QStringLiteral("Delay"),
                                                   0, QPoint(kLeft + 84, by), 36);
        connect(InEq[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { onEqJumpClicked(i); });
        connect(InDynEq[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { onDynEqJumpClicked(i); });
        connect(InDelay[static_cast<size_t>(i)], &QPushButton::clicked, this, [this] { onDelayJumpClicked(0); });
    }

    // The connector picture.
    ImgRout = new QLabel(this);
    ImgRout->setObjectName("ImgRout");
    ImgRout->setGeometry(pictureX, kTop, kConnectorWidth, kConnectorHeight);

    // Output lines, one per colour, with the jump buttons and the source list.
    for (int o = 0; o < 6; ++o) {
        const int top = kTop + OutputLineTop(o);
        // The four lines of an output share one rectangle; RedrawDiagram leaves exactly one
        // visible.
        for (int s = 0; s < 4; ++s)
            OutLines[static_cast<size_t>(o)][static_cast<size_t>(s)] =
                MakeLine(this, QString::fromLatin1(kColourNames[s]) + QString::number(o + 1), kColours[s],
                         QRect(linesX, top, kOutLineWidth, kOutLineHeight));
        const int by = top + kOutLineHeight / 2 - kButtonHeight / 2;
        auto* number = new QLabel(QString::number(o + 1), this);
        QFont bold = number->font();
        bold.setBold(true);
        number->setFont(bold);
        number->setAlignment(Qt::AlignCenter);
        number->setAutoFillBackground(true);
        number->setGeometry(linesX + 4, by, 14, kButtonHeight);
        const QString n = QString::number(o + 1);
        int x = linesX + 22;
        // next returns the current x and advances by the width plus 4: EQ sits at linesX+22, Dyn
        // EQ at linesX+56.
        auto next = [&x](int w) {
            const int at = x;
            x += w + 4;
            return at;
        };
        // Output channels follow the four inputs: output 0 is channel 4 and output 5 is channel 9.
        OutEq[static_cast<size_t>(o)] = MakeJump(QStringLiteral("REq") + n, QStringLiteral("EQ"), 4 + o, QPoint(next(30), by), 30);
        OutDynEq[static_cast<size_t>(o)] =
            MakeJump(QStringLiteral("RDEq") + n, QStringLiteral("Dyn EQ"), 4 + o, QPoint(next(44), by), 44);
        OutDelay[static_cast<size_t>(o)] =
            MakeJump(QStringLiteral("RDelay") + n, QStringLiteral("Delay"), 1, QPoint(next(36), by), 36);
        OutXOver[static_cast<size_t>(o)] =
            MakeJump(QStringLiteral("RXOver") + n, QStringLiteral("X-Over"), o, QPoint(next(44), by), 44);
        OutLimiter[static_cast<size_t>(o)] =
            MakeJump(QStringLiteral("RDlim") + n, QStringLiteral("Limiter"), o, QPoint(next(46), by), 46);
        connect(OutEq[static_cast<size_t>(o)], &QPushButton::clicked, this, [this, o] { onEqJumpClicked(4 + o); });
        connect(OutDynEq[static_cast<size_t>(o)], &QPushButton::clicked, this, [this, o] { onDynEqJumpClicked(4 + o); });
        connect(OutDelay[static_cast<size_t>(o)], &QPushButton::clicked, this, [this] { onDelayJumpClicked(1); });
        connect(OutXOver[static_cast<size_t>(o)], &QPushButton::clicked, this, [this, o] { onXOverJumpClicked(o); });
        connect(OutLimiter[static_cast<size_t>(o)], &QPushButton::clicked, this, [this, o] { onLimiterJumpClicked(o); });

        auto* list = new QComboBox(this);
        list->setObjectName(QStringLiteral("Routing") + n);
        for (std::string_view t : kSourceTexts) list->addItem(QString::fromLatin1(t.data(), static_cast<int>(t.size())));
        // The list takes what remains of the line's width after the buttons.
        const int listW = linesX + kOutLineWidth - x;
        list->setGeometry(x, top + kOutLineHeight / 2 - 11, listW, 22);
        RoutingLists[static_cast<size_t>(o)] = list;
        {
            ViewUpdatingGuard guard;
            // A model source outside 0..3 is shown as the nearest end of the list.
            list->setCurrentIndex(std::clamp(model_.value(kFirstOutputModix + o, ctl::Source), 0, 3));
        }
        if (ControlBinding* b = screens_.Find(SCREEN_ROUTING, "Routing" + std::to_string(o + 1))) {
            // The first callback redraws the diagram; the second reads the model's source, passes
            // it to the strips, and emits sourceChanged only when its flag reports a change.
            BindList(
                *b, list, [this](int) { RedrawDiagram(); },
                [this, o](bool changed) {
                    const int source = model_.value(kFirstOutputModix + o, ctl::Source);
                    if (strips_) strips_->SourceRefreshed(o, source, changed);
                    if (changed) emit sourceChanged(o, source);
                });
        }
        // activated comes only from a user's choice, so setCurrentIndex from code does not emit
        // here.
        connect(list, &QComboBox::activated, this, [this, o](int) {
            // The user's choice (the binding has it already): colours follow.
            emit sourceChanged(o, RoutingLists[static_cast<size_t>(o)]->currentIndex());
        });
    }

    setMinimumSize(linesX + kOutLineWidth + 4, kTop + kConnectorHeight + 16);
    RedrawDiagram();
}

QPushButton* RoutingPage::MakeJump(const QString& name, const QString& caption, int tag, QPoint at, int width) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    b->setFocusPolicy(Qt::NoFocus);
    QFont small = b->font();
    small.setPixelSize(10);
    b->setFont(small);
    b->setGeometry(at.x(), at.y(), width, kButtonHeight);
    return b;
}

void RoutingPage::onRoutingChanged(int output, int index) {
    if (output < 0 || output >= 6) return;
    QComboBox* list = RoutingLists[static_cast<size_t>(output)];
    // A different index goes through the list's own change handling; the same index raises no
    // change, so the value is pushed into the binding and the diagram redrawn directly.
    if (list->currentIndex() != index) {
        list->setCurrentIndex(index);  // its change handler hands it over and redraws
    } else {
        if (ControlBinding* b = BindingOf(list)) b->SetFromWidget(index);
        RedrawDiagram();
    }
}

void RoutingPage::RedrawDiagram() {
    QPixmap pm = ScreenPixmap(kConnectorWidth, kConnectorHeight);
    pm.fill(palette().color(QPalette::Window));
    QPainter p(&pm);
    for (int o = 0; o < 6; ++o) {
        int source = RoutingLists[static_cast<size_t>(o)]->currentIndex();
        // An index out of range, such as -1 for an empty list, is drawn as source 0.
        if (source < 0 || source > 3) source = 0;
        for (int s = 0; s < 4; ++s) OutLines[static_cast<size_t>(o)][static_cast<size_t>(s)]->setVisible(s == source);
        if (strips_) strips_->SetOutputImage(o, source);
        p.setPen(QPen(kColours[source], 2));
        const Segment line = ConnectorLine(o, source);
        p.drawLine(line.x0, line.y0, line.x1, line.y1);
    }
    p.end();
    ImgRout->setPixmap(pm);
}

// Setting the selector binding to 1 acts like a click on the channel's selector; nothing happens
// when no selector of that name exists.
void RoutingPage::SelectChannel(int channel) {
    // The module becomes the selected one, as a click on its selector would
    // make it (its stereo partners marked).
    if (ControlBinding* sb = screens_.Find(SCREEN_STRIPS, SelectorName(channel))) sb->SetFromWidget(1);
}

void RoutingPage::Jump(int screen) {
    if (jumpTo) jumpTo(screen);
}

void RoutingPage::onDelayJumpClicked(int tag) {
    // Tag 0 chooses the inputs group and any other tag the outputs group, before the tab is shown.
    if (strips_) strips_->longDelayInputs = tag == 0;
    Jump(SCREEN_LONGDELAY);
}

void RoutingPage::onEqJumpClicked(int tag) {
    // The range check covers strip channels 0..kStripChannels-1, inputs and outputs alike.
    if (tag < 0 || tag >= kStripChannels) return;
    if (strips_) strips_->selectedChannel = tag;
    SelectChannel(tag);
    Jump(SCREEN_EQ);
}

void RoutingPage::onDynEqJumpClicked(int tag) {
    if (tag < 0 || tag >= kStripChannels) return;
    if (strips_) strips_->selectedChannel = tag;
    SelectChannel(tag);
    Jump(SCREEN_DYN1);
}

void RoutingPage::onXOverJumpClicked(int tag) {
    if (tag < 0 || tag >= 6) return;
    // currentOutput is the selection that the X-Over and Limiter pages share.
    if (strips_) strips_->currentOutput = tag;
    Jump(SCREEN_XOVER);
}

void RoutingPage::onLimiterJumpClicked(int tag) {
    if (tag < 0 || tag >= 6) return;
    if (strips_) strips_->currentOutput = tag;
    Jump(SCREEN_LIMITER);
}

}  // namespace qsr
