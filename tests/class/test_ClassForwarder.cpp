// The class forwarder and tervalo-sim's forwarding against a real server:
// every run of a lab PC's library reaches the server once and whole, whether
// the server is down at the start, killed in the middle of a run or answered
// and then forgotten; ten forwarders at once; each connection problem one
// line with the runs kept; renames sent as updates; the exit statuses.
#include "ClassFixture.h"

#include "store/ClassForwarder.h"
#include "store/RunFiles.h"
#include "store/RunLibrary.h"
#include "tests/support/FakeLab.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

using namespace tervalo;
using namespace classtest;

namespace {

using ClassForwarderTest = ClassTest;

// Retries a few milliseconds apart, so that the tests need not wait.
ClassForwarder::Options fast()
{
    ClassForwarder::Options o;
    o.retry.first = std::chrono::milliseconds(20);
    o.retry.longest = std::chrono::milliseconds(200);
    o.runsPerRound = 2; // more than one round a pass
    return o;
}

int count(const QString &database, const QString &sql)
{
    return admin(database, sql).value(0).toInt();
}

// Whether the server holds the run exactly once, with all its rows as the
// library holds them.
void expectOnceAndWhole(const QString &database, const QString &uuid, std::size_t rows)
{
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs WHERE uuid = '%1'").arg(uuid)), 1)
        << uuid.toStdString();
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.samples WHERE run = '%1'").arg(uuid)),
              static_cast<int>(rows))
        << uuid.toStdString();
}

// A library at path with the runs stored in it (as the window stores them);
// their ids.
std::vector<std::int64_t> storeRuns(const QString &path, const std::vector<int> &cycles,
                                    const QString &student = QStringLiteral("Ayşe Yılmaz"))
{
    RunLibrary library(path);
    std::vector<std::int64_t> ids;
    RunContext context;
    context.student = student;
    for (std::size_t k = 0; k < cycles.size(); ++k) {
        const std::optional<std::int64_t> id =
            library.store(makeRun(cycles[k], k % 2 == 1, static_cast<int>(k)), context);
        EXPECT_TRUE(id) << library.error().message().toStdString();
        ids.push_back(id.value_or(0));
    }
    return ids;
}

std::vector<StoredRun> runsOf(const QString &path)
{
    RunLibrary library(path);
    return library.list();
}

// Every run of the library on the server once and whole, marked sent.
void expectAllArrived(const QString &database, const QString &path)
{
    for (const StoredRun &r : runsOf(path)) {
        EXPECT_EQ(r.forward, ForwardState::Sent) << r.uuid.toStdString() << ": " << r.forwardReason.toStdString();
        expectOnceAndWhole(database, r.uuid, static_cast<std::size_t>(r.rows));
    }
}

QProcessEnvironment environment(std::initializer_list<std::pair<const char *, QString>> values)
{
    QProcessEnvironment e;
    for (const auto &[k, v] : values)
        e.insert(QLatin1String(k), v);
    return e;
}

