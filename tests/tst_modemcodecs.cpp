// The byte-level pieces of the modem driver: DLE shielding, reply lines, sample formats, the
// choice of format from what a chipset offers, and the command-line parser of the simulator.
#include "audio/g711.h"
#include "audio/samplecodec.h"
#include "lines/modem/dlecodec.h"
#include "lines/modem/modemprofile.h"
#include "lines/modem/responsesplitter.h"
#include "modemsim/v250parser.h"

#include <QTest>

// Registers SampleFormat so it can be a QTest column and a QFETCH type.
Q_DECLARE_METATYPE(SampleFormat)

class TestModemCodecs : public QObject
{
    Q_OBJECT

private slots:
    void dleStreamRoundTrip();
    void replyLines_data();
    void replyLines();
    void muLaw();
    void sampleFormats_data();
    void sampleFormats();
    void formatChoice_data();
    void formatChoice();
    void commandLines_data();
    void commandLines();
};

void TestModemCodecs::dleStreamRoundTrip()
{
    // Voice bytes full of DLEs, with an event and the end mark behind them.
    QByteArray voice;
    for (int i = 0; i < 300; ++i)
        voice.append(char(i % 3 == 0 ? Dle::DLE : i));
    // Two DLE pairs follow the shielded voice, and the decoder must report them as codes: '5',
    // then ETX.
    const QByteArray wire = Dle::shield(voice) + Dle::pair('5') + Dle::pair(Dle::ETX);
    DleDecoder decoder;
    QByteArray data;
    QByteArray codes;
    for (char c : wire) {
        // Bytes go in one at a time, and any result that is neither Data nor Code is skipped.
        const auto r = decoder.feed(c);
        if (r.kind == DleDecoder::Data)
            data.append(r.byte);
        else if (r.kind == DleDecoder::Code)
            codes.append(r.byte);
    }
    QCOMPARE(data, voice);
    QCOMPARE(codes, QByteArray("5") + Dle::ETX);
    // No DLE is left waiting once the closing pair has been consumed.
    QVERIFY(!decoder.pendingDle());
}

void TestModemCodecs::replyLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // Empty lines from CR LF framing are dropped, and the echoed ATI3 still counts as a line. A
    // line with no terminator yet is held back.
    QTest::newRow("V1 framing") << QByteArray("\r\nOK\r\n") << QStringList {"OK"};
    QTest::newRow("echo then info then final")
        << QByteArray("ATI3\r\r\nCX93001\r\n\r\nOK\r\n") << QStringList {"ATI3", "CX93001", "OK"};
    QTest::newRow("bare LF and blank lines") << QByteArray("\n\nRING\n\n\nVCON\n") << QStringList {"RING", "VCON"};
    QTest::newRow("line not yet ended") << QByteArray("\r\nNO CARR") << QStringList {};
}

void TestModemCodecs::replyLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    ResponseSplitter splitter;
    QStringList got;
    for (char c : bytes) {
        if (const auto line = splitter.feed(c))
            got.append(*line);
    }
    QCOMPARE(got, lines);
}

void TestModemCodecs::muLaw()
{
    // Zero encodes to 0xff, and full scale to 0x80 and 0x00. Those codes decode to ±32124, not
    // full scale, which is why sample round trips only need to land within a step.
    QCOMPARE(G711::encodeMuLaw(0), quint8(0xff));
    QCOMPARE(G711::encodeMuLaw(32767), quint8(0x80));
    QCOMPARE(G711::encodeMuLaw(-32768), quint8(0x00));
    QCOMPARE(G711::decodeMuLaw(0x80), qint16(32124));
    QCOMPARE(G711::decodeMuLaw(0x00), qint16(-32124));
    // Every code survives decode then encode, the two silence codes 0x7f and 0xff included;
    // every sample comes back within its step.
    for (int code = 0; code < 256; ++code) {
        const qint16 s = G711::decodeMuLaw(quint8(code));
        QCOMPARE(int(G711::encodeMuLaw(s)), code);
    }
    // A step of 7 tests about 9,400 samples. The allowed error is |s|/16 + 132 with a floor of 8,
    // so s = 2000 may come back off by 257.
    for (int s = -32768; s <= 32767; s += 7) {
        const int back = G711::decodeMuLaw(G711::encodeMuLaw(qint16(s)));
        QVERIFY2(std::abs(back - s) <= qMax(8, std::abs(s) / 16 + 132), qPrintable(QString::number(s)));
    }
}

void TestModemCodecs::sampleFormats_data()
{
    QTest::addColumn<SampleFormat>("format");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("16-bit, low byte first") << SampleFormat::Linear16 << QByteArray("\x10\x10\x00\x80\xff\x7f", 6);
    QTest::newRow("8-bit offset") << SampleFormat::Linear8Offset << QByteArray("\x90\x00\xff", 3);
    QTest::newRow("8-bit signed") << SampleFormat::Linear8Signed << QByteArray("\x10\x80\x7f", 3);
}

