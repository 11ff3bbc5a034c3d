// The editor's remote control (Options > Remote Control…): a WebSocket client
// drives the linked virtual unit through the editor's own edits (the model,
// the pages after the next tick, the unit, one undo step a command), a locked
// unit refuses without a dialog, the settings round-trip through the
// configuration file, an address beyond loopback gets a token, and the server
// that cannot start says so in the status bar. Loopback and port 0 only.

// banks.h before any Qt header (a member is named like Qt's "slots" macro).
#include "model/banks.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWebSocket>
#include <QtTest>

#include "control/control_command.h"
#include "control/control_server.h"
#include "control/qt/control_server_qt.h"
#include "files/ini.h"
#include "link/incoming.h"
#include "model/model.h"
#include "ui/dialogs/error_popup.h"
#include "ui/dialogs/remote_control_dialog.h"
#include "ui/dialogs/store_dialog.h"
#include "ui/edit_history.h"
#include "ui/editor_control_host.h"
#include "ui/main_window.h"
#include "ui/remote_control_settings.h"
#include "ui/strips.h"
#include "widgets/vu_meter.h"
#include "bus_rig.h"

using namespace qsr;

namespace {

constexpr int kOut1 = kFirstOutputModix;
constexpr int kOut1Strip = 4;  // strips: A, B, C, Sum, then outputs 1..6

// Settings for a test server: WebSocket on a free loopback port, no OSC.
control::ServerSettings TestSettings() {
    control::ServerSettings s;
    s.enabled = true;
    s.oscOn = false;
    s.wsHost = "127.0.0.1";
    s.wsPort = 0;
    return s;
}

// Waits (bounded) while the event loop runs, for the server's sockets.
template <class Cond>
bool WaitFor(Cond cond, int maxMs = 5000) {
    for (int t = 0; t < maxMs && !cond(); t += 10) QTest::qWait(10);
    return cond();
}

// A WebSocket client that keeps every message it gets.
struct Client {
    QWebSocket ws;
    QList<QJsonObject> got;
    int nextId = 1;

    Client() {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws, [this](const QString& text) {
            got << QJsonDocument::fromJson(text.toUtf8()).object();
        });
    }
    ~Client() { ws.abort(); }
    bool open(int port) {
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        return WaitFor([this] { return ws.state() == QAbstractSocket::ConnectedState; });
    }
    // Sends a request and waits for the answer with its id.
    QJsonObject request(QJsonObject req) {
        const int id = nextId++;
        req["id"] = id;
        ws.sendTextMessage(QString::fromUtf8(QJsonDocument(req).toJson(QJsonDocument::Compact)));
        QJsonObject answer;
        WaitFor([&] {
            for (const QJsonObject& o : got)
                if (o.value("id").toInt() == id) {
                    answer = o;
                    return true;
                }
            return false;
        });
        return answer;
    }
};

// The editor linked to a virtual unit, serving on loopback.
struct Served : BusRig {
    Client client;
    Served() {
        Link();
        prompter.asked.clear();  // the question on linking: the unit's settings differed
        std::string error;
        control::ServerSettings s = TestSettings();
        started = app->ApplyRemoteControl(s, error);
        startError = error;
        if (started) connected = client.open(app->controlServer->wsPort());
    }
    bool started = false, connected = false;
    std::string startError;
    EditHistory& history() { return *form()->History; }
    // Main ticks: the edits go to the unit, the pages follow the model.
    void ticks(int n = 10) {
        for (int i = 0; i < n; ++i) {
            advance(120);
            QCoreApplication::processEvents();
        }
    }
};

}  // namespace