// The lines of a program's stderr.
QStringList lines(const QString &err)
{
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(RetryDelays, DoubleUpToTheLimitAndSpreadWithinIt)
{
    const RetryDelays d{std::chrono::seconds(5), std::chrono::minutes(5), 0.2};
    struct Case {
        int failures;
        double random;
        std::int64_t ms;
    } cases[] = {
        {1, 0.5, 5000},      {2, 0.5, 10000}, {3, 0.5, 20000}, {7, 0.5, 300000}, // 320 s: the limit
        {1000, 0.5, 300000}, {1, 0.0, 4000},  {1, 1.0, 6000},  {7, 1.0, 300000}, // never past the limit
        {7, 0.0, 240000},    {0, 0.5, 5000},  {-3, 0.5, 5000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.after(c.failures, c.random).count(), c.ms) << c.failures << " failures, random " << c.random;
}

TEST_F(ClassForwarderTest, SendsEveryRunOnceAndARenameOrNoteAsAnUpdate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    const std::vector<std::int64_t> ids = storeRuns(path, {120, 80, 95, 60, 33});
    QObject context;
    std::vector<std::pair<std::int64_t, ForwardState>> told;
    ClassForwarder::Callbacks callbacks;
    callbacks.forwarded = [&](std::int64_t id, ForwardState state, const QString &) { told.emplace_back(id, state); };
    ClassForwarder forwarder(path, address(database), {}, &context, callbacks, fast());
    ForwardOutcome o = forwarder.waitIdle();
    EXPECT_TRUE(o.complete()) << (o.reasons.empty() ? std::string() : o.reasons.front().toStdString());
    EXPECT_EQ(o.sent, 5);
    expectAllArrived(database, path);
    EXPECT_TRUE(waitFor([&] { return told.size() == 5; }));
    for (const auto &[id, state] : told)
        EXPECT_EQ(state, ForwardState::Sent) << id;

    // renamed, annotated, one deleted here: the changes go, the deletion not
    {
        RunLibrary library(path);
        ASSERT_TRUE(library.rename(ids[1], QStringLiteral("PI, second try")));
        ASSERT_TRUE(library.setNote(ids[3], QStringLiteral("Kp too high, \"ringing\"")));
        ASSERT_TRUE(library.remove(ids[4]));
        EXPECT_EQ(library.unsentCount(), 2);
    }
    forwarder.wake();
    o = forwarder.waitIdle();
    EXPECT_TRUE(o.complete());
    EXPECT_EQ(o.updated, 2);
    EXPECT_EQ(o.sent, 0); // nothing sent whole again
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 5);
    const auto onServer = [&](std::int64_t id) {
        const QString uuid = RunLibrary(path).run(id)->uuid;
        return admin(database,
                     QStringLiteral("SELECT name || '|' || note FROM tervalo.runs WHERE uuid = '%1'").arg(uuid))
            .value(0);
    };
    EXPECT_EQ(onServer(ids[1]), QStringLiteral("PI, second try|"));
    EXPECT_EQ(onServer(ids[3]), QStringLiteral("|Kp too high, \"ringing\""));
    expectAllArrived(database, path);
}

TEST_F(ClassForwarderTest, AResendAfterALostAcknowledgementMakesNoSecondCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    const std::vector<std::int64_t> ids = storeRuns(path, {400, 250});
    {
        ClassForwarder forwarder(path, address(database), {}, nullptr, {}, fast());
        ASSERT_TRUE(forwarder.waitIdle().complete());
    }
    // the server committed, the library never heard (the program ended
    // before it could mark the runs): both go again
    {
        RunLibrary library(path);
        for (std::int64_t id : ids)
            ASSERT_TRUE(library.markForwarded(id, ForwardState::Local, QStringLiteral("the answer was lost")));
    }
    ClassForwarder again(path, address(database), {}, nullptr, {}, fast());
    const ForwardOutcome o = again.waitIdle();
    EXPECT_TRUE(o.complete());
    EXPECT_EQ(o.sent, 2);
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 2);
    expectAllArrived(database, path);
}