void TestModemCodecs::sampleFormats()
{
    QFETCH(SampleFormat, format);
    QFETCH(QByteArray, wire);
    // Fed one byte per read: half a 16-bit sample waits for its other half.
    SampleDecoder decoder(format);
    std::vector<qint16> samples;
    for (char c : wire)
        decoder.push(c, samples);
    // One sample per bytesPerSample bytes: six Linear16 bytes and three 8-bit bytes both give
    // three samples.
    QCOMPARE(qsizetype(samples.size()), wire.size() / SampleCodec::bytesPerSample(format));
    // Encoding the decoded samples must reproduce the wire bytes exactly.
    QCOMPARE(SampleCodec::encode(format, samples.data(), qsizetype(samples.size())), wire);
    if (format != SampleFormat::Linear16)
        QCOMPARE(samples.front(), qint16(0x1000));
}

void TestModemCodecs::formatChoice_data()
{
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<bool>("offsetChipset");
    QTest::addColumn<int>("code");
    QTest::addColumn<SampleFormat>("format");
    // One row per shipped profile. A profile missing from expected fails here instead of being
    // skipped.
    for (const ModemProfile &p : ModemProfiles::all()) {
        static const QMap<QString, QPair<int, SampleFormat>> expected = {
            {"generic", {1, SampleFormat::Linear16}},
            {"conexant", {129, SampleFormat::Linear16}},
            {"usr", {130, SampleFormat::MuLaw}},
            {"agere", {4, SampleFormat::MuLaw}},
            {"silabs", {1, SampleFormat::Linear8Signed}},
        };
        QVERIFY2(expected.contains(p.name), qPrintable(p.name));
        QTest::addRow("profile %s", qPrintable(p.name))
            << p.vsmOffers << p.eightBitLinearOffset << expected[p.name].first << expected[p.name].second;
    }
    const QString plain = R"(3,"8-BIT LINEAR",8,0,(8000),(0),(0))";
    // An offer that does not say signed or unsigned takes its 8-bit format from the chipset flag.
    QTest::newRow("plain 8-bit on an offset chipset")
        << QStringList {plain} << true << 3 << SampleFormat::Linear8Offset;
    QTest::newRow("plain 8-bit on a signed chipset")
        << QStringList {plain} << false << 3 << SampleFormat::Linear8Signed;
    // The word UNSIGNED in the offer chooses the offset format even on a signed chipset.
    QTest::newRow("the name says unsigned")
        << QStringList {R"(7, "UNSIGNED PCM", 8)"} << false << 7 << SampleFormat::Linear8Offset;
    // A code of -1 means choose must return nothing, and the format column is then unused.
    QTest::newRow("ADPCM is not linear") << QStringList {R"(2,"4-BIT ADPCM",16,0,(8000),(0),(0))"} << true << -1
                                         << SampleFormat::Linear16;
}

void TestModemCodecs::formatChoice()
{
    QFETCH(QStringList, offers);
    QFETCH(bool, offsetChipset);
    QFETCH(int, code);
    QFETCH(SampleFormat, format);
    const auto choice = VoiceFormats::choose(VoiceFormats::parseOffers(offers), offsetChipset);
    QCOMPARE(choice.has_value(), code >= 0);
    if (!choice)
        return;
    QCOMPARE(choice->code, code);
    QCOMPARE(choice->format, format);
}

void TestModemCodecs::commandLines_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("commands"); // name, form letter (A S R T), value
    QTest::newRow("basic commands with spaces") << "E0 V1 Q0 S0=0" << QStringList {"E A 0", "V A 1", "Q A 0", "S0 S 0"};
    // Semicolons chain extended commands. =? reads as form T and a bare ? as form R, both with
    // empty values.
    QTest::newRow("chained extended forms") << "+FCLASS=8;+VSM=?;+VSM?;+VSM=129,8000"
                                            << QStringList {"+FCLASS S 8", "+VSM T ", "+VSM R ", "+VSM S 129,8000"};
    // The value after = keeps digits, letters and commas up to the semicolon, and nothing follows
    // it.
    QTest::newRow("an extended value runs to the semicolon") << "+VLS=1DT555,12;" << QStringList {"+VLS S 1DT555,12"};
    // H takes its digit, then D takes the rest of the line, T included.
    QTest::newRow("dial after basic commands") << "H0DT5551234" << QStringList {"H A 0", "D A T5551234"};
}

void TestModemCodecs::commandLines()
{
    QFETCH(QString, body);
    QFETCH(QStringList, commands);
    QList<V250Command> parsed;
    QVERIFY(V250Parser::parse(body, parsed));
    QStringList got;
    for (const V250Command &c : parsed)
        got.append(QStringLiteral("%1 %2 %3").arg(c.name, QString("ASRT").at(c.form), c.value));
    QCOMPARE(got, commands);
}

QTEST_GUILESS_MAIN(TestModemCodecs)
#include "tst_modemcodecs.moc"