class RemoteControlTest : public QObject {
    Q_OBJECT
private slots:
    void remoteSetIsOneUndoStepOnScreenAndOnTheUnit();
    void remoteMuteAllIsOneUndoStep();
    void remoteRecallAndStoreAskNothing();
    void editsInTheEditorReachSubscribers();
    void commandDuringAWindowCommandJoinsItsStep();
    void lockedUnitRefusesWithoutADialog();
    void metersAndUnitComeFromTheEditor();
    void statusBarLabelFollowsTheServer();
    void dialogSettingsRoundTripThroughTheConfiguration();
    void addressBeyondLoopbackGetsAStoredToken();
    void serverThatCannotStartSaysSoInTheStatusBar();
};

void RemoteControlTest::remoteSetIsOneUndoStepOnScreenAndOnTheUnit() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    const int before = r.model().value(kOut1, ctl::Gain);
    QCOMPARE(r.unit().model().value(kOut1, ctl::Gain), before);
    const int steps = r.history().stack()->count();

    const QJsonObject answer = r.client.request({{"command", "set"}, {"path", "out/1/gain"}, {"value", -3.5}});
    QCOMPARE(answer.value("result").toString(), QString("ok"));
    QCOMPARE(answer.value("value").toString(), QString("-3.5 dB"));
    const int raw = answer.value("raw").toInt();
    QVERIFY(raw != before);
    QCOMPARE(r.model().value(kOut1, ctl::Gain), raw);

    // The fader and the box follow after the next tick; the unit gets it.
    r.ticks();
    QCOMPARE(r.form()->Strips->Fader(kOut1Strip)->value(), 300 - raw);
    QCOMPARE(r.form()->Strips->GainEdit(kOut1Strip)->text(), GainText(raw));
    QCOMPARE(r.unit().model().value(kOut1, ctl::Gain), raw);

    // One step, taken back by one undo, on screen and on the unit too.
    QCOMPARE(r.history().stack()->count(), steps + 1);
    QVERIFY(r.history().undoAction()->text().startsWith(QStringLiteral("Undo Remote: ")));
    r.history().undoAction()->trigger();
    QCOMPARE(r.model().value(kOut1, ctl::Gain), before);
    r.ticks();
    QCOMPARE(r.form()->Strips->Fader(kOut1Strip)->value(), 300 - before);
    QCOMPARE(r.unit().model().value(kOut1, ctl::Gain), before);
    QVERIFY(r.prompter.asked.empty());
}

void RemoteControlTest::remoteMuteAllIsOneUndoStep() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    for (int o = 0; o < kOutputCount; ++o) QCOMPARE(r.model().value(kOut1 + o, ctl::Mute), 0);
    const int steps = r.history().stack()->count();

    QCOMPARE(r.client.request({{"command", "mute_all"}}).value("result").toString(), QString("ok"));
    r.ticks();
    for (int o = 0; o < kOutputCount; ++o) {
        QCOMPARE(r.model().value(kOut1 + o, ctl::Mute), 1);
        QCOMPARE(r.unit().model().value(kOut1 + o, ctl::Mute), 1);
        QVERIFY(r.form()->Strips->Mute(kOut1Strip + o)->isChecked());
    }
    QCOMPARE(r.history().stack()->count(), steps + 1);
    QCOMPARE(r.history().undoAction()->text(), QStringLiteral("Undo Remote: mute all outputs"));
    r.history().undoAction()->trigger();
    r.ticks();
    for (int o = 0; o < kOutputCount; ++o) {
        QCOMPARE(r.model().value(kOut1 + o, ctl::Mute), 0);
        QCOMPARE(r.unit().model().value(kOut1 + o, ctl::Mute), 0);
    }
}

