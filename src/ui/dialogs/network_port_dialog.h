#pragma once
// "Add network port": a unit behind a network serial server. The user gives
// the server's host, its TCP port and how it serves the line (raw TCP, or
// Telnet with RFC 2217 so that the editor sets the line itself); the result
// is a port name "socket://HOST:PORT" or "rfc2217://HOST:PORT" that the
// connection window lists beside the serial ports.

#include <QDialog>
#include <string>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace qsr {

class NetworkPortDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkPortDialog(QWidget* parent = nullptr);

    // The port name for the fields as they are; "" while they make none.
    std::string portName() const;

    QLineEdit* HostEdit = nullptr;
    QSpinBox* PortSpin = nullptr;
    QComboBox* KindBox = nullptr;  // 0 raw TCP, 1 RFC 2217
    QLabel* NameLabel = nullptr;   // the name the fields make
    QDialogButtonBox* Buttons = nullptr;

private:
    void refresh();
};

}  // namespace qsr
