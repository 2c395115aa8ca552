// tervalo's command line, run as a program.
#include "tervalo_version.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

struct Result {
    int status = -1;
    QString out;
    QString err;
};

enum class Display { Offscreen, None };

QProcessEnvironment environment(const QString &portVariable, Display display = Display::Offscreen)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display == Display::None)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
    env.remove(QStringLiteral("TERVALO_PORT"));
    // a session's runtime folder, as a desktop gives one (Qt complains without)
    static QTemporaryDir runtimeDir;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    if (!portVariable.isNull())
        env.insert(QStringLiteral("TERVALO_PORT"), portVariable);
    return env;
}

Result tervalo(const QStringList &args, const QString &portVariable = QString(), Display display = Display::Offscreen)
{
    QProcess p;
    p.setProcessEnvironment(environment(portVariable, display));
    p.start(QStringLiteral(TERVALO_APP), args);
    p.waitForFinished(30000);
    Result r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

TEST(Tervalo, TellsItsVersionAndHelp)
{
    Result r = tervalo({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("tervalo " TERVALO_VERSION "\n"));

    r = tervalo({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"--port", "TERVALO_PORT", "emulator", "--check-kit", "--spin", "--version", "FILE"})
        EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word;
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST(Tervalo, BadArgumentsGiveOneLineAndStatus2)
{
    struct Case {
        QStringList args;
        const char *says; // in the one line
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--port"}, "--port"},
        {{"--spin", "2000"}, "--spin requires --check-kit"},
        {{"--check-kit", "--spin", "4096"}, "4096"},
        {{"--check-kit", "--spin", "x"}, "x"},
        // an experiment file ends in .json or exists
        {{"/nonexistent/notes.txt"}, "/nonexistent/notes.txt: neither a .json file nor an existing file"},
        {{"a.json", "b.json"}, "b.json"}, // one file at a time
        // Qt's own options are Qt's, the rest still checked
        {{"-platform", "offscreen", "--bogus"}, "--bogus"},
        {{"-style", "Fusion", "-reverse", "--port"}, "--port"},
        // the remote lab's address and files
        {{"--serve", "70000"}, "the port is a number from 0 to 65535"},
        {{"--serve", "lab.example.edu:8080"}, "lab.example.edu is no IP address"},
        {{"--serve", "[::1]8080"}, "[ADDRESS]:PORT"},
        {{"--tls-cert", "/etc/hostname"}, "--tls-cert requires --serve"},
        {{"--serve", "8080", "--remote-config", "/nonexistent/lab.json"}, "/nonexistent/lab.json"},
        // the Class window's server
        {{"--class", "http://class-server/"}, "--class: "},
        {{"--class", "postgresql://ada:secret@class-server/class"}, "--class: "},
    };
    // what a display would start, none is needed for
    for (const Display display : {Display::Offscreen, Display::None})
        for (const Case &c : cases) {
            const std::string what = c.args.join(' ').toStdString() + (display == Display::None ? " (no display)" : "");
            const Result r = tervalo(c.args, QString(), display);
            EXPECT_EQ(r.status, 2) << what << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << what;
            EXPECT_EQ(r.err.count('\n'), 1) << what << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith("tervalo: ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << what << ": " << r.err.toStdString();
        }
}

TEST(Tervalo, NeedsNoDisplayButForTheWindow)
{
    Result r = tervalo({"-style", "Fusion", "--version"}, QString(), Display::None);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("tervalo " TERVALO_VERSION "\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    r = tervalo({"--help"}, QString(), Display::None);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    r = tervalo({"--check-kit"}, "emulator", Display::None);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("kit check passed\n")) << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // the window has nowhere to go: one line, not Qt's abort
    r = tervalo({}, "emulator", Display::None);
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("tervalo: the window cannot be opened: no display")) << r.err.toStdString();
}

TEST(Tervalo, ADisplayThatCannotBeReachedEndsWithStatus1)
{
    QProcess p;
    QProcessEnvironment env = environment(QStringLiteral("emulator"), Display::None);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1999"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TERVALO_APP), {});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    // Qt's own notices first, then the program's line
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("tervalo: the window cannot be opened on display :1999: "))
        << err.toStdString();
}

TEST(Tervalo, CheckKitNamesTheCauseWhenTheDeviceDoesNotOpen)
{
    Result r = tervalo({"--check-kit", "--port", "/nonexistent/parport0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith("FAIL device /nonexistent/parport0: No such file or directory"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("kit check failed\n")) << r.out.toStdString();

    // the variable names the port; the option wins over it
    r = tervalo({"--check-kit"}, "/nonexistent/parport3");
    EXPECT_TRUE(r.out.startsWith("FAIL device /nonexistent/parport3: ")) << r.out.toStdString();
    r = tervalo({"--check-kit", "--port", "/nonexistent/parport4"}, "/nonexistent/parport3");
    EXPECT_TRUE(r.out.startsWith("FAIL device /nonexistent/parport4: ")) << r.out.toStdString();
    r = tervalo({"--check-kit", "--port", "/"});
    EXPECT_TRUE(r.out.startsWith("FAIL device /: Is a directory (not a parallel port device)")) << r.out.toStdString();
}

TEST(Tervalo, CheckKitPassesOnTheEmulatedKit)
{
    const Result r = tervalo({"--check-kit"}, "emulator");
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("ok   device emulator opened and claimed\nok   status reads: "))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ok   status changes with the motor at rest: 0 in 1 s")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("ok   all-zero word written\nkit check passed\n")) << r.out.toStdString();
}

TEST(Tervalo, SignalDuringTheCheckEndsItWithTheZeroWordAndStatus1)
{
    struct Case {
        int signal;
        const char *name;
        const char *after; // sent once this step's line is out
    };
    for (const Case &c :
         {Case{SIGTERM, "SIGTERM", "opened and claimed\n"}, Case{SIGINT, "SIGINT", "(at most 2 allowed)\n"},
          Case{SIGHUP, "SIGHUP", "(at most 2 allowed)\n"}}) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.setProcessEnvironment(environment(QStringLiteral("emulator")));
        p.start(QStringLiteral(TERVALO_APP), {"--check-kit", "--spin", "2000"});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(c.after) && p.state() == QProcess::Running && clock.elapsed() < 20000) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains(c.after)) << out.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        out += p.readAllStandardOutput();
        ASSERT_TRUE(ended) << "still running after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(out.endsWith(QByteArray("FAIL interrupted by ") + c.name
                                 + "\nok   all-zero word written\nkit check failed\n"))
            << out.toStdString();
        EXPECT_FALSE(out.contains("speed at actuator")) << "the spin went on: " << out.toStdString();
    }
}