// A recall goes to the unit as the menu's does and is one step; a store names
// the slot. Neither asks anything. As the Recall menu does, the recall shows
// the EQ page again (its band editor shows the recalled bands); a store or
// a set does not.
void RemoteControlTest::remoteRecallAndStoreAskNothing() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    r.form()->pageTabs->setCurrentIndex(PAGE_EQ);
    int eqShown = 0;
    std::function<void()>& onEqShown = r.form()->Strips->onPageShown[SCREEN_EQ];
    onEqShown = [&eqShown, shown = onEqShown] {
        ++eqShown;
        shown();
    };
    const QJsonObject set = r.client.request({{"command", "set"}, {"path", "out/2/gain"}, {"value", -3.5}});
    QCOMPARE(set.value("result").toString(), QString("ok"));
    QCOMPARE(eqShown, 0);
    const int steps = r.history().stack()->count();
    Snapshot before;
    r.app->banks->CaptureCurrent(before);
    const QJsonObject recalled =
        r.client.request({{"command", "recall"}, {"bank", "internal"}, {"preset", 2}});
    QCOMPARE(recalled.value("result").toString(), QString("ok"));
    QCOMPARE(eqShown, 1);
    QCOMPARE(r.app->banks->current.number, 1);
    QCOMPARE(r.history().stack()->count(), steps + 1);
    QCOMPARE(r.history().undoAction()->text(), QStringLiteral("Undo Recall internal preset 2"));
    Snapshot after;
    r.app->banks->CaptureCurrent(after);
    QVERIFY(after != before);
    // The unit gets the recalled settings.
    r.Settle();
    r.ticks();
    Snapshot unit;
    Banks unitBanks(r.unit().model());
    unitBanks.CaptureCurrent(unit);
    QVERIFY(unit == after);

    const int shownBeforeStore = eqShown;
    const QJsonObject stored =
        r.client.request({{"command", "store"}, {"bank", "card"}, {"preset", 40}, {"name", "ACT TWO"}});
    QCOMPARE(stored.value("error").toString(), QString());
    QCOMPARE(stored.value("result").toString(), QString("ok"));
    QCOMPARE(eqShown, shownBeforeStore);
    QCOMPARE(QString::fromStdString(r.app->banks->PresetName(kBankCard, 39)).trimmed(), QString("ACT TWO"));
    r.Settle();
    QVERIFY(r.prompter.asked.empty());
    QVERIFY(!r.app->errorPopup->isVisible());
    QVERIFY(!r.app->storeDialog->isVisible());
}

// A subscriber hears of the user's own edits and of the unit's levels.
void RemoteControlTest::editsInTheEditorReachSubscribers() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    QCOMPARE(r.client.request({{"command", "subscribe"}, {"meters", true}}).value("result").toString(), QString("ok"));
    QTest::qWait(3 * 50);  // the server's ticks have taken the settings as they are
    r.model().control(kOut1 + 2, ctl::Gain)->SetValue(90, REASON_USER);
    r.ticks();
    auto event = [&](const QString& kind, const QString& path) {
        for (const QJsonObject& o : r.client.got)
            if (o.value("event").toString() == kind && (path.isEmpty() || o.value("path").toString() == path)) return o;
        return QJsonObject();
    };
    QVERIFY(WaitFor([&] { return !event("change", "out/3/gain").isEmpty(); }));
    QCOMPARE(event("change", "out/3/gain").value("raw").toInt(), 90);
    QVERIFY(WaitFor([&] {
        r.ticks(1);
        return !event("meters", QString()).isEmpty();
    }));
}

// A command that arrives while a command of the window is under way (waiting
// in a question) joins its step instead of cutting it in two.
void RemoteControlTest::commandDuringAWindowCommandJoinsItsStep() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    const int gain = r.model().value(kOut1, ctl::Gain);
    const int mute = r.model().value(kOut1 + 1, ctl::Mute);
    const int steps = r.history().stack()->count();
    r.history().run("Paste", [&] {
        r.model().control(kOut1, ctl::Gain)->SetValue(gain + 20, REASON_USER);
        QCOMPARE(r.client.request({{"command", "set"}, {"path", "out/2/mute"}, {"value", 1}}).value("result").toString(),
                 QString("ok"));
        r.model().control(kOut1 + 2, ctl::Gain)->SetValue(gain + 30, REASON_USER);
    });
    r.ticks();
    QCOMPARE(r.model().value(kOut1 + 1, ctl::Mute), 1);
    QCOMPARE(r.history().stack()->count(), steps + 1);
    r.history().undoAction()->trigger();
    QCOMPARE(r.model().value(kOut1, ctl::Gain), gain);
    QCOMPARE(r.model().value(kOut1 + 1, ctl::Mute), mute);
}

