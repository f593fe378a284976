#include "clirig.h"
#include "meterconfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace RegisterCodec;

namespace {

enum Change { Unchanged, TwoTables, Wiped, LineAndTable, OddCodes };

void apply(VirtualInstrument &instrument, int change)
{
    switch (change) {
    case TwoTables:
        instrument.setHolding(RangeHighTableStart + 21, 999);
        instrument.setHolding(SensorTypeTableStart + 2, 21);
        break;
    case Wiped:
        for (int r = CorrectionTableStart; r < SystemBlockStart; ++r)
            instrument.setHolding(r, 0);
        break;
    case LineAndTable:
        instrument.setHolding(InstrumentAddressRegister, 9);
        instrument.setHolding(RangeLowTableStart, 5);
        break;
    case OddCodes: // words that no list names
        instrument.setHolding(SensorTypeTableStart + 4, 40);
        instrument.setHolding(BaudRateRegister, 9);
        instrument.setHolding(StopBitsRegister, 0);
        instrument.setHolding(ParityRegister, 7);
        instrument.setHolding(CorrectionTableStart + 1, 0x8000);
        break;
    default:
        break;
    }
}

QVector<quint16> holdings(const VirtualInstrument &instrument, int start, int count)
{
    QVector<quint16> words;
    for (int r = start; r < start + count; ++r)
        words << instrument.holding(r);
    return words;
}

// A backup document without its time of saving.
QJsonObject document(const QByteArray &json)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    object.remove(QStringLiteral("saved"));
    return object;
}

} // namespace

class TestMeterctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void restore_data();
    void restore();
    void badFile_data();
    void badFile();
    void linkFailure_data();
    void linkFailure();
    void usage_data();
    void usage();
    void set_data();
    void set();
    void diff();
    void lateOrShortReply_data();
    void lateOrShortReply();
    void mbpollWritesMeterctlReads();
    void fileKeepsEveryWord();
    void scan_data();
    void scan();
    void watchSilentMeter();
    void watchSurvivesLostPort();
    void watchFileAfterKill();
    void watchSeveral_data();
    void watchSeveral();
    void clone();

private:
    // Backs the instrument up into the temporary directory; returns the path.
    QString backup(const QString &transport = QStringLiteral("pty"));

    QScopedPointer<CliRig> m_rig;
    QTemporaryDir m_dir;
};

void TestMeterctl::init()
{
    m_rig.reset(new CliRig);
    QVERIFY2(m_rig->opened, qPrintable(m_rig->instrument.errorString()));
}

QString TestMeterctl::backup(const QString &transport)
{
    const QString path = m_dir.filePath(QStringLiteral("meter.json"));
    const CliRig::Run run = m_rig->meterctl(m_rig->link(transport) + QStringList { "backup", path });
    m_rig->instrument.clearRequests();
    return run.exitCode == 0 ? path : QString();
}

void TestMeterctl::restore_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("before"); // the meter backed up
    QTest::addColumn<int>("change"); // what happened to it since
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("ignoreWrites");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("writes");

    const QList<int> none;
    for (const QString transport : { "pty", "tcp" }) {
        const auto row = [&transport](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(transport + " " + name));
        };
        row("same meter") << transport << int(Unchanged) << int(Unchanged) << QStringList() << false << 0
                          << none;
        row("two tables") << transport << int(Unchanged) << int(TwoTables) << QStringList() << false << 0
                          << QList<int> { RangeHighTableStart, SensorTypeTableStart };
        row("ignores writes") << transport << int(Unchanged) << int(TwoTables) << QStringList() << true << 3
                              << QList<int> { RangeHighTableStart };
    }
    QTest::newRow("wiped") << "pty" << int(OddCodes) << int(Wiped) << QStringList() << false << 0
                           << QList<int> { CorrectionTableStart, RangeLowTableStart, RangeHighTableStart,
                                           SensorTypeTableStart };
    QTest::newRow("dry run") << "pty" << int(Unchanged) << int(TwoTables) << QStringList { "--dry-run" }
                             << false << 0 << none;
    QTest::newRow("line settings left") << "pty" << int(Unchanged) << int(LineAndTable) << QStringList()
                                        << false << 0 << QList<int> { RangeLowTableStart };
    QTest::newRow("line settings last")
        << "pty" << int(Unchanged) << int(LineAndTable) << QStringList { "--with-line-settings" } << false
        << 0 << QList<int> { RangeLowTableStart, SystemWriteStart };
    QTest::newRow("odd codes, same meter")
        << "tcp" << int(OddCodes) << int(Unchanged) << QStringList { "--with-factory" } << false << 0 << none;
}

