// The diagnostic log over a long session: it keeps the newest lines only and cuts a long line, so that
// hours of track changes, or a caller on the desktop sending paths of megabytes, do not grow the
// program's memory.
#include "diagnosticLog.h"
#include "memoryUse.h"

#include <QTest>

class TstLog : public QObject {
    Q_OBJECT

private slots:
    void keepsTheNewestLines() {
        const qsizetype extra = 500;
        for (qsizetype i = 0; i < maxLogLines + extra; ++i)
            addLog(QStringLiteral("line %1").arg(i));
        QCOMPARE(logLines().size(), maxLogLines);
        QCOMPARE(logLines().first(), QStringLiteral("line %1").arg(extra));
        QCOMPARE(logLines().last(), QStringLiteral("line %1").arg(maxLogLines + extra - 1));
    }

    void cutsLongLines_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("cut");
        const QString name = QStringLiteral("> Open: ");
        QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('x')) << true;
        QTest::newRow("just fits") << QString(maxLogLineChars - name.size(), QLatin1Char('x')) << false;
        QTest::newRow("one more") << QString(maxLogLineChars - name.size() + 1, QLatin1Char('x')) << true;
        // A character outside the basic plane is two UTF-16 units; the cut never splits it.
        QTest::newRow("pair across the cut") << QString(maxLogLineChars - name.size() - 1, QLatin1Char('x')) +
                                                    QStringLiteral("\U0001F600").repeated(10)
                                             << true;
    }
    void cutsLongLines() {
        QFETCH(QString, value);
        QFETCH(bool, cut);
        addLogValue(QStringLiteral("> Open"), value);
        const QString line = logLines().last();
        const QString whole = QStringLiteral("> Open: ") + value;
        if (!cut) {
            QCOMPARE(line, whole);
            return;
        }
        const qsizetype note = line.indexOf(QStringLiteral("... ("));
        QVERIFY2(note > 0 && note <= maxLogLineChars, qPrintable(line.right(60)));
        QVERIFY(whole.startsWith(line.left(note)));
        QVERIFY(!line.at(note - 1).isHighSurrogate());
        QCOMPARE(line.mid(note), QStringLiteral("... (%1 more characters)").arg(whole.size() - note));
    }

    // Once the log is full, ten thousand lines more (megabyte values among them) leave memory as it was.
    void memoryStaysFlat() {
        if (!sbtest::residentMemoryIsMeaningful())
            QSKIP("resident memory grows by design under the address sanitizer");
        const QString value = QStringLiteral(
            "/home/user/Music/Some Artist - Some Album (2024)/%1 - A Track With A Long Name.mp3");
        auto write = [&](qsizetype lines) {
            for (qsizetype i = 0; i < lines; ++i) {
                if (i % 1000 == 999)
                    addLogValue(QStringLiteral("> Open"), QString(1 << 20, QLatin1Char('y')));
                else
                    addLogValue(QStringLiteral("playTrack (start)"), value.arg(i));
            }
        };
        write(maxLogLines);
        sbtest::trimHeap();
        const qint64 before = sbtest::residentBytes();
        write(5 * maxLogLines);
        sbtest::trimHeap();
        const qint64 after = sbtest::residentBytes();
        qInfo("resident memory %lld KB -> %lld KB", before / 1024, after / 1024);
        QVERIFY(before > 0);
        QVERIFY2(after - before < 2 * 1024 * 1024,
                 qPrintable(QString::number((after - before) / 1024) + " KB more"));
    }
};

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
