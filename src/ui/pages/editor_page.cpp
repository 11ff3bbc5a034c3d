/*
 * Base of the editor tabs. It holds the model, the screens, the optional strips and its screen
 * number. Showing the tab goes through the strips when there are any, and otherwise the page
 * activates its screen itself. KeepCopy ties a ValueEditor to an int mirror, and the Make helpers
 * build widgets at fixed geometry.
 */
#include "ui/pages/editor_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/editing.h"
#include "ui/strips.h"

namespace qsr {

EditorPage::EditorPage(QWidget* parent, Model& model, Screens& screens, ChannelStrips* strips, int screen)
    : QWidget(parent), model_(model), screens_(screens), strips_(strips), screen_(screen) {
    // Runs once the page is built: the strips call it only when the tab shows.
    if (strips_) strips_->onPageShown[static_cast<size_t>(screen_)] = [this] { showPage(); };
}

void EditorPage::onShown() {
    if (strips_) {
        strips_->PageShown(screen_);
        return;
    }
    // The screen is activated first, so showPage reads the activated values.
    activateScreen();
    showPage();
}

void EditorPage::activateScreen() { Activate(screens_, screen_, model_.SelectedModule); }

void EditorPage::KeepCopy(ValueEditor* box, int& copy, std::function<void(bool byUser)> then, CopyRefresh refresh) {
    // copy is captured by reference and must outlive the editor; the pages pass their own member
    // ints.
    box->send = [box, &copy, then](int v) {
        // A user value goes to the binding if there is one, then to the mirror, and then
        // then(true) runs.
        if (ControlBinding* b = box->binding()) b->SetFromWidget(v);
        copy = v;
        if (then) then(true);
    };
    box->afterRefresh = [&copy, then, refresh](int v) {
        // WhenChanged drops a refresh equal to the mirror, so then(false) runs only on real
        // changes.
        if (refresh == CopyRefresh::WhenChanged && v == copy) return;
        copy = v;
        if (then) then(false);
    };
}

QLabel* EditorPage::MakeCaption(const QString& text, int x, int y, int width) {
    auto* l = new QLabel(text, this);
    l->setGeometry(x, y, width, 14);
    return l;
}

QLineEdit* EditorPage::MakeEdit(const char* name, const QString& text, int x, int y, int width) {
    auto* e = new QLineEdit(text, this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, width, 21);
    return e;
}

SpinButtons* EditorPage::MakeSpin(const char* name, QLineEdit* beside) {
    auto* s = new SpinButtons(this);
    s->setObjectName(QString::fromLatin1(name));
    // Placed right against the box, 15 pixels wide and as high as the box.
    s->setGeometry(beside->x() + beside->width(), beside->y(), 15, beside->height());
    return s;
}

QComboBox* EditorPage::MakeList(const char* name, std::span<const std::string_view> texts, int x, int y, int width) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(name));
    // Each text is read as Latin-1.
    for (std::string_view t : texts) list->addItem(QString::fromLatin1(t.data(), static_cast<int>(t.size())));
    list->setGeometry(x, y, width, 21);
    return list;
}

}  // namespace qsr