TEST_F(ClassForwarderTest, ARefusedRunKeepsTheServersReasonAndIsOfferedAgainAtTheNextStart)
{
    const Login ayse = addStudent(QStringLiteral("Ayşe")), bora = addStudent(QStringLiteral("Bora"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    const std::vector<std::int64_t> ids = storeRuns(path, {60, 70}, QStringLiteral("Bora"));
    // the server holds another's run under the first one's UUID
    {
        ClassRunContext hers;
        hers.uuid = RunLibrary(path).run(ids[0])->uuid;
        const auto server = open(&ayse);
        ASSERT_TRUE(server->send(hers, makeRun(30)));
    }
    const ClassServerAddress his = address(database, bora.login);
    {
        ClassForwarder forwarder(path, his, bora.password, nullptr, {}, fast());
        ForwardOutcome o = forwarder.waitIdle();
        EXPECT_EQ(o.sent, 1);
        EXPECT_EQ(o.refused, 1);
        EXPECT_EQ(o.remaining, 1);
        EXPECT_FALSE(o.serverUnreachable);
        const StoredRun refused = *RunLibrary(path).run(ids[0]);
        EXPECT_EQ(refused.forward, ForwardState::Refused);
        EXPECT_TRUE(refused.forwardReason.contains(QLatin1String("another's"))) << refused.forwardReason.toStdString();
        EXPECT_EQ(RunLibrary(path).run(ids[1])->forward, ForwardState::Sent);
        // later passes leave it be
        forwarder.wake();
        o = forwarder.waitIdle();
        EXPECT_EQ(forwarder.passes(), 2);
        EXPECT_EQ(o.refused, 0);
        EXPECT_EQ(o.remaining, 1);
    }
    // the next start offers it again
    ClassForwarder again(path, his, bora.password, nullptr, {}, fast());
    EXPECT_EQ(again.waitIdle().refused, 1);
    const Program p = run(tervaloSim(),
                          {QStringLiteral("--library"), path, QStringLiteral("--forward"),
                           QStringLiteral("--class-server"), uri(database, bora.login)},
                          environment({{"PGPASSWORD", bora.password}}));
    EXPECT_EQ(p.status, 3) << p.err.toStdString();
    ASSERT_EQ(lines(p.err).size(), 1) << p.err.toStdString();
    EXPECT_TRUE(p.err.contains(QLatin1String("1 run kept"))) << p.err.toStdString();
    EXPECT_TRUE(p.err.contains(QLatin1String("another's"))) << p.err.toStdString();
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 2);
}

TEST_F(ClassForwarderTest, AServerDownAtTheStartGetsTheRunsWhenItIsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    storeRuns(path, {150, 70, 90});
    ASSERT_TRUE(stopServer());
    // tervalo-sim at the lab PC: kept, said once, status 3
    const Program sim = run(tervaloSim(),
                            {QStringLiteral("--library"), path, QStringLiteral("--forward"),
                             QStringLiteral("--class-server"), uri(database)});
    EXPECT_EQ(sim.status, 3) << sim.err.toStdString();
    ASSERT_EQ(lines(sim.err).size(), 1) << sim.err.toStdString();
    EXPECT_TRUE(sim.err.contains(QLatin1String("3 runs kept in"))) << sim.err.toStdString();
    EXPECT_TRUE(sim.err.contains(QLatin1String("Connection refused"))) << sim.err.toStdString();
    const std::vector<StoredRun> kept = runsOf(path);
    EXPECT_EQ(kept.back().forward, ForwardState::Local); // the oldest, tried first
    EXPECT_TRUE(kept.back().forwardReason.contains(QLatin1String("Connection refused")))
        << kept.back().forwardReason.toStdString();

    // the window's forwarder: retries, one message for the whole streak
    QObject context;
    QStringList failed;
    int recovered = 0;
    ClassForwarder::Callbacks callbacks;
    callbacks.failed = [&](const QString &m) { failed << m; };
    callbacks.recovered = [&] { ++recovered; };
    ClassForwarder forwarder(path, address(database), {}, &context, callbacks, fast());
    EXPECT_TRUE(waitFor([&] { return forwarder.passes() >= 4; }));
    EXPECT_TRUE(forwarder.waitIdle().serverUnreachable);
    ASSERT_TRUE(startServer());
    EXPECT_TRUE(waitFor([&] { return forwarder.waitIdle().complete(); }));
    EXPECT_TRUE(waitFor([&] { return recovered == 1; }));
    EXPECT_EQ(failed.size(), 1) << failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed.value(0).startsWith(uri(database))) << failed.value(0).toStdString();
    expectAllArrived(database, path);
}

