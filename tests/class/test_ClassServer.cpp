// The class library on a real PostgreSQL server: runs sent whole and once,
// whatever happens to the connection or the server; the roles' limits; the
// connection problems a lab meets, each told in one line.
#include "ClassFixture.h"

#include "store/ClassServer.h"
#include "store/RunFiles.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace tervalo;
using namespace classtest;

namespace {

ClassRunContext contextOf(const QString &uuid, const QString &student = QStringLiteral("Ayşe Yılmaz"))
{
    ClassRunContext c;
    c.uuid = uuid;
    c.student = student;
    c.host = QStringLiteral("lab-pc-07");
    c.plantKind = QStringLiteral("simulation");
    c.programVersion = QStringLiteral("1.0");
    c.experiment = QStringLiteral("step-pi.json");
    c.experimentSha256 = QString(64, QLatin1Char('a'));
    return c;
}

int count(const QString &database, const QString &sql)
{
    return admin(database, sql).value(0).toInt();
}

// Whether the server holds the run exactly once, with all its rows.
void expectOnceAndWhole(const QString &database, const QString &uuid, std::size_t rows)
{
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs WHERE uuid = '%1'").arg(uuid)), 1);
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.samples WHERE run = '%1'").arg(uuid)),
              static_cast<int>(rows));
}

} // namespace

TEST(ClassServerAddress, TakesLibpqUrisAndRefusesPasswordsAndUnknownParameters)
{
    struct Case {
        const char *uri;
        const char *host, *user, *database;
        int port;
        const char *refusal; // part of the reason; nullptr: taken
    } cases[] = {
        {"postgresql://teacher@lab-server:5433/class?sslmode=require", "lab-server", "teacher", "class", 5433, nullptr},
        {"postgresql:///class?host=/run/postgresql", "/run/postgresql", "", "class", -1, nullptr},
        {"postgres://[::1]/class", "::1", "", "class", -1, nullptr},
        {"postgresql://teacher:secret@lab-server/class", "", "", "", -1, "password"},
        {"postgresql://lab-server/class?sslmode=sometimes", "", "", "", -1, "sslmode=sometimes"},
        {"postgresql://lab-server/class?options=-c%20x", "", "", "", -1, "unknown parameter options"},
        {"mysql://lab-server/class", "", "", "", -1, "not a connection URI"},
        {"postgresql://lab-server/a/b", "", "", "", -1, "'/'"},
    };
    for (const Case &c : cases) {
        QString why;
        const auto a = ClassServerAddress::parse(QString::fromUtf8(c.uri), &why);
        if (c.refusal) {
            EXPECT_FALSE(a) << c.uri;
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.refusal))) << c.uri << ": " << why.toStdString();
            continue;
        }
        ASSERT_TRUE(a) << c.uri << ": " << why.toStdString();
        EXPECT_EQ(a->host, QString::fromUtf8(c.host)) << c.uri;
        EXPECT_EQ(a->user, QString::fromUtf8(c.user)) << c.uri;
        EXPECT_EQ(a->database, QString::fromUtf8(c.database)) << c.uri;
        EXPECT_EQ(a->port, c.port) << c.uri;
        // the URI again reads as the same address
        const auto again = ClassServerAddress::parse(a->uri(), &why);
        ASSERT_TRUE(again) << a->uri().toStdString() << ": " << why.toStdString();
        EXPECT_EQ(again->uri(), a->uri());
        EXPECT_EQ(again->host, a->host);
    }
    EXPECT_EQ(ClassServer::loginFor(QStringLiteral("Ayşe Yılmaz")), QStringLiteral("ayse_yilmaz"));
    EXPECT_EQ(ClassServer::loginFor(QStringLiteral("  Çağrı Öztürk-Şen ")), QStringLiteral("cagri_ozturk_sen"));
    EXPECT_EQ(ClassServer::loginFor(QStringLiteral("2024-117")), QStringLiteral("s_2024_117"));
}

using ClassServerTest = ClassTest;

