// Audition in the main window: F9 turns it on and off for the track playing too, its sign beside the time
// is readable and names the parts and the key in each shipped language, Enter lets the track play on, the
// setting is kept, garbled stored values are brought within bounds, and the options dialog stores them.
#include "contrast.h"
#include "dorOptions.h"
#include "engineDouble.h"
#include "formMainAccess.h"
#include "form_options.h"
#include "main.h"
#include "sbtest.h"
#include "windowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

QString common(const QString& key) {
    return optionsBase->ReadString(QStringLiteral("common"), key, QStringLiteral("<missing>"));
}

} // namespace

class TestAuditionSign : public QObject {
    Q_OBJECT

private slots:
    void keyTurnsItOnAndOff_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("tip");
        QTest::newRow("English") << "English.lng"
                                 << "Audition"
                                 << "3 parts of 8 seconds";
        QTest::newRow("German") << "German.lng"
                                << "Anspielen"
                                << "3 Teile zu je 8 Sekunden";
        QTest::newRow("Russian") << "Russian.lng" << QString::fromUtf8("Фрагменты")
                                 << QString::fromUtf8("число: 3, по 8 с");
    }
    void keyTurnsItOnAndOff() {
        QFETCH(QString, language);
        QFETCH(QString, sign);
        QFETCH(QString, tip);
        const sbtest::StartFolders folders = sbtest::writeIni(language);
        QVERIFY(sbtest::writeFile(folders.music + "long.mp3", "the fake engine does not read it"));
        sbtest::EngineDouble engine;
        engine.defaultLength = 120 * sbtest::EngineDouble::kBytesPerSecond;
        TFormMain w(&engine);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto parts = sbt::parts(w);
        QVERIFY(!parts.signAudition->isVisible());
        const quint32 h = engine.lastHandle;
        QVERIFY(h != 0);
        QVERIFY(engine.stretches[h].empty());

        // On: the track playing goes on with its parts, the sign shows with its tooltip, the setting is kept.
        QTest::keyClick(&w, Qt::Key_F9);
        QVERIFY(w.session().options().audition);
        QCOMPARE(engine.stretches[h].size(), size_t(3));
        QVERIFY(parts.actAudition->isChecked());
        QVERIFY(parts.signAudition->isVisible());
        QCOMPARE(parts.signAudition->text(), sign);
        QVERIFY2(parts.signAudition->toolTip().contains(tip) && parts.signAudition->toolTip().contains("F9"),
                 qPrintable(parts.signAudition->toolTip()));
        QCOMPARE(common("audition"), QStringLiteral("1"));
        // Readable in the dark style, and the time keeps its place.
        const QImage image = parts.signAudition->grab().toImage();
        const double ratio = sbtest::paintedContrast(image, image.rect().adjusted(4, 3, -4, -3));
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));

        // Enter: the track plays on normally.
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(engine.stretches[h].empty());
        QVERIFY(w.session().auditionParts().empty());
        QVERIFY(w.session().options().audition); // still on for the tracks to come

        QTest::keyClick(&w, Qt::Key_F9);
        QVERIFY(!w.session().options().audition);
        QVERIFY(!parts.signAudition->isVisible());
        QVERIFY(!parts.actAudition->isChecked());
        QCOMPARE(common("audition"), QStringLiteral("0"));
        QTest::keyClick(&w, Qt::Key_F9);
        QVERIFY(parts.signAudition->isVisible());
        parts.signAudition->click(); // the sign turns it off too
        QVERIFY(!w.session().options().audition);
    }

    // What the settings file holds, within bounds: from one to nine stretches, of two to sixty seconds each.
    void storedValuesBounded_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << QByteArray() << false << 3 << 8;
        QTest::newRow("set") << QByteArray("audition=1\r\naudition_parts=5\r\naudition_seconds=12\r\n")
                             << true << 5 << 12;
        QTest::newRow("words") << QByteArray(
                                      "audition=yes\r\naudition_parts=three\r\naudition_seconds=8s\r\n")
                               << false << 3 << 8;
        QTest::newRow("too small") << QByteArray("audition_parts=0\r\naudition_seconds=-4\r\n") << false << 1
                                   << 2;
        // Beyond any int it is no number, and reads as the default.
        QTest::newRow("no int") << QByteArray("audition_parts=99999999999\r\n") << false << 3 << 8;
        QTest::newRow("too big") << QByteArray("audition_parts=1000\r\naudition_seconds=100000\r\n") << false
                                 << 9 << 60;
    }
    void storedValuesBounded() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, on);
        QFETCH(int, parts);
        QFETCH(int, seconds);
        sbtest::writeIni(QString(), stored);
        sbtest::EngineDouble engine;
        TFormMain w(&engine);
        QCOMPARE(w.session().options().audition, on);
        QCOMPARE(w.session().options().auditionParts, parts);
        QCOMPARE(w.session().options().auditionSeconds, seconds);
        QCOMPARE(sbt::parts(w).actAudition->isChecked(), on);
        TFormOptions d;
        d.form_ReadOptions();
        QCOMPARE(d.cbAudition->isChecked(), on);
        QCOMPARE(d.seAuditionParts->value(), parts);
        QCOMPARE(d.seAuditionSeconds->value(), seconds);
    }

    // OK in the options stores the three settings and the window runs with them; reopened, the dialog
    // shows them, readably.
    void optionsRoundTrip() {
        sbtest::writeIni(QString());
        sbtest::EngineDouble engine;
        TFormMain w(&engine);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(sbtest::whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                                 [&](TFormOptions* d) {
                                                     QVERIFY(!d->cbAudition->isChecked());
                                                     d->cbAudition->setChecked(true);
                                                     d->seAuditionParts->setValue(4);
                                                     d->seAuditionSeconds->setValue(15);
                                                     d->accept();
                                                 }));
        const QByteArray ini = sbtest::readFile(sbtest::iniPath());
        QVERIFY(ini.contains("audition=1\r\n"));
        QVERIFY(ini.contains("audition_parts=4\r\n"));
        QVERIFY(ini.contains("audition_seconds=15\r\n"));
        QVERIFY(w.session().options().audition);
        QCOMPARE(w.session().options().auditionParts, 4);
        QCOMPARE(w.session().options().auditionSeconds, 15);
        QVERIFY(sbt::parts(w).signAudition->isVisible());
        QVERIFY(sbt::parts(w).signAudition->toolTip().contains("4 parts of 15 seconds"));
        QVERIFY(sbtest::whileModal<TFormOptions>(
            [&] { sbt::parts(w).actOptions->trigger(); },
            [&](TFormOptions* d) {
                QVERIFY(d->cbAudition->isChecked());
                QCOMPARE(d->seAuditionParts->value(), 4);
                QCOMPARE(d->seAuditionSeconds->value(), 15);
                // The counts are readable in the dark style.
                const QImage image = d->seAuditionParts->grab().toImage();
                const double ratio = sbtest::paintedContrast(image, image.rect().adjusted(4, 4, -20, -4));
                QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
            }));
    }
};

QTEST_MAIN(TestAuditionSign)
#include "tst_auditionsign.moc"
