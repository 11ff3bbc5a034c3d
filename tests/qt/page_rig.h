#pragma once
// Pages on a bare model, without the main window: the model and its screens,
// the preset banks, the status request's selectors, the window the pages
// live in, the channel strips they select with, and the messages of refused
// typed values. Plus what the tests do as a user: type into a box, move the
// mouse on a graph handle.
//
// A test's fixture derives from PageRig and adds its pages to `window`.
// The banks and selectors are declared before the window, so they outlive
// the pages, which may still write to them while the window closes.

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include "link/incoming.h"
#include "model/banks.h"
#include "model/model.h"
#include "model/screens.h"
#include "ui/editing.h"
#include "ui/strips.h"

namespace qsr {

struct PageRig {
    Model model;
    Screens screens{model};
    Banks banks{model};
    PageSelectors selectors;
    QStringList errors;  // refused typed values, in the order refused
    QWidget window;
    ChannelStrips* strips = nullptr;

    PageRig() {
        BuildScreens(screens);
        strips = new ChannelStrips(&window, model, screens);
        SetEditErrorDisplay([this](const QString& m) { errors << m; });
    }
    ~PageRig() { SetEditErrorDisplay({}); }
    PageRig(const PageRig&) = delete;
    PageRig& operator=(const PageRig&) = delete;

    // The model's follow-up work, as the main timer does it.
    void settle() { model.ProcessChanges(); }
};

// Focus coming to or leaving a widget, as a click or the Tab key brings it.
inline void SendFocus(QWidget* w, bool in, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, reason);
    QApplication::sendEvent(w, &e);
}

// Types a text into a box as a user does: into the box, the text, out again.
inline void TypeInto(QLineEdit* e, const QString& text, Qt::FocusReason reason = Qt::TabFocusReason) {
    SendFocus(e, true, reason);
    e->setText(text);
    SendFocus(e, false, reason);
}

// A mouse event on a graph handle at a point of its graph, given in the
// graph's coordinates (`graphOrigin`: where the graph starts on the page).
inline void SendHandleMouse(QWidget* handle, QPoint graphOrigin, QEvent::Type type, QPoint graphPoint,
                            Qt::MouseButton button = Qt::LeftButton) {
    const QPoint local = graphOrigin + graphPoint - handle->pos();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), handle->mapToGlobal(QPointF(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(handle, &e);
}

}  // namespace qsr