void TestMeterctl::restore()
{
    QFETCH(QString, transport);
    QFETCH(int, before);
    QFETCH(int, change);
    QFETCH(QStringList, options);
    QFETCH(bool, ignoreWrites);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, writes);

    VirtualInstrument &instrument = m_rig->instrument;
    apply(instrument, before);
    const QVector<quint16> original = holdings(instrument, CorrectionTableStart, 102);
    const QString path = backup(transport);
    QVERIFY(!path.isEmpty());
    apply(instrument, change);
    const QVector<quint16> changed = holdings(instrument, CorrectionTableStart, 102);
    instrument.setIgnoreWrites(ignoreWrites);

    const CliRig::Run run
        = m_rig->meterctl(m_rig->link(transport) + QStringList { "restore", path } + options);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));

    const QVector<CliRig::Request> sent = m_rig->writes();
    QList<int> starts;
    for (const CliRig::Request &request : sent) {
        starts << request.startAddress;
        QCOMPARE(int(request.serverAddress), 1);
        QCOMPARE(int(request.functionCode), 0x10);
        QCOMPARE(request.values, original.mid(request.startAddress - CorrectionTableStart, request.quantity));
        QCOMPARE(int(request.quantity),
                 request.startAddress == SystemWriteStart ? SystemWriteWords : ChannelTableWriteWords);
    }
    QCOMPARE(starts, writes);
    const bool restored = exitCode == 0 && !options.contains("--dry-run");
    for (int r = CorrectionTableStart; r < SystemBlockStart; ++r) {
        const int i = r - CorrectionTableStart;
        QCOMPARE(instrument.holding(r), restored ? original.at(i) : changed.at(i));
    }
    QCOMPARE(instrument.holding(InstrumentAddressRegister) == original.at(InstrumentAddressRegister - 300),
             (restored && writes.contains(SystemWriteStart)) || change != LineAndTable);
}

void TestMeterctl::badFile_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");

    QTest::newRow("not JSON") << "\"channels\": ["
                              << "\"channels\": [["
                              << "not JSON";
    QTest::newRow("wrong format") << "meterconfig-backup"
                                  << "other"
                                  << "not a meterconfig backup";
    QTest::newRow("version 2") << "\"version\": 1"
                               << "\"version\": 2"
                               << "\"version\" 2 is not supported";
    QTest::newRow("channel 23") << "\"channel\": 7,"
                                << "\"channel\": 23,"
                                << "\"channel\" 23 is not a channel";
    QTest::newRow("correction too big") << "0.0 },\n    { \"channel\": 8,"
                                        << "3276.8 },\n    { \"channel\": 8,"
                                        << "channel 7: \"correction\" 3276.8 is not a number";
    QTest::newRow("range not whole") << "\"rangeHigh\": 850"
                                     << "\"rangeHigh\": 850.5"
                                     << "channel 9: \"rangeHigh\" 850.5 is not a whole number";
    QTest::newRow("sensor unknown") << "\"sensor\": \"CU50\""
                                    << "\"sensor\": \"CU500\""
                                    << "channel 13: \"sensor\" \"CU500\" is not a sensor type";
    QTest::newRow("baud rate") << "\"baudRate\": 115200"
                               << "\"baudRate\": 115201"
                               << "\"baudRate\" 115201";
}

void TestMeterctl::badFile()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);

    const QString path = backup();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY(text.contains(from));
    text.replace(text.indexOf(from), from.size(), to);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    apply(m_rig->instrument, TwoTables);

    for (const char *command : { "diff", "restore" }) {
        const CliRig::Run run = m_rig->meterctl(m_rig->link("pty") + QStringList { command, path });
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
    QVERIFY(m_rig->instrument.requests().isEmpty());
}

void TestMeterctl::linkFailure_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("exception");
    QTest::addColumn<QString>("message");

    QTest::newRow("silent, no retry") << "pty" << 300 << 0 << 0 << "no answer from server 1";
    QTest::newRow("silent, 2 retries") << "pty" << 200 << 2 << 0 << "(3 tries of 200 ms)";
    QTest::newRow("silent gateway") << "tcp" << 200 << 1 << 0 << "no answer from server 1";
    QTest::newRow("exception") << "pty" << 500 << 2 << 2 << "exception 2 (illegal data address)";
    QTest::newRow("gateway exception") << "tcp" << 500 << 2 << 4 << "exception 4 (server device failure)";
    QTest::newRow("no port") << "none" << 500 << 2 << 0 << "cannot open /nonexistent/tty";
}

