// Tags of a track for the desktop's player applets: an ID3v2 tag in front, an ID3v1 tag at the end as the
// fallback field by field, and nothing for files that hold no tag or are no track at all. And the
// ReplayGain track tags that loudness matching goes by until a track is measured.
#include "AudioDecoder.h"
#include "sbtest.h"

#include <QDir>
#include <QTest>
#include <cmath>
#include <sys/stat.h>

namespace {

// Packs n into four bytes of 7 bits each, most significant first, with the top bit of every byte
// clear. For example, 200 = 1·128 + 72 gives 00 00 01 48. Only the low 28 bits of n survive.
QByteArray syncsafe(quint32 n) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, n >>= 7)
        b[i] = char(n & 0x7F);
    return b;
}

// An ID3v2.4 tag with UTF-8 text frames; empty values are left out.
QByteArray id3v2(const QString& title, const QString& artist, const QString& album) {
    // Frames go in the order title, artist, album. A value that is empty adds no frame, so a tag
    // with all three empty is the bare 10-byte header with size 0.
    QByteArray frames;
    const std::pair<const char*, QString> fields[] = {{"TIT2", title}, {"TPE1", artist}, {"TALB", album}};
    for (const auto& [id, value] : fields) {
        if (value.isEmpty())
            continue;
        // The encoding byte belongs to the frame data, so the frame size counts it. For example,
        // "Ночь" is 8 UTF-8 bytes, giving a size of 9.
        const QByteArray data = '\x03' + value.toUtf8(); // encoding 3: UTF-8
        // Each frame is its 4-character id, then a syncsafe size, then two zero flag bytes, then
        // the data.
        frames += QByteArray(id) + syncsafe(quint32(data.size())) + QByteArray(2, '\0') + data;
    }
    // The header is "ID3", version 4.0, zero flags, then the size of the frames alone, not
    // counting these 10 header bytes.
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(quint32(frames.size())) + frames;
}

// Builds a 128-byte trailer: "TAG" (3) + title, artist and album (30 each) + year (4) + comment
// (30) + one genre byte. The bytes are stored exactly as passed, so a Latin-1 byte stays a single
// byte.
QByteArray id3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& album) {
    // Pads each field with NUL up to n bytes. Because truncate is true, a longer value is cut to n
    // bytes, so the trailer is always exactly 128 bytes.
    auto field = [](QByteArray v, int n) { return v.leftJustified(n, '\0', true); };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field("2026", 4) +
           field("", 30) + QByteArray(1, '\xff');
}

} // namespace

class TestTrackTags : public QObject {
    Q_OBJECT
    QByteArray audio;
    // One temporary folder is shared by every test. Each row writes its own file there, named
    // after the row.
    QString dir;

private slots:
    // Runs once before all tests. The one-second mono tone at 32 kbit/s is the audio body for
    // every readsTheTags row and for the MP3 ReplayGain row.
    void initTestCase() {
        sbtest::ToneSpec tone;
        tone.seconds = 1;
        tone.channels = 1;
        tone.bitrate = 32;
        audio = sbtest::toneMp3(tone);
        QVERIFY(!audio.isEmpty());
        dir = sbtest::makeTempDir(QStringLiteral("tags"));
    }

