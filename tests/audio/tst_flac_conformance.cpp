// The public FLAC decoder test bench, a corpus nobody here made: every file of its subset decodes through
// the decoder seam to the same frames and samples as the ffmpeg tool gives, and every file of its faulty
// set ends, neither crashing nor hanging. The corpus lives beside the repository (SONABIN_SHARED_DIR);
// without it this test fails rather than pass having checked nothing.
#include "AudioDecoder.h"
#include "AudioEngine.h"
#include "fsPath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <cstring>
#include <vector>

namespace {

const QString kCorpus = QStringLiteral(SONABIN_SHARED_DIR "/corpus/flac-testbench");

struct Decoded {
    bool opened = false;
    int channels = 0;
    std::vector<qint16> pcm;
};

// Everything the decoder gives, bounded: a decoder that never ends fails here rather than hang.
Decoded decodeAll(const QString& path) {
    Decoded out;
    const int fd = openRegularFile(path);
    if (fd < 0)
        return out;
    int error = AudioError::Ok;
    auto d = openAudioDecoder(fd, error);
    if (!d)
        return out;
    out.opened = true;
    out.channels = d->channels();
    std::vector<unsigned char> buf(size_t(d->frameBytes()) * 4096);
    for (int guard = 0; guard < 1000000; ++guard) {
        size_t got = 0;
        const bool more = d->read(buf.data(), buf.size(), got);
        const auto* s = reinterpret_cast<const qint16*>(buf.data());
        out.pcm.insert(out.pcm.end(), s, s + got / 2);
        if (!more)
            break;
    }
    return out;
}

QStringList flacFiles(const QString& folder) {
    return QDir(kCorpus + QLatin1Char('/') + folder)
        .entryList({QStringLiteral("*.flac")}, QDir::Files, QDir::Name);
}

} // namespace

class TestFlacConformance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(!flacFiles(QStringLiteral("subset")).isEmpty() &&
                     !flacFiles(QStringLiteral("faulty")).isEmpty(),
                 qPrintable(
                     QStringLiteral("the FLAC test bench is not at %1: put shared/ beside the repository or "
                                    "configure with -DSONABIN_SHARED_DIR=<folder>")
                         .arg(kCorpus)));
    }

    void subsetMatchesFfmpeg_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : flacFiles(QStringLiteral("subset")))
            QTest::newRow(qPrintable(name)) << name;
    }
    void subsetMatchesFfmpeg() {
        QFETCH(QString, name);
        const QString path = kCorpus + QStringLiteral("/subset/") + name;
        const Decoded ours = decodeAll(path);
        QVERIFY(ours.opened);
        // The ffmpeg tool mixes more channels down with the same library defaults the decoder uses.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac",
                                                QString::number(ours.channels), "-"});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QByteArray reference = ffmpeg.readAllStandardOutput();
        const qint64 frameBytes = 2 * ours.channels;
        QCOMPARE(qint64(ours.pcm.size()) * 2 / frameBytes, qint64(reference.size()) / frameBytes);
        const auto* ref = reinterpret_cast<const qint16*>(reference.constData());
        const auto mismatch = std::mismatch(ours.pcm.begin(), ours.pcm.end(), ref);
        QVERIFY2(mismatch.first == ours.pcm.end(),
                 qPrintable(
                     QStringLiteral("first difference at sample %1").arg(mismatch.first - ours.pcm.begin())));
    }

    void faultyFilesEnd_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : flacFiles(QStringLiteral("faulty")))
            QTest::newRow(qPrintable(name)) << name;
    }
    void faultyFilesEnd() {
        QFETCH(QString, name);
        QElapsedTimer timer;
        timer.start();
        const Decoded ours = decodeAll(kCorpus + QStringLiteral("/faulty/") + name);
        // Opened or refused, either is fine; what was decoded came in whole frames and in reasonable time.
        QVERIFY(ours.pcm.size() % size_t(std::max(ours.channels, 1)) == 0);
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestFlacConformance)
#include "tst_flac_conformance.moc"