TEST_F(ClassServerTest, KeepsARunWholeAndListsItByTheSameFigures)
{
    const auto server = open();
    for (const bool fuzzy : {false, true}) {
        const RunRecord record = makeRun(321, fuzzy);
        const QString uuid = newUuid();
        bool stored = false;
        ASSERT_TRUE(server->send(contextOf(uuid), record, &stored)) << server->error().message().toStdString();
        EXPECT_TRUE(stored);
        // read back, the run's files are those of the run sent
        const std::unique_ptr<RunRecord> back = server->load(uuid);
        ASSERT_TRUE(back) << server->error().message().toStdString();
        EXPECT_EQ(RunFiles::csv(*back, 0, back->size()), RunFiles::csv(record, 0, record.size()));
        EXPECT_EQ(RunFiles::settingsJson(*back, 0, back->size()), RunFiles::settingsJson(record, 0, record.size()));

        const auto runs = server->runs();
        ASSERT_TRUE(runs);
        const auto line =
            std::find_if(runs->begin(), runs->end(), [&](const ClassRunLine &l) { return l.context.uuid == uuid; });
        ASSERT_NE(line, runs->end());
        EXPECT_EQ(line->context.student, QStringLiteral("Ayşe Yılmaz"));
        EXPECT_EQ(line->context.host, QStringLiteral("lab-pc-07"));
        EXPECT_EQ(line->context.experiment, QStringLiteral("step-pi.json"));
        EXPECT_EQ(line->gains, fuzzy ? QStringLiteral("3 / 12") : QStringLiteral("Kp=0.75 Ki=0.125"));
        EXPECT_EQ(line->startUtc, QString::fromStdString(utcText(record.settings().start)));
        EXPECT_EQ(line->durationS(), 321 * 0.2);
        const StepFigures figures = record.figures();
        for (std::size_t k = 0; k < kMetricCount; ++k) {
            const Figure &f = figures.figures[k];
            if (f.available())
                EXPECT_EQ(line->figures[k], f.value) << kMetrics[k].key;
            else
                EXPECT_TRUE(std::isnan(line->figures[k])) << kMetrics[k].key;
        }
    }
}

TEST_F(ClassServerTest, AResendMakesNoSecondCopyAndCarriesANewNameAndNote)
{
    const auto server = open();
    const RunRecord record = makeRun(200);
    ClassRunContext context = contextOf(newUuid());
    ASSERT_TRUE(server->send(context, record));
    // the acknowledgement lost: the same run once more, then renamed
    bool stored = true;
    ASSERT_TRUE(server->send(context, record, &stored)) << server->error().message().toStdString();
    EXPECT_FALSE(stored);
    context.name = QStringLiteral("second try");
    context.note = QStringLiteral("Kp too high, \"ringing\"");
    ASSERT_TRUE(server->send(context, record, &stored));
    EXPECT_FALSE(stored);
    expectOnceAndWhole(database, context.uuid, 200);
    EXPECT_EQ(admin(database, QStringLiteral("SELECT name || '|' || note FROM tervalo.runs")),
              QStringList{QStringLiteral("second try|Kp too high, \"ringing\"")});
    ASSERT_TRUE(server->update(context.uuid, QStringLiteral("third"), QString()));
    EXPECT_EQ(admin(database, QStringLiteral("SELECT name FROM tervalo.runs")), QStringList{QStringLiteral("third")});
}

TEST_F(ClassServerTest, TenSendersAtOnceLeaveEveryRunExactlyOnce)
{
    std::vector<RunRecord> records;
    std::vector<QString> uuids;
    for (int k = 0; k < 12; ++k) {
        records.push_back(makeRun(150 + k, k % 2 == 1, k));
        uuids.push_back(newUuid());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 10; ++t)
        senders.emplace_back([&, t] {
            ClassServer server(address(database));
            std::vector<std::size_t> order(records.size());
            for (std::size_t k = 0; k < order.size(); ++k)
                order[k] = k;
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            for (std::size_t k : order)
                if (!server.send(contextOf(uuids[k]), records[k]))
                    ++failures;
        });
    for (std::thread &s : senders)
        s.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 12);
    for (std::size_t k = 0; k < records.size(); ++k)
        expectOnceAndWhole(database, uuids[k], records[k].size());
}