void TestMeterctl::linkFailure()
{
    QFETCH(QString, transport);
    QFETCH(int, timeoutMs);
    QFETCH(int, retries);
    QFETCH(int, exception);
    QFETCH(QString, message);

    const QString path = backup();
    apply(m_rig->instrument, TwoTables);
    VirtualInstrument::Faults faults;
    faults.silent = exception == 0;
    faults.exceptionCode = quint8(exception);
    m_rig->instrument.setFaults(faults);
    const QStringList link = transport == QLatin1String("none") ? QStringList { "--port", "/nonexistent/tty" }
                                                                : m_rig->link(transport);
    const QStringList tuning
        = { "--timeout", QString::number(timeoutMs), "--retries", QString::number(retries) };

    for (const QStringList &command : { QStringList { "read" }, QStringList { "restore", path } }) {
        const CliRig::Run run = m_rig->meterctl(link + tuning + command);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (exception == 0 && transport != QLatin1String("none")) {
            // The first request, the system block, is where it gives up.
            const int budget = (retries + 1) * timeoutMs;
            // Qt's coarse timers may fire up to 5 % early.
            QVERIFY2(run.ms >= budget * 0.95 && run.ms < budget + 1500, qPrintable(QString::number(run.ms)));
        }
    }
    QVERIFY(m_rig->writes().isEmpty());
    const QVector<CliRig::Request> requests = m_rig->instrument.requests();
    if (transport != QLatin1String("none"))
        QCOMPARE(requests.size(), 2 * (exception ? 1 : retries + 1));
    for (const CliRig::Request &request : requests)
        QCOMPARE(int(request.startAddress), SystemBlockStart);
}

void TestMeterctl::usage_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("address 0") << QStringList { "--address", "0", "read" };
    QTest::newRow("address 248") << QStringList { "--address", "248", "read" };
    QTest::newRow("unknown option") << QStringList { "read", "--bogus" };
    QTest::newRow("unknown command") << QStringList { "erase" };
    QTest::newRow("baud 2400") << QStringList { "--baud", "2400", "read" };
    QTest::newRow("range too big") << QStringList { "set", "sensor.1=K", "low.1=40000" };
    QTest::newRow("correction nan") << QStringList { "set", "correction.1=nan" };
    QTest::newRow("channel 23") << QStringList { "set", "high.23=5" };
    QTest::newRow("sensor unknown") << QStringList { "set", "sensor.all=PT1000" };
    QTest::newRow("sensor code 33") << QStringList { "set", "sensor.2=33" };
    QTest::newRow("unknown key") << QStringList { "set", "speed=9600" };
    QTest::newRow("no value") << QStringList { "set", "address" };
    QTest::newRow("address 300") << QStringList { "set", "address=300" };
    QTest::newRow("watch format") << QStringList { "watch", "--format", "xml" };
    QTest::newRow("watch addresses") << QStringList { "watch", "--addresses", "3-1" };
    QTest::newRow("watch offline-after 0") << QStringList { "watch", "--offline-after", "0" };
    QTest::newRow("mqtt scheme") << QStringList { "watch", "--mqtt", "http://127.0.0.1" };
    QTest::newRow("mqtt password") << QStringList { "watch", "--mqtt", "mqtt://u:secret@127.0.0.1" };
    QTest::newRow("mqtt port") << QStringList { "watch", "--mqtt", "mqtt://127.0.0.1:0" };
    QTest::newRow("cafile without tls")
        << QStringList { "watch", "--mqtt", "mqtt://127.0.0.1", "--mqtt-cafile", "/etc/hosts" };
}