TEST_F(ClassForwarderTest, AServerKilledDuringAForwardTakesTheRunOnceAndWholeAfterItsRestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    // a run long enough that the kill falls inside its transaction
    storeRuns(path, {72000, 300});
    ClassForwarder forwarder(path, address(database), {}, nullptr, {}, fast());
    bool seen = false;
    for (int k = 0; k < 3000 && !seen; ++k) {
        seen = count(QStringLiteral("postgres"),
                     QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
                                    "'INSERT INTO tervalo.samples%'"))
            > 0;
        if (!seen)
            QThread::msleep(2);
    }
    RecordProperty("killed_inside_the_send", seen ? "yes" : "no");
    ASSERT_TRUE(crashServer());
    QThread::msleep(100); // the forwarder meets the server gone
    ASSERT_TRUE(startServer());
    EXPECT_TRUE(waitFor([&] { return forwarder.waitIdle().complete(); }, 60000));
    if (seen) {
        EXPECT_GE(forwarder.passes(), 2); // the pass the kill broke, then the one that sent it
    }
    expectAllArrived(database, path);
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 2);
}

TEST_F(ClassForwarderTest, TenForwardingProcessesAtOnceLeaveEveryRunExactlyOnce)
{
    // five lab PCs' libraries, each forwarded by two copies of the program at once
    QTemporaryDir dir;
    struct Pc {
        QString library;
        Login login;
    };
    std::vector<Pc> pcs;
    int runs = 0;
    for (int k = 0; k < 5; ++k) {
        const QString student = QStringLiteral("Student %1").arg(k);
        Pc pc{dir.filePath(QStringLiteral("pc%1.sqlite").arg(k)), addStudent(student)};
        storeRuns(pc.library, {100 + k, 200, 50 + 3 * k, 75}, student);
        runs += 4;
        pcs.push_back(pc);
    }
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int copy = 0; copy < 2; ++copy)
        for (const Pc &pc : pcs) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("PGPASSWORD"), pc.login.password);
            p->setProcessEnvironment(e);
            p->start(tervaloSim(),
                     {QStringLiteral("--library"), pc.library, QStringLiteral("--forward"),
                      QStringLiteral("--class-server"), uri(database, pc.login.login)});
            processes.push_back(std::move(p));
        }
    for (const auto &p : processes) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), runs);
    for (const Pc &pc : pcs) {
        expectAllArrived(database, pc.library);
        EXPECT_EQ(
            count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs WHERE owner = '%1'").arg(pc.login.login)),
            4);
    }
}

TEST_F(ClassForwarderTest, EachConnectionProblemIsOneLineAndTheRunIsKept)
{
    const Login ayse = addStudent(QStringLiteral("Ayşe"));
    struct Case {
        const char *what;
        QString uri;
        QString password; // PGPASSWORD
        const char *reason;
    } cases[] = {
        {"wrong password", uri(database, ayse.login), QStringLiteral("not-her-password"),
         "password authentication failed"},
        {"no password", uri(database, ayse.login), QString(), "no password supplied"},
        {"unknown host", QStringLiteral("postgresql://x@no-such-host.invalid/class"), ayse.password,
         "could not translate host name"},
        {"TLS required, the server has none", uri(database, ayse.login, QStringLiteral("?sslmode=require")),
         ayse.password, "server does not support SSL"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
        // the run is made, stored and offered to the server
        const Program p =
            run(tervaloSim(),
                {QStringLiteral("--controller"), QStringLiteral("PI"), QStringLiteral("--kp"), QStringLiteral("0.2"),
                 QStringLiteral("--ki"), QStringLiteral("1"), QStringLiteral("--cycles"), QStringLiteral("40"),
                 QStringLiteral("--summary"), QStringLiteral("--library"), path, QStringLiteral("--class-server"),
                 c.uri, QStringLiteral("--student"), QStringLiteral("Ayşe Yılmaz")},
                environment({{"PGPASSWORD", c.password}}));
        EXPECT_EQ(p.status, 3) << c.what << ": " << p.err.toStdString();
        EXPECT_TRUE(p.out.contains("overshoot_pct,")) << c.what; // the run itself went on
        const QStringList said = lines(p.err);
        ASSERT_EQ(said.size(), 1) << c.what << ": " << p.err.toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String(c.reason))) << c.what << ": " << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String("1 run kept in ") + path)) << c.what;
        const std::vector<StoredRun> kept = runsOf(path);
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(kept[0].forward, ForwardState::Local) << c.what;
        EXPECT_EQ(kept[0].student, QStringLiteral("Ayşe Yılmaz")) << c.what;
        EXPECT_TRUE(kept[0].forwardReason.contains(QLatin1String(c.reason)))
            << c.what << ": " << kept[0].forwardReason.toStdString();
    }
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 0);

    // a class library of a newer program: refused as a whole, the runs kept
    admin(database,
          QStringLiteral("UPDATE tervalo.schema_version SET version = %1").arg(ClassServer::kSchemaVersion + 1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    storeRuns(path, {40});
    const Program p = run(tervaloSim(),
                          {QStringLiteral("--library"), path, QStringLiteral("--forward"),
                           QStringLiteral("--class-server"), uri(database)});
    EXPECT_EQ(p.status, 3) << p.err.toStdString();
    EXPECT_EQ(lines(p.err).size(), 1) << p.err.toStdString();
    EXPECT_TRUE(p.err.contains(QLatin1String("newer version"))) << p.err.toStdString();
    EXPECT_EQ(runsOf(path).front().forward, ForwardState::Local);
    EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), 0);
}

