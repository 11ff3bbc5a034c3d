/*
 * Builds a network port name from a host, a TCP port and a protocol choice, and shows it live as
 * the fields change. Each edit to the three fields calls refresh, which asks portName for the
 * name, shows it in NameLabel and enables OK only when the name is non-empty. The constructor
 * calls refresh once so the first state matches the default fields. portName assembles a
 * NetPortName and keeps its text only if ParseNetPortName accepts that text back.
 */
#include "ui/dialogs/network_port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "link/net_port.h"

namespace qsr {

NetworkPortDialog::NetworkPortDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("NetworkPortDialog");
    setWindowTitle(QStringLiteral("Add network port"));
    HostEdit = new QLineEdit(this);
    HostEdit->setObjectName("HostEdit");
    HostEdit->setPlaceholderText(QStringLiteral("192.168.1.50 or rack-left.local"));
    HostEdit->setToolTip(QStringLiteral("Name or address of the serial server"));
    PortSpin = new QSpinBox(this);
    PortSpin->setObjectName("PortSpin");
    // The spin box holds only valid TCP port numbers, so portName never sees 0 or a value above
    // 65535.
    PortSpin->setRange(1, 65535);
    PortSpin->setValue(2000);
    PortSpin->setToolTip(QStringLiteral("TCP port the server gives the unit's serial line"));
    KindBox = new QComboBox(this);
    KindBox->setObjectName("KindBox");
    KindBox->addItem(QStringLiteral("Raw TCP (line set on the server)"));
    KindBox->addItem(QStringLiteral("RFC 2217 (the editor sets 38400 8N1)"));
    // RFC 2217 is the default; portName maps index 0 to Raw and any other index to Rfc2217.
    KindBox->setCurrentIndex(1);
    NameLabel = new QLabel(this);
    NameLabel->setObjectName("NameLabel");
    NameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Host:"), HostEdit);
    form->addRow(QStringLiteral("Port number:"), PortSpin);
    form->addRow(QStringLiteral("Protocol:"), KindBox);
    form->addRow(QStringLiteral("Port name:"), NameLabel);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(Buttons);

    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(HostEdit, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(PortSpin, &QSpinBox::valueChanged, this, [this] { refresh(); });
    connect(KindBox, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    refresh();
}

std::string NetworkPortDialog::portName() const {
    NetPortName name;
    name.kind = KindBox->currentIndex() == 0 ? NetPortName::Kind::Raw : NetPortName::Kind::Rfc2217;
    // Surrounding spaces are trimmed, so a host typed as only spaces becomes an empty string.
    name.host = HostEdit->text().trimmed().toStdString();
    name.port = PortSpin->value();
    // Only what reads back as a port name is offered.
    return ParseNetPortName(name.text()) ? name.text() : std::string();
}

void NetworkPortDialog::refresh() {
    const std::string name = portName();
    NameLabel->setText(name.empty() ? QStringLiteral("(give the host)") : QString::fromStdString(name));
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!name.empty());
}

}  // namespace qsr