TEST_F(ClassServerTest, AServerKilledDuringASendTakesTheRunOnceAndWholeAfterItsRestart)
{
    // a run long enough that the kill falls inside its transaction
    const RunRecord record = makeRun(72000);
    const QString uuid = newUuid();
    std::atomic<int> phase{0}; // 1: first send done; 2: server back; 3: second send done
    bool sent = true, resent = false;
    ClassServerError first, second;
    // one connection object, on a thread of its own as the forwarder's
    std::thread sender([&] {
        ClassServer server(address(database));
        sent = server.send(contextOf(uuid), record);
        first = server.error();
        phase = 1;
        while (phase != 2)
            QThread::msleep(5);
        resent = server.send(contextOf(uuid), record);
        second = server.error();
        phase = 3;
    });
    // the rows on their way: the samples statement is running
    bool seen = false;
    for (int k = 0; k < 3000 && phase == 0 && !seen; ++k) {
        seen = count(QStringLiteral("postgres"),
                     QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                                    "'INSERT INTO tervalo.samples%'"))
            > 0;
        if (!seen)
            QThread::msleep(2);
    }
    const bool crashed = crashServer();
    while (phase != 1)
        QThread::msleep(5);
    const bool started = startServer();
    phase = 2;
    sender.join();
    ASSERT_TRUE(crashed && started);
    if (seen) {
        EXPECT_FALSE(sent);
        EXPECT_EQ(first.kind, ClassServerError::Kind::Connection) << first.message().toStdString();
    }
    EXPECT_TRUE(resent) << second.message().toStdString();
    expectOnceAndWhole(database, uuid, 72000);
}

TEST_F(ClassServerTest, EachConnectionProblemIsOneClearLine)
{
    const Login ayse = addStudent(QStringLiteral("Ayşe"));
    struct Case {
        const char *what;
        ClassServerAddress address;
        QString password;
        ClassServerError::Kind kind;
        const char *reason;
    } cases[] = {
        {"wrong password", address(database, ayse.login), QStringLiteral("not-her-password"),
         ClassServerError::Kind::Connection, "password authentication failed"},
        {"unknown host",
         *ClassServerAddress::parse(QStringLiteral("postgresql://x@no-such-host.invalid/class")),
         {},
         ClassServerError::Kind::Connection,
         "could not translate host name"},
        {"TLS required, the server has none",
         address(database, {}, QStringLiteral("?sslmode=require")),
         {},
         ClassServerError::Kind::Connection,
         "server does not support SSL"},
        {"nothing listening",
         *ClassServerAddress::parse(QStringLiteral("postgresql://x@127.0.0.1:1/class")),
         {},
         ClassServerError::Kind::Connection,
         "Connection refused"},
        {"no such database",
         address(QStringLiteral("no_such_class")),
         {},
         ClassServerError::Kind::Connection,
         "does not exist"},
    };
    for (const Case &c : cases) {
        ClassServer server(c.address, c.password);
        EXPECT_FALSE(server.open()) << c.what;
        EXPECT_EQ(server.error().kind, c.kind) << c.what;
        const QString message = server.error().message();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << c.what;
        EXPECT_TRUE(message.startsWith(c.address.uri())) << c.what;
        // a run offered all the same is not taken, and no harm done
        EXPECT_FALSE(server.send(contextOf(newUuid()), makeRun(20))) << c.what;
    }
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 0);
}

