// Where the program keeps its journal: "Настройки журнала..." takes a
// server's location and refuses one with a password, the ini file keeps its
// six lines as they were and the setting as a seventh; the journal window
// says how many records wait to be sent and how the last send went.
#include "journal.h"
#include "journalsender.h"
#include "journalsettings.h"
#include "journalwindow.h"
#include "mainwindow.h"
#include "shelltest.h"
#include "testdata.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using ShellTest::child;

namespace {
// Nothing listens on port 1 of this computer: a connect is refused at once.
const QString Server = QStringLiteral("postgresql://tl@127.0.0.1:1/team?connect_timeout=2");
const QByteArray SixLines("/home/тест/params\r\n/fw\r\n/fw/image.bin\r\n/in.txt\r\n/out.txt\r\nTL_Program_en_RU.\r\n");

// Types `text` into the open journal dialog and presses OK; `problem` gets
// what it says afterwards.
ModalCloser::Handler enter(const QString &text, QString *problem)
{
    return [text, problem](QWidget *w) {
        auto *dialog = qobject_cast<JournalSettings *>(w);
        if (!dialog)
            return false;
        child<QLineEdit>(dialog, "lineEdit_Location")->setText(text);
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        *problem = dialog->isVisible() ? dialog->problem() : QStringLiteral("accepted");
        return true;
    };
}
} // namespace

class JournalSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ShellTest::prepare(dir); }
    void init();
    void dialogStoresServerRefusesPassword();
    void journalWindowShowsWhatWaits();

private:
    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> dataHome;
};

void JournalSettingsTest::init()
{
    ShellTest::resetLink();
    dataHome.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
    QVERIFY(writeFile(MainWindow::iniPath(), SixLines));
}

void JournalSettingsTest::dialogStoresServerRefusesPassword()
{
    MainWindow w;
    // Six lines: the journal is this computer's file.
    QCOMPARE(w.journalLocation(), Journal::defaultPath());
    QCOMPARE(w.journalSender()->location(), Journal::defaultPath());
    ModalCloser closer;
    QString said[3];
    QString fileShown;
    closer.pushHandler([&fileShown](QWidget *d) {
        fileShown = d->findChild<QLabel *>(QStringLiteral("label_File"))->text();
        return false;   // cancelled
    });
    w.findChild<QAction *>(QStringLiteral("action_journalSettings"))->trigger();
    QCOMPARE(closer.seen.value(0).title, QStringLiteral("Журнал"));
    QVERIFY2(fileShown.contains(Journal::defaultPath()), qPrintable(fileShown));

    closer.clear();
    closer.pushHandler(enter(QStringLiteral("postgresql://tl:secret@db.example/team"), &said[0]));
    closer.pushHandler(enter(QStringLiteral("postgresql://db.example:99999/team"), &said[1]));
    closer.pushHandler(enter(QStringLiteral("  ") + Server + QStringLiteral(" "), &said[2]));
    w.findChild<QAction *>(QStringLiteral("action_journalSettings"))->trigger();
    QVERIFY2(said[0].contains(QStringLiteral("указан пароль")), qPrintable(said[0]));
    QVERIFY2(said[1].contains(QStringLiteral("не распознано")) && said[1].contains(QStringLiteral("99999")),
             qPrintable(said[1]));
    QCOMPARE(said[2], QStringLiteral("accepted"));
    QCOMPARE(closer.seen.size(), 3);   // the one dialog, three answers, no other box

    // Kept at once: the six lines as they were, the location as the seventh.
    QCOMPARE(readFile(MainWindow::iniPath()), SixLines + Server.toUtf8() + "\r\n");
    QCOMPARE(w.journalLocation(), Server);
    QCOMPARE(w.journalSender()->location(), Server);
    // Nothing of the refused texts was kept anywhere.
    QVERIFY(!readFile(MainWindow::iniPath()).contains("secret"));

    // Emptied again: back to the six lines.
    closer.clear();
    closer.pushHandler(enter(QString(), &said[0]));
    w.findChild<QAction *>(QStringLiteral("action_journalSettings"))->trigger();
    QCOMPARE(said[0], QStringLiteral("accepted"));
    QCOMPARE(readFile(MainWindow::iniPath()), SixLines);
    QCOMPARE(w.journalLocation(), Journal::defaultPath());
}

void JournalSettingsTest::journalWindowShowsWhatWaits()
{
    // Two records wait in this computer's file for the team's server.
    for (int i = 0; i < 2; ++i) {
        Journal::Record r;
        r.kind = QStringLiteral("gas_zero");
        r.ok = true;
        QVERIFY(Journal::append(r, Server).ok());
    }
    QVERIFY(writeFile(MainWindow::iniPath(), SixLines + Server.toUtf8() + "\r\n"));
    MainWindow w;
    QCOMPARE(w.journalLocation(), Server);
    w.findChild<QAction *>(QStringLiteral("action_journal"))->trigger();
    auto *journal = w.findChild<JournalWindow *>();
    QVERIFY(journal);
    QCOMPARE(journal->records().size(), 2);
    QVERIFY2(journal->syncText().contains(QStringLiteral("Ожидают отправки на сервер: 2")), qPrintable(journal->syncText()));
    // The send at start cannot reach the server, and says so.
    QTRY_VERIFY2_WITH_TIMEOUT(!journal->syncText().contains(QStringLiteral("Отправки ещё не было")),
                              qPrintable(journal->syncText()), 60000);
    QVERIFY2(journal->syncText().contains(QStringLiteral("Сервер недоступен"))
                 || journal->syncText().contains(QStringLiteral("Отправка не удалась")),
             qPrintable(journal->syncText()));
    QVERIFY2(journal->syncText().contains(QStringLiteral("Ожидают отправки на сервер: 2")), qPrintable(journal->syncText()));

    // A record written by the program is counted at once.
    Journal::Record r;
    r.kind = QStringLiteral("gas_span");
    QVERIFY(w.writeJournal(r));
    QVERIFY2(journal->syncText().contains(QStringLiteral("Ожидают отправки на сервер: 3")), qPrintable(journal->syncText()));
    QCOMPARE(journal->records().size(), 3);

    // This computer's file alone: said so, with its path.
    QVERIFY(w.setJournalSetting(QString()));
    QVERIFY2(journal->syncText().contains(QStringLiteral("на этом компьютере")), qPrintable(journal->syncText()));
    QVERIFY(journal->syncText().contains(Journal::defaultPath()));
}

QTEST_MAIN(JournalSettingsTest)
#include "tst_journalsettings.moc"