void RemoteControlTest::lockedUnitRefusesWithoutADialog() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    r.unit().setLock(emu::LockMode::Global);
    for (int i = 0; i < 100 && r.model().DeviceLock == 0; ++i) r.ticks(1);
    QVERIFY(r.model().DeviceLock != 0);
    const int before = r.model().value(kOut1, ctl::Gain);
    const int steps = r.history().stack()->count();

    const QJsonObject answer = r.client.request({{"command", "set"}, {"path", "out/1/gain"}, {"value", "-6 dB"}});
    QCOMPARE(answer.value("result").toString(), QString("error"));
    QCOMPARE(answer.value("error").toString(), QString(control::kLockedText));
    r.ticks();
    QCOMPARE(r.model().value(kOut1, ctl::Gain), before);
    QCOMPARE(r.history().stack()->count(), steps);
    // Nothing pops up in front of the engineer.
    QVERIFY(r.prompter.asked.empty());
    QVERIFY(!r.app->errorPopup->isVisible());
    QCOMPARE(r.client.request({{"command", "unit"}}).value("unit").toObject().value("lock").toString(),
             QString("global"));
}

void RemoteControlTest::metersAndUnitComeFromTheEditor() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    EditorControlHost& host = *r.app->controlHost;
    const control::UnitState u = host.unit();
    QVERIFY(u.linked);
    QVERIFY(u.answering);
    QCOMPARE(u.name, std::string("UNIT 1"));
    QCOMPARE(u.number, 1);
    QCOMPARE(u.version, 105);
    // The status answers' levels and limiter marks, as the strips got them.
    r.ticks(40);
    const control::MeterState m = host.meters();
    QCOMPARE(m, r.form()->RemoteMeters);
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(m.levels[i], r.form()->Strips->Meter(i)->Progress());
        sum += m.levels[i];
    }
    QVERIFY(sum > 0);  // the virtual unit has signal
    // The delay display mode is the main window's.
    r.form()->onDelayInDistanceTriggered();
    QCOMPARE(host.delayDisplayMode(), r.form()->DelayDisplayMode);
    QVERIFY(host.delayDisplayMode() != 0);
}

void RemoteControlTest::statusBarLabelFollowsTheServer() {
    Served r;
    QVERIFY2(r.started, r.startError.c_str());
    QVERIFY(r.connected);
    QLabel* label = r.form()->remoteStatusLabel;
    QVERIFY(WaitFor([&] { return label->text() == QStringLiteral("Remote: 1 client"); }));
    QVERIFY(label->isVisibleTo(r.form()));
    Client second;
    QVERIFY(second.open(r.app->controlServer->wsPort()));
    QVERIFY(WaitFor([&] { return label->text() == QStringLiteral("Remote: 2 clients"); }));
    // Beside the lock marks, all read whole, in the window's fixed width.
    r.form()->StatusPanels[1]->setText(QString::fromLatin1(kPageLockText));
    r.form()->StatusPanels[2]->setText(QString::fromLatin1(kGlobalLockText));
    QCoreApplication::processEvents();
    for (QLabel* l : {label, r.form()->StatusPanels[1], r.form()->StatusPanels[2]})
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(), qPrintable(l->text()));
    QVERIFY(r.form()->width() <= 700);
    // A click opens the dialog, with the state and the web page's address.
    QTest::mouseClick(label, Qt::LeftButton);
    RemoteControlDialog* d = r.app->remoteControlDialog;
    QVERIFY(d && d->isVisible());
    QVERIFY(d->StateLabel->text().startsWith(QStringLiteral("Listening: ")));
    QVERIFY(d->StateLabel->text().contains(QStringLiteral("WebSocket 127.0.0.1:%1").arg(r.app->controlServer->wsPort())));
    QCOMPARE(d->UrlLabel->text(), QStringLiteral("http://127.0.0.1:%1/").arg(r.app->controlServer->wsPort()));
    QUrl opened;
    d->openUrl = [&](const QUrl& url) { opened = url; };
    d->OpenButton->click();
    QCOMPARE(opened.toString(), d->UrlLabel->text());
    // Turned off in the dialog: the label goes, the clients are let go.
    d->EnableCheck->setChecked(false);
    d->Buttons->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!d->isVisible());
    QVERIFY(!r.app->controlServer->running());
    QVERIFY(!label->isVisibleTo(r.form()));
    QVERIFY(WaitFor([&] { return r.client.ws.state() == QAbstractSocket::UnconnectedState; }));
    d->hide();
}