void TestMeterctl::usage()
{
    QFETCH(QStringList, arguments);
    const CliRig::Run run = m_rig->meterctl(m_rig->link("pty") + arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(m_rig->instrument.requests().isEmpty());
}

void TestMeterctl::set_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("writes");
    // Register and the word it must then hold.
    QTest::addColumn<QList<int>>("expected");

    QList<int> allPt100;
    for (int c = 0; c < ChannelTableWriteWords; ++c)
        allPt100 << SensorTypeTableStart + c << 21;
    QTest::newRow("all sensors, one limit")
        << "pty" << QStringList { "sensor.all=K", "low.3=-50", "sensor.all=PT100" } << 0
        << QList<int> { RangeLowTableStart, SensorTypeTableStart }
        << allPt100 + QList<int> { RangeLowTableStart + 2, 0xFFCE, RangeLowTableStart + 3, 0xFF38 };
    QTest::newRow("correction via gateway")
        << "tcp" << QStringList { "correction.22=-0.5", "sensor.1=3" } << 0
        << QList<int> { CorrectionTableStart, SensorTypeTableStart }
        << QList<int> { CorrectionTableStart + 21, 0xFFFB, SensorTypeTableStart, 3 };
    QTest::newRow("line settings") << "pty" << QStringList { "baud=9600", "parity=even", "address=7" } << 0
                                   << QList<int> { SystemWriteStart }
                                   << QList<int> { InstrumentAddressRegister, 7, BaudRateRegister, 1,
                                                   StopBitsRegister,          1, ParityRegister,   2 };
    QTest::newRow("already so") << "pty" << QStringList { "high.22=1000" } << 0 << QList<int>()
                                << QList<int>();
}

void TestMeterctl::set()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, pairs);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, writes);
    QFETCH(QList<int>, expected);

    const CliRig::Run run = m_rig->meterctl(m_rig->link(transport) + QStringList { "set" } + pairs);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QList<int> starts;
    for (const CliRig::Request &request : m_rig->writes())
        starts << request.startAddress;
    QCOMPARE(starts, writes);
    for (int i = 0; i < expected.size(); i += 2)
        QCOMPARE(int(m_rig->instrument.holding(expected.at(i))), expected.at(i + 1));

    // A meter that drops the writes fails verification after the first one.
    m_rig->instrument.resetRegisters();
    m_rig->instrument.setIgnoreWrites(true);
    m_rig->instrument.clearRequests();
    const CliRig::Run ignored = m_rig->meterctl(m_rig->link(transport) + QStringList { "set" } + pairs);
    QCOMPARE(ignored.exitCode, writes.isEmpty() ? 0 : 3);
    QCOMPARE(m_rig->writes().size(), qMin(1, writes.size()));
}

void TestMeterctl::diff()
{
    const QString path = backup();
    const CliRig::Run same = m_rig->meterctl(m_rig->link("pty") + QStringList { "diff", path });
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(same.out, QString());
    apply(m_rig->instrument, TwoTables);
    m_rig->instrument.setHolding(ParityRegister, 2);
    const CliRig::Run changed = m_rig->meterctl(m_rig->link("tcp") + QStringList { "diff", path });
    QCOMPARE(changed.exitCode, 3);
    QCOMPARE(changed.out,
             QStringLiteral("channel 3 sensor: file K, meter PT100\n"
                            "channel 22 rangeHigh: file 1000, meter 999\n"
                            "system parity: file none, meter even\n"));
    QVERIFY(m_rig->writes().isEmpty());
}

void TestMeterctl::lateOrShortReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("request"); // the one answered late or short, from 1
    QTest::addColumn<bool>("cutShort");

    // Each reads the system block and the four tables; set reads, writes and
    // reads back one block after the other.
    for (const char *command : { "read", "backup", "diff", "restore", "set" }) {
        for (int read = 1; read <= 5; ++read) {
            const int request = qstrcmp(command, "set") == 0 ? 3 * read - 2 : read;
            QTest::addRow("%s, read %d late", command, read) << command << request << false;
        }
    }
    QTest::newRow("read, system block short") << "read" << 1 << true;
    QTest::newRow("backup, table short") << "backup" << 3 << true;
    QTest::newRow("diff, last table short") << "diff" << 5 << true;
    QTest::newRow("restore, read-back short") << "restore" << 7 << true;
    QTest::newRow("set, read-back short") << "set" << 3 << true;
}

