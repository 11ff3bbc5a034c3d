#include <QCoreApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("qsr-tool");
    QCoreApplication::setApplicationVersion("1.16");
    QCommandLineParser parser;
    parser.setApplicationDescription("Command-line companion of the QSR4800 editor.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);
    parser.showHelp(0);
}