TEST_F(ClassServerTest, AStudentReadsRenamesAndAnnotatesOnlyTheirOwnRuns)
{
    const Login ayse = addStudent(QStringLiteral("Ayşe")), bora = addStudent(QStringLiteral("Bora"));
    const QString hers = newUuid(), his = newUuid();
    {
        const auto a = open(&ayse);
        ASSERT_TRUE(a->send(contextOf(hers), makeRun(50))) << a->error().message().toStdString();
        const auto b = open(&bora);
        ASSERT_TRUE(b->send(contextOf(his, QStringLiteral("Bora")), makeRun(60))) << b->error().message().toStdString();
    }
    const auto b = open(&bora);
    // reading: only his own
    const auto runs = b->runs();
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ(runs->front().context.uuid, his);
    EXPECT_FALSE(b->load(hers));
    // changing hers: by an update, by a resend under her UUID
    EXPECT_FALSE(b->update(hers, QStringLiteral("mine now"), QString()));
    EXPECT_EQ(b->error().kind, ClassServerError::Kind::Refused);
    ClassRunContext stolen = contextOf(hers, QStringLiteral("Bora"));
    stolen.name = QStringLiteral("mine now");
    EXPECT_FALSE(b->send(stolen, makeRun(50)));
    EXPECT_TRUE(b->error().reason.contains(QLatin1String("another's"))) << b->error().reason.toStdString();
    // deleting: his own nor hers, nor purging
    EXPECT_FALSE(b->purge(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(b->error().reason.contains(QLatin1String("permission denied"))) << b->error().reason.toStdString();
    // nor through SQL of his own: every column but name and note is closed
    struct Raw {
        const char *sql;
        const char *error; // nullptr: runs, changing no row of hers
    } raw[] = {
        {"DELETE FROM tervalo.runs", "permission denied"},
        {"DELETE FROM tervalo.samples", "permission denied"},
        {"UPDATE tervalo.runs SET student = 'Bora'", "permission denied"},
        {"UPDATE tervalo.samples SET output = 0", "permission denied"},
        {"UPDATE tervalo.runs SET name = 'mine now' WHERE uuid <> '%1'", nullptr},
        {"INSERT INTO tervalo.samples (run, cycle) VALUES ('%2', 99999)", "row-level security"},
        {"INSERT INTO tervalo.runs (uuid, owner, start_utc, mode, controller, reference, settings, row_count) "
         "VALUES (gen_random_uuid(), '%3', now(), 'open', 'P', 1000, '{}', 0)",
         "row-level security"},
    };
    for (const Raw &r : raw) {
        const QString sql = QString::fromLatin1(r.sql)
                                .replace(QLatin1String("%1"), his)
                                .replace(QLatin1String("%2"), hers)
                                .replace(QLatin1String("%3"), ayse.login);
        const Answer a = query(database, bora.login, bora.password, sql);
        if (r.error)
            EXPECT_TRUE(a.error.contains(QLatin1String(r.error))) << r.sql << ": " << a.error.toStdString();
        else
            EXPECT_TRUE(a.error.isEmpty() && a.affected == 0) << r.sql << ": " << a.error.toStdString();
    }
    EXPECT_EQ(query(database, bora.login, bora.password, QStringLiteral("SELECT count(*) FROM tervalo.samples")).rows,
              QStringList{QStringLiteral("60")});
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 2);
    EXPECT_EQ(admin(database, QStringLiteral("SELECT name FROM tervalo.runs WHERE uuid = '%1'").arg(hers)),
              QStringList{QString()});
    EXPECT_EQ(admin(database, QStringLiteral("SELECT owner FROM tervalo.runs WHERE uuid = '%1'").arg(hers)),
              QStringList{ayse.login});
    // his own run he renames
    EXPECT_TRUE(b->update(his, QStringLiteral("PI, second"), QStringLiteral("better")))
        << b->error().message().toStdString();
}

TEST_F(ClassServerTest, ALibraryOfANewerVersionIsRefused)
{
    admin(database,
          QStringLiteral("UPDATE tervalo.schema_version SET version = %1").arg(ClassServer::kSchemaVersion + 1));
    ClassServer server(address(database));
    EXPECT_FALSE(server.open());
    EXPECT_EQ(server.error().kind, ClassServerError::Kind::Refused);
    EXPECT_TRUE(server.error().reason.contains(QLatin1String("newer version"))) << server.error().reason.toStdString();
    EXPECT_FALSE(server.send(contextOf(newUuid()), makeRun(20)));
    std::vector<QString> done;
    EXPECT_FALSE(server.init(done));
    EXPECT_TRUE(server.error().reason.contains(QLatin1String("newer version")));
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 0);
}
