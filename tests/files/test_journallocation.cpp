// Where a journal lives: a file path, a server URL with its options, a
// service name; a password in the location refused without being shown; a
// server that is not there answered as one that cannot be reached.
#include "journal.h"
#include "journallocation.h"
#include "pgcluster.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace Journal;

class JournalLocationTest : public QObject
{
    Q_OBJECT
private slots:
    void locationsParsed();
    void passwordRefusedUnshown();
    void unreachableServerCannotOpen();
};

void JournalLocationTest::locationsParsed()
{
    Location l = parseLocation(QStringLiteral(
        "postgresql://journal@db.example.org:5433/tl_journal?sslmode=verify-full&sslrootcert=/etc/ssl/team%20ca.pem"));
    QCOMPARE(l.kind, Location::Kind::Postgres);
    QCOMPARE(l.host, QStringLiteral("db.example.org"));
    QCOMPARE(l.port, 5433);
    QCOMPARE(l.dbname, QStringLiteral("tl_journal"));
    QCOMPARE(l.user, QStringLiteral("journal"));
    QCOMPARE(l.options, (QStringList{"sslmode=verify-full", "sslrootcert=/etc/ssl/team ca.pem"}));
    // Quoted for libpq, and a connection never waits for ever.
    QCOMPARE(connectOptions(l), QStringLiteral("sslmode='verify-full';sslrootcert='/etc/ssl/team ca.pem';"
                                               "connect_timeout=10;keepalives_idle=10;keepalives_interval=5;"
                                               "keepalives_count=3;tcp_user_timeout=30000"));

    l = parseLocation(QStringLiteral("postgres://[::1]/j%C3%BCrnal?connect_timeout=3&application_name=it's"));
    QCOMPARE(l.kind, Location::Kind::Postgres);
    QCOMPARE(l.host, QStringLiteral("::1"));
    QCOMPARE(l.port, -1);
    QCOMPARE(l.dbname, QStringLiteral("jürnal"));
    QVERIFY(l.user.isEmpty());
    QCOMPARE(connectOptions(l), QStringLiteral("connect_timeout='3';application_name='it\\'s';keepalives_idle=10;"
                                               "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=30000"));

    l = parseLocation(QStringLiteral("service=tl_team-2"));
    QCOMPARE(l.kind, Location::Kind::Postgres);
    QCOMPARE(l.service, QStringLiteral("tl_team-2"));
    QVERIFY(l.host.isEmpty() && l.dbname.isEmpty());
    QCOMPARE(connectOptions(l), QStringLiteral("service='tl_team-2';connect_timeout=10;keepalives_idle=10;"
                                               "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=30000"));

    // Anything else is an SQLite file: a path, a bare word, a file whose
    // name starts like a service.
    for (const QString &path : {QStringLiteral("/home/u/.local/share/tl-configuration/journal.sqlite"),
                                QStringLiteral("journal"), QStringLiteral("./service=team"),
                                QStringLiteral("C:/journal.sqlite")}) {
        l = parseLocation(path);
        QCOMPARE(l.kind, Location::Kind::SqliteFile);
        QCOMPARE(l.path, path);
    }

    // Locations that are none, each with its reason.
    for (const QString &bad : {QStringLiteral("service=two words"), QStringLiteral("service="),
                               QStringLiteral("postgresql://h:99999/db"), QStringLiteral("postgresql://h:x/db"),
                               QStringLiteral("postgresql://a:5432,b:5432/db"), QStringLiteral("postgresql://[::1/db"),
                               QStringLiteral("postgresql://h/db?sslmode"), QStringLiteral("postgresql://h/a/b"),
                               QString()}) {
        l = parseLocation(bad);
        QVERIFY2(l.kind == Location::Kind::Invalid && !l.problem.isEmpty(), qPrintable(bad));
    }
}

void JournalLocationTest::passwordRefusedUnshown()
{
    for (const QString &url :
         {QStringLiteral("postgresql://tech:s3cret@db.example.org/journal?sslmode=require"),
          QStringLiteral("postgresql://tech@db.example.org/journal?password=s3cret&sslmode=require")}) {
        const Location l = parseLocation(url);
        QCOMPARE(l.kind, Location::Kind::Invalid);
        QCOMPARE(l.text, QStringLiteral("postgresql://tech@db.example.org/journal?sslmode=require"));

        Database db;
        const Error e = db.open(url);
        QCOMPARE(e.problem, Problem::CannotOpen);
        QVERIFY(!db.isOpen());
        const QString text = errorText(e);
        QVERIFY2(text.contains(QLatin1String("~/.pgpass")) && text.contains(QLatin1String("PGPASSFILE"))
                     && text.contains(QLatin1String("service file")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("s3cret")), qPrintable(text));
    }
}

void JournalLocationTest::unreachableServerCannotOpen()
{
    // A port that nothing listens on: refused at once, not waited for.
    const int port = PgCluster::freePort();
    QVERIFY(port > 0);
    const QString url = QStringLiteral("postgresql://tech@127.0.0.1:%1/journal?sslmode=disable").arg(port);
    QElapsedTimer clock;
    clock.start();
    Database db;
    const Error e = db.open(url);
    const qint64 ms = clock.elapsed();
    QCOMPARE(e.problem, Problem::CannotOpen);
    QCOMPARE(e.path, url);
    QVERIFY(!db.isOpen());
    // The server's address and libpq's reason, in a sentence about a server.
    QVERIFY2(e.detail.contains(QString::number(port))
                 && e.detail.contains(QLatin1String("refused"), Qt::CaseInsensitive),
             qPrintable(e.detail));
    QVERIFY2(errorText(e).contains(QLatin1String("cannot be reached")), qPrintable(errorText(e)));
    QVERIFY2(ms < 30000, qPrintable(QString::number(ms)));   // wide: a busy machine
    qInfo("refused in %lld ms", ms);
}

QTEST_GUILESS_MAIN(JournalLocationTest)
#include "test_journallocation.moc"
