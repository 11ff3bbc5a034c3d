#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/screenshot.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("QSR4800 Remote");
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot("screenshot", "Render the windows to PNG files in DIR and exit.", "DIR");
    parser.addOption(shot);
    parser.process(app);
    qsr::TForm1 form;
    std::vector<QWidget*> dialogs = {new qsr::TProgressForm(&form), new qsr::TAboutBox(&form),
                                     new qsr::TFormFiler(&form), new qsr::TErrorPopup(&form),
                                     new qsr::TStoreForm(&form), new qsr::TStLinkForm(&form),
                                     new qsr::TOutStLinkForm(&form)};
    if (parser.isSet(shot)) {
        QString err;
        qsr::TakeScreenshots(form, dialogs, parser.value(shot), &err);
        return err.isEmpty() ? 0 : 1;
    }
    form.show();
    return app.exec();
}