void RemoteControlTest::dialogSettingsRoundTripThroughTheConfiguration() {
    BusRig r;
    QAction* item = r.form()->findChild<QAction*>("miRemoteControl");
    QVERIFY(item);
    QVERIFY(r.form()->optionsMenu->actions().contains(item));
    item->trigger();
    RemoteControlDialog* d = r.app->remoteControlDialog;
    QVERIFY(d && d->isVisible());
    // The defaults: off, both sides on loopback.
    QVERIFY(!d->EnableCheck->isChecked());
    QCOMPARE(d->OscAddressEdit->text(), QString("127.0.0.1"));
    QCOMPARE(d->OscPortSpin->value(), 9000);
    QCOMPARE(d->WsAddressEdit->text(), QString("127.0.0.1"));
    QCOMPARE(d->WsPortSpin->value(), 9001);
    QVERIFY(d->TokenEdit->text().isEmpty());
    QVERIFY(!d->AllowEdit->isEnabled());  // OSC on loopback: nobody else to allow

    // Changed and kept (the server stays off: nothing listens in this test).
    d->OscCheck->setChecked(false);
    d->OscPortSpin->setValue(9100);
    d->WsAddressEdit->setText("::1");
    d->WsPortSpin->setValue(9101);
    d->TokenEdit->setText("s3cret");
    d->AllowEdit->setText("10.0.0.5 ,10.0.0.6,,");
    d->Buttons->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!d->isVisible());
    QVERIFY(!r.app->controlServer);
    IniFile ini;
    ini.Parse(r.config());
    QVERIFY(ini.SectionExists("RemoteControl"));
    QCOMPARE(ini.ReadString("RemoteControl", "Enabled", "?"), std::string("0"));
    QCOMPARE(ini.ReadString("RemoteControl", "OscOn", "?"), std::string("0"));
    QCOMPARE(ini.ReadString("RemoteControl", "OscAddress", "?"), std::string("127.0.0.1"));
    QCOMPARE(ini.ReadString("RemoteControl", "OscPort", "?"), std::string("9100"));
    QCOMPARE(ini.ReadString("RemoteControl", "WsOn", "?"), std::string("1"));
    QCOMPARE(ini.ReadString("RemoteControl", "WsAddress", "?"), std::string("::1"));
    QCOMPARE(ini.ReadString("RemoteControl", "WsPort", "?"), std::string("9101"));
    QCOMPARE(ini.ReadString("RemoteControl", "Token", "?"), std::string("s3cret"));
    QCOMPARE(ini.ReadString("RemoteControl", "OscAllow", "?"), std::string("10.0.0.5, 10.0.0.6"));
    // And back.
    const control::ServerSettings back = ReadRemoteControlSettings(ini);
    QCOMPARE(back.oscPort, 9100);
    QCOMPARE(back.oscAllow, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));

    // Cancel discards what was changed; the dialog opens with what is kept.
    item->trigger();
    QCOMPARE(d->WsPortSpin->value(), 9101);
    d->WsPortSpin->setValue(9200);
    d->Buttons->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!d->isVisible());
    QCOMPARE(ReadRemoteControlSettingsFile(r.dir.filePath("qsr-remote.ini").toStdString()).wsPort, 9101);
    item->trigger();
    QCOMPARE(d->WsPortSpin->value(), 9101);
    d->hide();

    // Unreadable values read as the defaults.
    IniFile bad;
    bad.Parse("[RemoteControl]\nOscPort=99999\nWsPort=x\nOscAddress=\n");
    const control::ServerSettings defaults = ReadRemoteControlSettings(bad);
    QCOMPARE(defaults.oscPort, 9000);
    QCOMPARE(defaults.wsPort, 9001);
    QCOMPARE(defaults.oscHost, std::string("127.0.0.1"));
    QVERIFY(!defaults.enabled);
}

