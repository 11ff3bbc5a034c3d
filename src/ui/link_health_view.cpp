#include "ui/link_health_view.h"

#include <QLabel>
#include <QMainWindow>

#include "widgets/vu_meter.h"

namespace qsr {

void LinkHealthView::showLinkHealth(const std::string& caption, bool answering) {
    if (!caption.empty()) window_.setWindowTitle(QString::fromUtf8(caption.c_str()));
    // Frozen levels would look alive: without answers every meter shows
    // nothing, greyed, until the unit reports again.
    for (VuMeter* meter : window_.findChildren<VuMeter*>()) {
        if (!answering) meter->SetProgress(meter->MinValue());
        meter->setEnabled(answering);
    }
    if (!answering && onSilent) onSilent();
}

void LinkHealthView::showLinkMessage(const std::string& text) {
    if (showMessage) showMessage(QString::fromUtf8(text.c_str()));
    else panel_.setText(QString::fromUtf8(text.c_str()));
}

}  // namespace qsr