void TestMeterctl::lateOrShortReply()
{
    QFETCH(QString, command);
    QFETCH(int, request);
    QFETCH(bool, cutShort);

    VirtualInstrument &instrument = m_rig->instrument;
    // Every table different, so that a reply taken for another table shows.
    for (int c = 0; c < ChannelTableWriteWords; ++c) {
        instrument.setHolding(CorrectionTableStart + c, quint16(c + 1));
        instrument.setHolding(RangeLowTableStart + c, quint16(100 + c));
    }
    const int words = SystemBlockStart + SystemBlockWords - CorrectionTableStart;
    QVector<quint16> expected = holdings(instrument, CorrectionTableStart, words);
    const QString truth = backup();
    QVERIFY(!truth.isEmpty());
    QFile truthFile(truth);
    QVERIFY(truthFile.open(QIODevice::ReadOnly));
    const QJsonObject truthDocument = document(truthFile.readAll());
    QStringList arguments = { command };
    QList<int> writes;
    if (command == "restore") {
        apply(instrument, TwoTables);
        writes = { RangeHighTableStart, SensorTypeTableStart };
    }
    if (command == "set") {
        arguments << "correction.5=1.5"
                  << "low.6=-7"
                  << "high.7=777"
                  << "sensor.8=PT100"
                  << "address=7";
        writes = { CorrectionTableStart, RangeLowTableStart, RangeHighTableStart, SensorTypeTableStart,
                   SystemWriteStart };
        const QList<int> changes
            = { CorrectionTableStart + 4, 15, RangeLowTableStart + 5,    0xFFF9, RangeHighTableStart + 6, 777,
                SensorTypeTableStart + 7, 21, InstrumentAddressRegister, 7 };
        for (int i = 0; i < changes.size(); i += 2)
            expected[changes.at(i) - CorrectionTableStart] = quint16(changes.at(i + 1));
    }
    const QString copy = m_dir.filePath(QStringLiteral("copy.json"));
    QFile::remove(copy);
    if (command == "read")
        arguments << "--json";
    if (command == "backup")
        arguments << copy;
    if (command == "diff" || command == "restore")
        arguments << truth;

    // 80 ms past the timeout: the late reply is taken for the retry's, and
    // the retry's own reply, right behind it, comes while the next request
    // could already be on the line.
    VirtualInstrument::Faults faults;
    faults.skip = request - 1;
    faults.count = 1;
    faults.lateMs = cutShort ? 0 : 380;
    faults.withheldRegisters = cutShort ? 5 : 0;
    instrument.setFaults(faults);
    const CliRig::Run run = m_rig->meterctl(
        m_rig->link("pty") + QStringList { "--timeout", "300", "--retries", "2" } + arguments);

    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QCOMPARE(holdings(instrument, CorrectionTableStart, words), expected);
    QList<int> starts;
    for (const CliRig::Request &write : m_rig->writes())
        starts << write.startAddress;
    QCOMPARE(starts, writes);
    if (command == "read")
        QCOMPARE(document(run.out.toUtf8()), truthDocument);
    if (command == "backup") {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(document(file.readAll()), truthDocument);
    }
    if (command == "diff")
        QCOMPARE(run.out, QString());
}

void TestMeterctl::mbpollWritesMeterctlReads()
{
    if (QStandardPaths::findExecutable("mbpoll").isEmpty())
        QFAIL("mbpoll is not installed (Debian package mbpoll)");
    QStringList arguments = { "-m",
                              "rtu",
                              "-b",
                              "115200",
                              "-P",
                              "none",
                              "-a",
                              "1",
                              "-0",
                              "-1",
                              "-t",
                              "4",
                              "-r",
                              QString::number(RangeLowTableStart),
                              m_rig->instrument.portPath() };
    for (int c = 0; c < ChannelTableWriteWords; ++c)
        arguments << QString::number(100 + 7 * c);
    QCOMPARE(CliRig::exec("mbpoll", arguments).exitCode, 0);

    const CliRig::Run run = m_rig->meterctl(m_rig->link("pty") + QStringList { "read", "--json" });
    QCOMPARE(run.exitCode, 0);
    const QJsonArray channels
        = QJsonDocument::fromJson(run.out.toUtf8()).object().value("channels").toArray();
    QCOMPARE(channels.size(), ChannelTableWriteWords);
    for (int c = 0; c < ChannelTableWriteWords; ++c) {
        QCOMPARE(channels.at(c).toObject().value("channel").toInt(), c + 1);
        QCOMPARE(channels.at(c).toObject().value("rangeLow").toInt(), 100 + 7 * c);
    }
}