void RemoteControlTest::addressBeyondLoopbackGetsAStoredToken() {
    BusRig r;
    r.form()->remoteControlItem->trigger();
    RemoteControlDialog* d = r.app->remoteControlDialog;
    QVERIFY(d);
    QVERIFY(d->TokenNote->text() == QStringLiteral("Listening beyond this computer needs a token; clients must give it."));
    // Only the address is typed (the server is turned off again before OK:
    // no network in tests).
    d->EnableCheck->setChecked(true);
    QVERIFY(!d->AllowEdit->isEnabled());
    d->OscAddressEdit->setText("192.168.1.50");
    const QString token = d->TokenEdit->text();
    QCOMPARE(token.size(), 24);
    QVERIFY(d->AllowEdit->isEnabled());
    d->OscAddressEdit->setText("0.0.0.0");
    QCOMPARE(d->TokenEdit->text(), token);  // made once, not at every key
    d->GenerateButton->click();
    const QString other = d->TokenEdit->text();
    QCOMPARE(other.size(), 24);
    QVERIFY(other != token);
    d->EnableCheck->setChecked(false);
    d->Buttons->button(QDialogButtonBox::Ok)->click();
    // Kept, so that clients keep working across starts.
    const control::ServerSettings kept = ReadRemoteControlSettingsFile(r.dir.filePath("qsr-remote.ini").toStdString());
    QCOMPARE(QString::fromStdString(kept.token), other);
    QCOMPARE(QString::fromStdString(r.app->remoteSettings.token), other);

    d->hide();
}

void RemoteControlTest::serverThatCannotStartSaysSoInTheStatusBar() {
    // A port already taken on loopback, and a configuration that asks for it.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    const std::string config = dir.filePath("qsr-remote.ini").toStdString();
    control::ServerSettings s = TestSettings();
    s.wsPort = taken.serverPort();
    QVERIFY(SaveRemoteControlSettingsFile(config, s));

    SimTimerPort timers;
    ActingPrompter prompter;
    ScriptedFileDialogs files;
    MemoryTransport line;
    CommLog log{std::string()};
    RemoteServices services;
    services.prompter = &prompter;
    services.fileDialogs = &files;
    services.timers = &timers;
    services.transport = &line;
    services.log = &log;
    services.configPath = config;
    RemoteApp app(RemoteOptions{}, services);
    QLabel* label = app.mainWindow->remoteStatusLabel;
    QVERIFY(label->isVisibleTo(app.mainWindow));
    QVERIFY(label->text().startsWith(QStringLiteral("Remote: error")));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(!app.remoteError.empty());
    QVERIFY(prompter.asked.empty());  // no dialog at start
    QVERIFY(!app.remoteControlDialog);
    QVERIFY(!app.controlServer->running());
    // The dialog shows the reason on its state line.
    app.OpenRemoteControlDialog();
    QCOMPARE(app.remoteControlDialog->StateLabel->text(), QString::fromStdString(app.remoteError));
    app.remoteControlDialog->hide();
}

QTEST_MAIN(RemoteControlTest)
#include "remote_control_test.moc"
