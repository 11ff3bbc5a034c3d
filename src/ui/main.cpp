#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QSR4800 Remote");
    QMainWindow w;
    w.setWindowTitle("QSR4800 Remote");
    w.show();
    return app.exec();
}