TEST_F(ClassForwarderTest, TervaloSimExitStatusesAndWhereTheServerIsNamed)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home")), lab = dir.filePath(QStringLiteral("lab"));
    const auto settings = [](const QString &folder, const QByteArray &text) {
        QDir().mkpath(folder + QStringLiteral("/Tervalo"));
        QFile f(folder + QStringLiteral("/Tervalo/Tervalo.conf"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    settings(lab, "[class]\nserver=" + uri(database).toUtf8() + "\n");
    const QString notALibrary = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notALibrary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
    }
    const QStringList aRun = {QStringLiteral("--controller"), QStringLiteral("P"),        QStringLiteral("--kp"),
                              QStringLiteral("0.5"),          QStringLiteral("--cycles"), QStringLiteral("25"),
                              QStringLiteral("--summary")};
    // no user or lab settings but those a case gives
    const QProcessEnvironment none = environment({{"XDG_CONFIG_HOME", dir.filePath(QStringLiteral("nohome"))},
                                                  {"XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("nolab"))}});
    struct Case {
        const char *what;
        QStringList args; // after --library FILE
        std::vector<std::pair<const char *, QString>> env;
        int status;
        const char *said;    // part of stderr; nullptr: nothing said
        const char *student; // the run the server got; nullptr: nothing new on the server
    } cases[] = {
        {"a run stored and sent",
         aRun
             + QStringList{QStringLiteral("--class-server"), uri(database), QStringLiteral("--student"),
                           QStringLiteral("Ayşe Yılmaz")},
         {},
         0,
         nullptr,
         "Ayşe Yılmaz"},
        {"server and student from the environment",
         aRun,
         {{"TERVALO_CLASS_SERVER", uri(database)}, {"TERVALO_STUDENT", QStringLiteral("Bora Kaya")}},
         0,
         nullptr,
         "Bora Kaya"},
        {"the lab's settings, the student's own",
         aRun,
         {{"XDG_CONFIG_DIRS", lab}, {"XDG_CONFIG_HOME", home}},
         0,
         nullptr,
         "Cem Su"},
        {"nothing left to forward",
         {QStringLiteral("--forward"), QStringLiteral("--class-server"), uri(database)},
         {},
         0,
         nullptr,
         nullptr},
        {"the option before the environment",
         aRun + QStringList{QStringLiteral("--class-server"), uri(database)},
         {{"TERVALO_CLASS_SERVER", QStringLiteral("postgresql://x@no-such-host.invalid/class")},
          {"TERVALO_STUDENT", QStringLiteral("Deniz")}},
         0,
         nullptr,
         "Deniz"},
        {"an account that turned the lab's server off",
         aRun,
         {{"XDG_CONFIG_DIRS", lab}, {"XDG_CONFIG_HOME", dir.filePath(QStringLiteral("off"))}},
         0,
         nullptr,
         nullptr},
        {"a password in the option",
         aRun + QStringList{QStringLiteral("--class-server"), QStringLiteral("postgresql://x:secret@localhost/class")},
         {},
         2,
         "a password does not belong in the URI",
         nullptr},
        {"a password in the environment",
         aRun,
         {{"TERVALO_CLASS_SERVER", QStringLiteral("postgresql://x:secret@localhost/class")}},
         1,
         "TERVALO_CLASS_SERVER: a password does not belong",
         nullptr},
        {"--forward with no server named", {QStringLiteral("--forward")}, {}, 2, "no class server named", nullptr},
    };
    settings(home, "[class]\nstudent=Cem Su\n");
    settings(dir.filePath(QStringLiteral("off")), "[class]\nserver=\n");
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    int onServer = 0;
    for (const Case &c : cases) {
        QProcessEnvironment env = none;
        for (const auto &[k, v] : c.env)
            env.insert(QLatin1String(k), v);
        const Program p = run(tervaloSim(), QStringList{QStringLiteral("--library"), path} + c.args, env);
        EXPECT_EQ(p.status, c.status) << c.what << ": " << p.err.toStdString();
        if (c.said)
            EXPECT_TRUE(p.err.contains(QLatin1String(c.said))) << c.what << ": " << p.err.toStdString();
        else
            EXPECT_TRUE(p.err.isEmpty()) << c.what << ": " << p.err.toStdString();
        if (c.student) {
            ++onServer;
            EXPECT_EQ(admin(database,
                            QStringLiteral("SELECT student FROM tervalo.runs ORDER BY received_utc DESC "
                                           "LIMIT 1")),
                      QStringList{QString::fromUtf8(c.student)})
                << c.what;
        }
        EXPECT_EQ(count(database, QStringLiteral("SELECT count(*) FROM tervalo.runs")), onServer) << c.what;
    }
    // the run of the account that turned the server off stays local
    std::vector<StoredRun> stored = runsOf(path);
    EXPECT_EQ(stored.front().forward, ForwardState::Local);
    expectOnceAndWhole(database, stored.back().uuid, 25);

    // other failures: a library that is none, or not there
    for (const QString &library : {notALibrary, dir.filePath(QStringLiteral("missing.sqlite"))}) {
        const Program p = run(tervaloSim(),
                              {QStringLiteral("--library"), library, QStringLiteral("--forward"),
                               QStringLiteral("--class-server"), uri(database)});
        EXPECT_EQ(p.status, 1) << library.toStdString() << ": " << p.err.toStdString();
        EXPECT_EQ(lines(p.err).size(), 1) << p.err.toStdString();
        EXPECT_TRUE(p.err.contains(library)) << p.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.sqlite"))));
}

// The lab at the PC: each run stored at STOP goes on to the class server
// with the student's name, and the lab tells the run's new state.
TEST_F(ClassForwarderTest, TheLabSendsOnEachRunItStores)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    tervalo::test::FakeLab f;
    f.lab.openLibrary(path);
    RunContext context = f.lab.context();
    context.student = QStringLiteral("Ayşe");
    f.lab.setContext(context);
    f.lab.useClassServer(address(database));
    EXPECT_TRUE(f.lab.forwarding());
    std::vector<ForwardState> told;
    QObject::connect(&f.lab, &tervalo::Lab::runForwarded,
                     [&told](qint64, ForwardState state, const QString &) { told.push_back(state); });
    for (int run = 0; run < 2; ++run) {
        f.start();
        for (int k = 0; k < 5 + run; ++k)
            f.cycleOnce();
        f.stop();
    }
    EXPECT_TRUE(waitFor([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (std::vector<ForwardState>{ForwardState::Sent, ForwardState::Sent}));
    expectAllArrived(database, path);
    EXPECT_EQ(admin(database, QStringLiteral("SELECT student FROM tervalo.runs GROUP BY student")),
              QStringList{QStringLiteral("Ayşe")});
    f.lab.useClassServer(std::nullopt);
    EXPECT_FALSE(f.lab.forwarding());
}