void TestMeterctl::fileKeepsEveryWord()
{
    // Every word of every table, and a spread of system words, survive a
    // file unchanged, including the codes that no list names.
    for (int base = 0; base < 65536; base += ChannelTableWriteWords) {
        MeterConfiguration written;
        for (int table = 0; table < MeterConfiguration::TableCount; ++table) {
            for (int c = 0; c < ChannelTableWriteWords; ++c)
                written.tables[size_t(table)][size_t(c)] = quint16(base + c + table);
        }
        const int systemBase = base < 8800 ? base / 22 : base;
        for (int w = 0; w < SystemBlockWords; ++w)
            written.system[size_t(w)] = quint16(systemBase + w);
        MeterConfiguration read;
        QString problem;
        QVERIFY2(
            MeterFile::decode(MeterFile::encode(written, QDateTime::currentDateTimeUtc()), &read, &problem),
            qPrintable(problem));
        QVERIFY2(read == written, qPrintable(QString::number(base)));
    }
}

void TestMeterctl::scan_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("found");

    const QStringList lists = { "--bauds", "9600,19200", "--addresses", "12-20" };
    const QString at17
        = "address 17 at 19200 odd 1: 22 channels; stored address 17, baud rate 19200, parity odd, "
          "stop bits 1";
    const QString at19 = QString(at17).replace("17", "19");
    QTest::newRow("both") << lists << QStringList { at17, at19 };
    QTest::newRow("first") << lists + QStringList { "--first" } << QStringList { at17 };
}

void TestMeterctl::scan()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, found);

    VirtualInstrument &instrument = m_rig->instrument;
    VirtualInstrument other;
    for (VirtualInstrument *meter : { &instrument, &other }) {
        meter->setServerAddress(meter == &instrument ? 17 : 19);
        meter->setLineSettings(19200, 'O', 1);
    }
    instrument.addToLine(&other);
    const CliRig::Run run = m_rig->meterctl(m_rig->link("pty") + QStringList { "scan" } + options);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), found);
    QVERIFY(run.err.isEmpty()); // no progress bar off a terminal
    const QVector<CliRig::Request> requests = instrument.requests();
    for (const CliRig::Request &request : requests) {
        QCOMPARE(int(request.functionCode), 0x03);
        QCOMPARE(int(request.startAddress), SystemBlockStart);
        QCOMPARE(int(request.quantity), SystemBlockWords);
    }
    // 9 addresses at 9600 x 3 parities and 19200 none and even, no retries;
    // --first ends at the first that answers. (The instrument may miss the
    // first probe after a reopen: it flushes the pty when the client hangs up.)
    const int last = options.contains("--first") ? 17 : 20;
    QVERIFY(requests.size() <= 9 * 5 + last - 11 && requests.size() >= 9 * 5 + last - 11 - 5);
    QCOMPARE(int(requests.last().serverAddress), last);
}

void TestMeterctl::watchSilentMeter()
{
    VirtualInstrument::Faults silent;
    silent.silent = true;
    m_rig->instrument.setFaults(silent);
    QVector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    connect(&m_rig->instrument, &VirtualInstrument::requestReceived, this,
            [&] { arrivals << clock.elapsed(); });
    const CliRig::Run run = m_rig->meterctl(
        m_rig->link("pty")
        + QStringList { "--timeout", "200", "--retries", "2", "watch", "--interval", "0.3", "--count", "6" });
    QCOMPARE(run.exitCode, 0);
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 7); // header and a row per interval
    QVERIFY2(run.ms > 4 * 300 && run.ms < 6 * 300 + 1500, qPrintable(QString::number(run.ms)));
    for (const QString &row : rows.mid(1)) {
        QCOMPARE(row.count(','), 23);
        QVERIFY(row.contains(",,,,,,,,,,,,,,,,,,,,,,"));
        QVERIFY(row.contains("no answer") || row.contains("still unanswered"));
    }
    // One request on the line at a time: a new frame only after the last one's timeout.
    for (int i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals.at(i) - arrivals.at(i - 1) >= 100,
                 qPrintable(QString::number(arrivals.at(i) - arrivals.at(i - 1))));
    QVERIFY2(run.err.contains("requests 2, good replies 0, timeouts 2"), qPrintable(run.err));
}