    void readsTheTags_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        // Mixes Cyrillic, Latin and a middle dot, so the title cannot be read correctly as
        // Latin-1.
        const QString summer = QStringLiteral("Лето · Été");
        QTest::newRow("ID3v2, any script") << id3v2(summer, "Ночь", "Alb") << QByteArray() << summer
                                           << QStringLiteral("Ночь") << QStringLiteral("Alb");
        QTest::newRow("ID3v1 only") << QByteArray() << id3v1("Old Title", "Old Artist", "Old Album")
                                    << QStringLiteral("Old Title") << QStringLiteral("Old Artist")
                                    << QStringLiteral("Old Album");
        // The lone 0xE9 byte in the ID3v1 title must come back as é. The empty artist and album
        // must come back empty.
        QTest::newRow("ID3v1 in Latin-1")
            << QByteArray() << id3v1("Caf\xe9", "", "") << QStringLiteral("Café") << QString() << QString();
        // The ID3v2 tag holds only a title, because its empty artist and album frames are left
        // out. The artist therefore comes from ID3v1, while the album is empty in both tags.
        QTest::newRow("ID3v2 wins, ID3v1 fills its gaps")
            << id3v2("New", "", "") << id3v1("Old", "Artist v1", "") << QStringLiteral("New")
            << QStringLiteral("Artist v1") << QString();
        QTest::newRow("no tag") << QByteArray() << QByteArray() << QString() << QString() << QString();
    }
    void readsTheTags() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        // The row tag becomes the file name, so rows never share a file.
        const QString path = dir + '/' + QString::fromLatin1(QTest::currentDataTag()) + ".mp3";
        // Every row uses the same MP3 data, with the row's bytes in front of it and behind it.
        QVERIFY(sbtest::writeFile(path, head + audio + tail));
        const AudioTags tags = readAudioTags(path);
        QTEST(tags.title, "title");
        QTEST(tags.artist, "artist");
        QTEST(tags.album, "album");
    }

    // Nothing to read: empty tags, never a hang on a pipe or an error.
    void notATrackGivesNoTags_data() {
        QTest::addColumn<QString>("path");
        // Nothing ever creates this path.
        QTest::newRow("missing") << dir + "/missing.mp3";
        // A folder, not a file.
        QTest::newRow("folder") << dir;
        // The test body writes this file before reading, for every row.
        QTest::newRow("garbage") << dir + "/garbage.mp3";
        // The test body creates this named pipe. No one ever writes to it.
        QTest::newRow("fifo") << dir + "/fifo.mp3";
    }
    void notATrackGivesNoTags() {
        QFETCH(QString, path);
        // Rewritten on every row: 5000 'x' bytes with no tag header and no audio frames.
        sbtest::writeFile(dir + "/garbage.mp3", QByteArray(5000, 'x'));
        QDir().mkpath(dir);
        ::mkfifo(QFile::encodeName(dir + "/fifo.mp3").constData(), 0600);
        // Opening a FIFO for reading blocks until a writer appears, so the fifo row finishes only
        // if readAudioTags does not block on that open.
        const AudioTags tags = readAudioTags(path);
        QVERIFY(tags.title.isEmpty() && tags.artist.isEmpty() && tags.album.isEmpty());
    }

    // The ReplayGain texts as each container holds them, read by the decoder that plays the file.
    void readsReplayGainTags_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The ReplayGain frame goes in front of the same MP3 body used above.
        QTest::newRow("MP3, ID3v2 TXXX") << "rg.mp3" << sbtest::replayGainId3("-7.25 dB", "0.912") + audio;
        // The keys are written once in upper case and once in lower case, so reading must not
        // depend on the case of a Vorbis comment name.
        QTest::newRow("FLAC, Vorbis comment")
            << "rg.flac"
            << sbtest::toneFfmpeg("flac", 4410, 440, 44100, 2,
                                  {"-metadata", "REPLAYGAIN_TRACK_GAIN=-7.25 dB", "-metadata",
                                   "replaygain_track_peak=0.912"});
    }
    void readsReplayGainTags() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // Empty bytes mean the helper produced no file.
        QVERIFY(!bytes.isEmpty());
        QVERIFY(sbtest::writeFile(dir + "/" + name, bytes));
        const AudioTags tags = readAudioTags(dir + "/" + name);
        // Both values come back as the raw tag text, unit included.
        QCOMPARE(tags.replayGain, QStringLiteral("-7.25 dB"));
        QCOMPARE(tags.replayPeak, QStringLiteral("0.912"));
    }

    void replayGainFromTheTexts_data() {
        QTest::addColumn<QString>("gain");
        QTest::addColumn<QString>("peak");
        QTest::addColumn<double>("target");
        // The tag gain is moved by target + 18 dB, i.e. the gain is read as relative to -18. For
        // example, -6 dB at a target of -23 gives -6 + (-23 + 18) = -11 dB.
        QTest::addColumn<double>("linear"); // -1: no usable tag
        QTest::newRow("as written") << "-6.00 dB"
                                    << "" << -18.0 << std::pow(10.0, -6.0 / 20);
        // A leading plus sign and no space before "dB" are accepted.
        QTest::newRow("plus sign, no blank") << "+3.5dB"
                                             << "" << -18.0 << std::pow(10.0, 3.5 / 20);
        QTest::newRow("another target") << "-6.00 dB"
                                        << "" << -23.0 << std::pow(10.0, -11.0 / 20);
        // +8 dB alone is a factor of about 2.512, and 0.8 × 2.512 is above 1, so the factor is
        // capped at 1 / 0.8 = 1.25.
        QTest::newRow("peak guards clipping") << "+8.00 dB"
                                              << "0.8" << -18.0 << 1.25;
        // A peak that cannot be parsed is ignored, and the full gain applies.
        QTest::newRow("peak that does not read") << "+8.00 dB"
                                                 << "high" << -18.0 << std::pow(10.0, 8.0 / 20);
        // Without a gain text there is no value, even when a peak is given.
        QTest::newRow("no tag") << ""
                                << "0.5" << -18.0 << -1.0;
        QTest::newRow("words") << "loud"
                               << "" << -18.0 << -1.0;
        // A comma works as the decimal separator, so "-6,5" is read as -6.5.
        QTest::newRow("decimal comma") << "-6,5 dB"
                                       << "" << -18.0 << std::pow(10.0, -6.5 / 20);
        // Two separators make the text unreadable, not a partly read number.
        QTest::newRow("two numbers") << "-6.5,1 dB"
                                     << "" << -18.0 << -1.0;
        // The text nan is refused, not passed on as a factor.
        QTest::newRow("not a number") << "nan dB"
                                      << "" << -18.0 << -1.0;
        // 10^(-1e300 / 20) is no usable factor, and it is refused.
        QTest::newRow("beyond any track") << "-1e300 dB"
                                          << "" << -18.0 << -1.0;
    }
    void replayGainFromTheTexts() {
        QFETCH(QString, gain);
        QFETCH(QString, peak);
        QFETCH(double, target);
        QFETCH(double, linear);
        AudioTags tags;
        tags.replayGain = gain;
        tags.replayPeak = peak;
        const std::optional<double> got = trackReplayGain(tags, target);
        // A negative expectation marks the rows that must give no value at all.
        if (linear < 0) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            // Compared with a tolerance because the expected value comes from std::pow. On failure
            // the message shows the value that was got.
            QVERIFY2(std::abs(*got - linear) < 1e-9, qPrintable(QString::number(*got)));
        }
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestTrackTags)
#include "tst_tracktags.moc"
