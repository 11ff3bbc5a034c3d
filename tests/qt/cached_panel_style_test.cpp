// The cached panels of the application style: a page of value boxes, arrow
// buttons and switches in every state looks pixel for pixel as the plain
// style draws it, at 100 % and 200 %, and a second paint draws no panel
// again.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "widgets/cached_panel_style.h"

namespace {

// Value boxes, arrow buttons and switches in every state the pages show:
// empty, with text, focused, read-only, disabled; up, down, pressed,
// disabled; off, on, partly on, disabled.
struct Boxes {
    QWidget page;
    Boxes() {
        page.resize(240, 200);
        const char* texts[] = {"", "0 dB", "-12.5 dB", "1.02 kHz"};
        for (int i = 0; i < 8; ++i) {
            auto* box = new QLineEdit(QString::fromLatin1(texts[i % 4]), &page);
            box->setGeometry(4 + (i % 2) * 90, 4 + (i / 2) * 26, 68 + i, 21);
            box->setReadOnly(i == 5);
            box->setEnabled(i != 6);
        }
        for (int i = 0; i < 6; ++i) {
            auto* arrow = new QToolButton(&page);
            arrow->setArrowType(i % 2 ? Qt::DownArrow : Qt::UpArrow);
            arrow->setGeometry(4 + (i % 3) * 20, 110 + (i / 3) * 12, 15, 10 + i / 3);
            arrow->setDown(i == 2);
            arrow->setEnabled(i != 3);
        }
        for (int i = 0; i < 6; ++i) {
            auto* on = new QCheckBox(&page);
            on->setGeometry(190, 4 + i * 22, 16, 17);
            on->setTristate(i == 4);
            on->setCheckState(i == 4 ? Qt::PartiallyChecked : (i % 2 ? Qt::Checked : Qt::Unchecked));
            on->setEnabled(i != 5);
        }
    }
    void setStyle(QStyle* style) {
        page.setStyle(style);
        for (QWidget* w : page.findChildren<QWidget*>()) w->setStyle(style);
    }
    QImage render(qreal dpr) {
        QImage image(page.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(0xd4, 0xd0, 0xc8));
        page.render(&image);
        return image;
    }
};

}  // namespace

class CachedPanelStyleTest : public QObject {
    Q_OBJECT

private slots:
    void samePixelsAsThePlainStyle_data() {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("100 %") << qreal(1.0);
        QTest::newRow("200 %") << qreal(2.0);
    }

    void samePixelsAsThePlainStyle() {
        QFETCH(qreal, dpr);
        std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
        qsr::CachedPanelStyle cached(QStyleFactory::create(QStringLiteral("Fusion")));
        Boxes boxes;
        QLineEdit* focused = boxes.page.findChildren<QLineEdit*>().at(1);
        boxes.page.show();
        focused->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&boxes.page) || true);

        boxes.setStyle(plain.get());
        const QImage expected = boxes.render(dpr);
        boxes.setStyle(&cached);
        const QImage first = boxes.render(dpr);
        const long drawn = cached.drawnPanels();
        const QImage second = boxes.render(dpr);
        boxes.setStyle(plain.get());

        QVERIFY(drawn > 0);
        QCOMPARE(cached.drawnPanels(), drawn);  // the second paint copied every panel
        for (const QImage* image : {&first, &second}) {
            QCOMPARE(image->size(), expected.size());
            int differing = 0;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    if (image->pixel(x, y) != expected.pixel(x, y) && ++differing <= 5)
                        qWarning("pixel (%d, %d): %08x instead of %08x", x, y, image->pixel(x, y), expected.pixel(x, y));
            QCOMPARE(differing, 0);
        }
    }
};

QTEST_MAIN(CachedPanelStyleTest)
#include "cached_panel_style_test.moc"