namespace {

// One GET on the loopback, answered whole: the status line and the body.
QByteArray get(quint16 port, const QByteArray &path)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return {};
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // whole once the body has its Content-Length
    const auto whole = [&reply] {
        const int end = reply.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                                              .match(QString::fromLatin1(reply.left(end)));
        return m.hasMatch() && reply.size() - end - 4 >= m.captured(1).toInt();
    };
    while (!whole() && s.waitForReadyRead(5000))
        reply += s.readAll();
    return reply;
}

} // namespace

// --serve prints the address and the two codes once, and the page and the
// API answer there; a refused configuration serves nothing.
TEST(Tervalo, ServesTheRemoteLabAndPrintsItsCodes)
{
    QTemporaryDir dir;
    QProcessEnvironment env = environment(QStringLiteral("emulator"));
    env.insert(QStringLiteral("TERVALO_LIBRARY"), dir.filePath(QStringLiteral("runs.sqlite")));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TERVALO_APP), {"--serve", "127.0.0.1:0"});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.count('\n') < 3 && p.state() == QProcess::Running && clock.elapsed() < 30000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    const QStringList lines = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << out.toStdString() << p.readAllStandardError().toStdString();
    const QRegularExpression serving(QStringLiteral("^serving http://127\\.0\\.0\\.1:(\\d+)/$"));
    const QRegularExpressionMatch m = serving.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    const QRegularExpression code(QStringLiteral("^(viewer|driver) code: [0-9a-f]{32}$"));
    EXPECT_TRUE(code.match(lines[1]).hasMatch() && lines[1].startsWith(QLatin1String("viewer")))
        << lines[1].toStdString();
    EXPECT_TRUE(code.match(lines[2]).hasMatch() && lines[2].startsWith(QLatin1String("driver")))
        << lines[2].toStdString();
    const auto port = static_cast<quint16>(m.captured(1).toUInt());
    const QByteArray viewer = lines[1].section(QLatin1Char(' '), 2).toLatin1();
    EXPECT_TRUE(get(port, "/").startsWith("HTTP/1.1 200"));
    const QByteArray state = get(port, "/api/state?code=" + viewer);
    EXPECT_TRUE(state.startsWith("HTTP/1.1 200")) << state.toStdString();
    EXPECT_TRUE(state.contains("\"running\":false")) << state.toStdString();
    EXPECT_TRUE(get(port, "/api/state?code=0123456789abcdef0123456789abcdef").startsWith("HTTP/1.1 401"));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(10000));

    // a configuration refused whole: the key and the reason, nothing served
    const QString config = dir.filePath(QStringLiteral("lab.json"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"format": "tervalo-remote", "version": 1, "viewing": "open",
                "students": [{"name": "Bora", "code": "a-long-student-code"}], "slotMinutes": -3})");
    f.close();
    QProcess refused;
    refused.setProcessEnvironment(env);
    refused.start(QStringLiteral(TERVALO_APP), {"--serve", "127.0.0.1:0", "--remote-config", config});
    ASSERT_TRUE(refused.waitForFinished(30000));
    EXPECT_EQ(refused.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(refused.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("slotMinutes"))) << err.toStdString();
    EXPECT_TRUE(refused.readAllStandardOutput().isEmpty());
}