void TestMeterctl::watchSurvivesLostPort()
{
    VirtualInstrument &instrument = m_rig->instrument;
    const QString link = m_dir.filePath("meter");
    QVERIFY(instrument.open(link));
    constexpr int IntervalMs = 500;
    QProcess *watch = m_rig->start({ "--port", link, "watch", "--interval", "0.5", "--format", "csv" });
    QByteArray out;
    const auto goodRows = [&] {
        out += watch->readAllStandardOutput();
        return out.count(",\n");
    };
    QVERIFY(CliRig::waitFor([&] { return goodRows() >= 3; }));
    instrument.closePort();
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    QByteArray err;
    QVERIFY2(CliRig::waitFor([&] {
                 err += watch->readAllStandardError();
                 return err.contains("the port is gone");
             }),
             (err + out.right(300)).constData());
    QVERIFY2(sinceLoss.elapsed() < IntervalMs, qPrintable(QString::number(sinceLoss.elapsed())));
    const int before = goodRows();
    QVERIFY(instrument.open(link));
    QVERIFY(CliRig::waitFor([&] { return goodRows() >= before + 3; }));
    watch->terminate(); // SIGTERM
    QVERIFY(watch->waitForFinished(5000));
    QCOMPARE(watch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch->exitCode(), 0);
    err += watch->readAllStandardError();
    QVERIFY2(err.contains("requests ") && err.contains("response time median"), err.constData());

    // A row for every interval, with values or with the reason there are none.
    out += watch->readAllStandardOutput();
    const QList<QByteArray> rows = out.trimmed().split('\n').mid(1);
    QDateTime last;
    for (const QByteArray &row : rows) {
        const QList<QByteArray> cells = row.split(',');
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(cells.first()), Qt::ISODateWithMs);
        QVERIFY2(!last.isValid() || last.msecsTo(time) < IntervalMs * 3 / 2, row.constData());
        QVERIFY2(!cells.at(1).isEmpty() || !cells.last().isEmpty(), row.constData());
        last = time;
    }
}

void TestMeterctl::watchFileAfterKill()
{
    const QString path = m_dir.filePath("values.csv");
    QFile::remove(path);
    QProcess *watch
        = m_rig->start(m_rig->link("pty") + QStringList { "watch", "--interval", "0.05", "--out", path });
    QFile file(path);
    QVERIFY(CliRig::waitFor([&] { return file.size() > 1000; }));
    ::kill(pid_t(watch->processId()), SIGKILL);
    QVERIFY(watch->waitForFinished(5000));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY(lines.first().startsWith("time,ch1,ch2,"));
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
        QCOMPARE(line.count(','), 23);
}

namespace {

struct WatchRow
{
    int address = 0;
    QVector<double> values; // NaN: empty
    QString error;
};

// InfluxDB line protocol, read here without the code under test.
bool parseInflux(const QString &line, WatchRow *row)
{
    static const QRegularExpression shape(R"re(^meter,bus=[^ ,]+,address=(\d+) (error="(.*)"|\S+) (\d+)$)re");
    const QRegularExpressionMatch match = shape.match(line);
    if (!match.hasMatch()
        || qAbs(match.captured(4).toLongLong() / 1000000 - QDateTime::currentMSecsSinceEpoch()) > 60000)
        return false;
    row->address = match.captured(1).toInt();
    row->error = match.captured(3);
    row->values.fill(qQNaN(), MeasuredValueCount);
    bool ok = true;
    for (const QString &field : match.captured(3).isEmpty() ? match.captured(2).split(',') : QStringList()) {
        const int channel = field.section('=', 0, 0).mid(2).toInt();
        bool number = false;
        row->values[qBound(1, channel, MeasuredValueCount) - 1] = field.section('=', 1).toDouble(&number);
        ok = ok && number && field.startsWith("ch") && channel >= 1 && channel <= MeasuredValueCount;
    }
    return ok;
}

bool parseRow(const QString &format, const QString &line, WatchRow *row)
{
    if (format == "influx")
        return parseInflux(line, row);
    if (format == "jsonl") {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        row->address = object.value("address").toInt();
        for (const QJsonValue value : object.value("values").toArray())
            row->values << (value.isNull() ? qQNaN() : value.toDouble());
        row->error = object.value("error").toString();
        return object.value("time").toString().size() >= 23 && row->values.size() == MeasuredValueCount;
    }
    const QStringList cells = line.split(',');
    row->address = cells.value(1).toInt();
    for (const QString &cell : cells.mid(2, MeasuredValueCount))
        row->values << (cell.isEmpty() ? qQNaN() : cell.toDouble());
    row->error = cells.last();
    return cells.size() == 2 + MeasuredValueCount + 1;
}

} // namespace

void TestMeterctl::watchSeveral_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("recovers"); // the silent meter answers again after a second

    QTest::newRow("csv, one meter stays silent") << "csv" << false;
    QTest::newRow("jsonl, one meter comes back") << "jsonl" << true;
    QTest::newRow("influx, one meter stays silent") << "influx" << false;
}

