// The release of Enter commits a box only when Enter was pressed in that box.
// Closing a message box with Enter delivers the key release to the box below
// it; taking that as a new Enter re-opened the same error box again and again.

#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "ui/editing.h"

using namespace qsr;

namespace {

// An editor whose text must be a whole number; every refused text opens a
// real modal message box, closed by pressing Enter in it.
struct Fixture {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    ValueEditor* editor = nullptr;
    QList<int> sent;
    int boxes = 0;

    Fixture() {
        EditorRules rules;
        rules.format = [](int v) { return QString::number(v); };
        rules.parse = [](const QString& text, QString* error) -> std::optional<int> {
            bool ok = false;
            const int v = text.toInt(&ok);
            if (!ok && error) *error = QStringLiteral("'%1' is not a valid integer value").arg(text);
            return ok ? std::optional<int>(v) : std::nullopt;
        };
        rules.max = 100;
        editor = new ValueEditor(edit, nullptr, rules, &window);
        editor->send = [this](int v) { sent << v; };
        SetEditErrorDisplay([this](const QString& message) {
            ++boxes;
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok, &window);
            QTimer::singleShot(0, &box, [&box] { QTest::keyPress(&box, Qt::Key_Return); });
            box.exec();
        });
        window.show();
        window.activateWindow();
        edit->setFocus();
    }
    ~Fixture() { SetEditErrorDisplay({}); }
};

}  // namespace

class EnterReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void valueEditorIgnoresAReleaseWithoutItsPress();
    void nameEditorIgnoresAReleaseWithoutItsPress();
};

void EnterReleaseTest::valueEditorIgnoresAReleaseWithoutItsPress() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.edit->setText(QStringLiteral("loud"));
    // Enter in the box: the refused text opens the box once; the box is
    // closed by an Enter press, whose release then reaches the edit box.
    QTest::keyPress(f.edit, Qt::Key_Return);
    QTest::keyRelease(f.edit, Qt::Key_Return);
    QCOMPARE(f.boxes, 1);
    QTest::keyRelease(f.edit, Qt::Key_Return);
    QCOMPARE(f.boxes, 1);
    QVERIFY(f.sent.isEmpty());

    // A whole Enter in the box still commits, every time it is given.
    f.edit->setText(QStringLiteral("42"));
    QTest::keyClick(f.edit, Qt::Key_Return);
    QCOMPARE(f.sent, QList<int>{42});
    f.edit->setText(QStringLiteral("43"));
    QTest::keyClick(f.edit, Qt::Key_Enter);
    QCOMPARE(f.sent, (QList<int>{42, 43}));
    // A lone release after that commits nothing more.
    f.edit->setText(QStringLiteral("44"));
    QTest::keyRelease(f.edit, Qt::Key_Return);
    QCOMPARE(f.sent, (QList<int>{42, 43}));
}

void EnterReleaseTest::nameEditorIgnoresAReleaseWithoutItsPress() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    NameEditor editor(edit, 8);
    QStringList commits;
    editor.onCommit = [&](const QString& name) { commits << name; };
    window.show();
    edit->setFocus();
    edit->setText(QStringLiteral("left"));
    QTest::keyRelease(edit, Qt::Key_Return);
    QVERIFY(commits.isEmpty());
    QCOMPARE(edit->text(), QString("left"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(commits, QStringList{"LEFT"});
}

QTEST_MAIN(EnterReleaseTest)
#include "enter_release_test.moc"