// Meters 1 and 2 answer, 3 is silent: rows for all three every interval in
// list order, 3 offline after three polls and then asked once per retry period.
void TestMeterctl::watchSeveral()
{
    QFETCH(QString, format);
    QFETCH(bool, recovers);
    VirtualInstrument second;
    VirtualInstrument third;
    second.setServerAddress(2);
    third.setServerAddress(3);
    VirtualInstrument::Faults silent;
    silent.silent = true;
    third.setFaults(silent);
    for (VirtualInstrument *meter : { &m_rig->instrument, &second, &third }) {
        meter->setDriftEnabled(false);
        meter->setInput(0, qint16(-100 * meter->serverAddress() - 7)); // -10.7, -20.7
        meter->setInput(21, qint16(meter->serverAddress()));
        if (meter != &m_rig->instrument)
            m_rig->instrument.addToLine(meter);
    }
    if (recovers)
        QTimer::singleShot(1000, &third, [&third] { third.clearFaults(); });
    const CliRig::Run run = m_rig->meterctl(
        m_rig->link("pty")
        + QStringList { "--timeout", "50", "--retries", "0", "watch", "--addresses", "1-3", "--interval",
                        "0.2", "--count", "8", "--offline-retry", "0.7", "--format", format });
    QCOMPARE(run.exitCode, 0);
    QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    if (format == "csv")
        QCOMPARE(lines.takeFirst(),
                 QString("time,address,ch1,")
                     + QString("ch2,ch3,ch4,ch5,ch6,ch7,ch8,ch9,ch10,ch11,"
                               "ch12,ch13,ch14,ch15,ch16,ch17,ch18,ch19,ch20,ch21,ch22,error"));
    QCOMPARE(lines.size(), 3 * 8);
    bool cameBack = false;
    for (int i = 0; i < lines.size(); ++i) {
        WatchRow row;
        QVERIFY2(parseRow(format, lines.at(i), &row), qPrintable(lines.at(i)));
        QCOMPARE(row.address, i % 3 + 1);
        if (!row.error.isEmpty()) {
            QVERIFY2(row.address == 3 && qIsNaN(row.values.at(0)), qPrintable(lines.at(i)));
            QCOMPARE(row.error.startsWith("offline since "), i / 3 >= 3);
            continue;
        }
        cameBack = cameBack || row.address == 3;
        QCOMPARE(row.values.at(0), -10.0 * row.address - 0.7);
        QCOMPARE(row.values.at(21), 0.1 * row.address);
    }
    QCOMPARE(cameBack, recovers);
    QCOMPARE(run.err.count("meter 3 is offline"), 1);
    QCOMPARE(run.err.count("meter 3 answers again"), recovers ? 1 : 0);
    QVERIFY2(run.err.contains("meter 2: requests 9, good replies 9"), qPrintable(run.err));
    if (!recovers) {
        // Three polls, then one retry 0.7 s after the third (at about 1.2 s of 1.4 s).
        int asked = 0;
        for (const CliRig::Request &request : m_rig->instrument.requests())
            asked += request.serverAddress == 3;
        QVERIFY2(asked >= 4 && asked <= 5, qPrintable(QString::number(asked)));
    }
}

void TestMeterctl::clone()
{
    VirtualInstrument &first = m_rig->instrument;
    VirtualInstrument second;
    VirtualInstrument third;
    second.setServerAddress(2);
    third.setServerAddress(3);
    first.addToLine(&second);
    first.addToLine(&third);
    const QString path = backup();
    for (VirtualInstrument *meter : { &second, &third })
        apply(*meter, TwoTables);
    third.setIgnoreWrites(true);

    const CliRig::Run run = m_rig->meterctl(
        m_rig->link("pty") + QStringList { "clone", path, "--addresses", "1-3,9", "--timeout", "100" });
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.out.endsWith("address  result\n      1  verified\n      2  differed and fixed\n"
                              "      3  not verified\n      9  no answer\n"),
             qPrintable(run.out));
    QCOMPARE(holdings(second, CorrectionTableStart, 96), holdings(first, CorrectionTableStart, 96));
    for (const CliRig::Request &request : m_rig->writes())
        QVERIFY(request.startAddress < SystemBlockStart);
    QCOMPARE(m_rig
                 ->meterctl(m_rig->link("pty")
                            + QStringList { "clone", path, "--addresses", "2", "--with-line-settings" })
                 .exitCode,
             1);
}

QTEST_GUILESS_MAIN(TestMeterctl)
#include "tst_meterctl.moc"
