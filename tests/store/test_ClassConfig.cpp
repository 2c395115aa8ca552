// Where the class server and the student come from: the option, the
// environment, the user's settings, the lab's (system-wide) settings, in
// that order; what the settings may hold (never a password).

#include "store/ClassConfig.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace tervalo;

namespace {

// The environment of a case, set for the case and put back after it.
class Variables {
public:
    ~Variables()
    {
        for (const auto &[name, value] : saved_)
            value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
    }
    void set(const char *name, const std::optional<QString> &value)
    {
        if (!saved_.count(name))
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        value ? qputenv(name, value->toUtf8()) : qunsetenv(name);
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

class ClassConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env.set("XDG_CONFIG_HOME", folder(QStringLiteral("home")));
        env.set("XDG_CONFIG_DIRS", folder(QStringLiteral("lab1")) + QLatin1Char(':') + folder(QStringLiteral("lab2")));
        env.set("TERVALO_CLASS_SERVER", std::nullopt);
        env.set("TERVALO_STUDENT", std::nullopt);
    }
    QString folder(const QString &name) const { return tmp.filePath(name); }
    QString file(const QString &name) const { return folder(name) + QStringLiteral("/Tervalo/Tervalo.conf"); }
    void write(const QString &name, const QByteArray &text) const
    {
        QDir().mkpath(folder(name) + QStringLiteral("/Tervalo"));
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
    Variables env;
};

} // namespace

TEST_F(ClassConfigTest, TheFirstPlaceThatNamesTheServerOrStudentWins)
{
    const QString option = QStringLiteral("postgresql://o@option/class"),
                  variable = QStringLiteral("postgresql://e@environment/class");
    struct Case {
        const char *what;
        std::optional<QString> option, variable;
        const char *home, *lab1, *lab2; // [class] lines of the files; nullptr: no file
        const char *server, *from;      // from: "option", "variable", or the settings file's folder
    } cases[] = {
        {"nowhere", {}, {}, nullptr, nullptr, nullptr, "", ""},
        {"the lab's settings",
         {},
         {},
         nullptr,
         "server=postgresql://lab@server1/class",
         nullptr,
         "postgresql://lab@server1/class",
         "lab1"},
        {"a later folder of XDG_CONFIG_DIRS",
         {},
         {},
         nullptr,
         "student=x",
         "server=postgresql://lab@server2/class",
         "postgresql://lab@server2/class",
         "lab2"},
        {"the first folder before the later",
         {},
         {},
         nullptr,
         "server=postgresql://lab@server1/class",
         "server=postgresql://lab@server2/class",
         "postgresql://lab@server1/class",
         "lab1"},
        {"the user's before the lab's",
         {},
         {},
         "server=postgresql://me@home/class",
         "server=postgresql://lab@server1/class",
         nullptr,
         "postgresql://me@home/class",
         "home"},
        {"an empty user's value turns the lab's off",
         {},
         {},
         "server=",
         "server=postgresql://lab@server1/class",
         nullptr,
         "",
         "home"},
        {"the environment before the settings",
         {},
         variable,
         "server=postgresql://me@home/class",
         "server=postgresql://lab@server1/class",
         nullptr,
         "postgresql://e@environment/class",
         "variable"},
        {"an empty variable turns the settings off",
         {},
         QString(),
         nullptr,
         "server=postgresql://lab@server1/class",
         nullptr,
         "",
         "variable"},
        {"the option before all", option, variable, "server=postgresql://me@home/class",
         "server=postgresql://lab@server1/class", nullptr, "postgresql://o@option/class", "option"},
    };
    for (const Case &c : cases) {
        for (const auto &[name, text] : {std::pair{"home", c.home}, {"lab1", c.lab1}, {"lab2", c.lab2}}) {
            QFile::remove(file(QLatin1String(name)));
            if (text)
                write(QLatin1String(name), QByteArray("[class]\n") + text + "\n");
        }
        env.set("TERVALO_CLASS_SERVER", c.variable);
        const ClassSetting s = ClassConfig::server(c.option);
        EXPECT_EQ(s.value, QString::fromUtf8(c.server)) << c.what;
        const QString from = QLatin1String(c.from);
        const QString expected = from == QLatin1String("option") ? QStringLiteral("--class-server")
            : from == QLatin1String("variable")                  ? QStringLiteral("TERVALO_CLASS_SERVER")
            : from.isEmpty()                                     ? QString()
                                                                 : file(from);
        EXPECT_EQ(s.from, expected) << c.what;
    }
    env.set("TERVALO_CLASS_SERVER", std::nullopt);

    // the student: option, variable, the user's settings; never the lab's
    write(QStringLiteral("lab1"), "[class]\nstudent=Everyone\n");
    QFile::remove(file(QStringLiteral("home")));
    EXPECT_FALSE(ClassConfig::student().given());
    write(QStringLiteral("home"), "[class]\nstudent=Ayşe Yılmaz\n");
    EXPECT_EQ(ClassConfig::student().value, QStringLiteral("Ayşe Yılmaz"));
    env.set("TERVALO_STUDENT", QStringLiteral("EXAM-117"));
    EXPECT_EQ(ClassConfig::student().value, QStringLiteral("EXAM-117"));
    EXPECT_EQ(ClassConfig::student(QStringLiteral(" Bora ")).value, QStringLiteral("Bora"));
    EXPECT_EQ(ClassConfig::student(QStringLiteral("Bora")).from, QStringLiteral("--student"));

    // a comma in a value written by hand is the value's own
    write(QStringLiteral("lab1"), "[class]\nserver=postgresql://lab@server1/class?application_name=lab%2C pc,7\n");
    EXPECT_EQ(ClassConfig::server().value,
              QStringLiteral("postgresql://lab@server1/class?application_name=lab%2C pc,7"));

    // what the place names must be a connection URI; the place is told
    write(QStringLiteral("lab1"), "[class]\nserver=mysql://lab/class\n");
    QFile::remove(file(QStringLiteral("home")));
    QString why;
    EXPECT_FALSE(ClassConfig::address(ClassConfig::server(), &why));
    EXPECT_TRUE(why.startsWith(file(QStringLiteral("lab1")) + QStringLiteral(": not a connection URI")))
        << why.toStdString();
}

TEST_F(ClassConfigTest, TheSettingsNeverHoldAPassword)
{
    write(QStringLiteral("home"), "[window]\nlanguage=tr\n");
    struct Case {
        const char *uri;
        const char *refusal; // part of the reason; nullptr: saved
    } cases[] = {
        {"postgresql://ayse@class-server/class?sslmode=require", nullptr},
        {"postgresql://ayse:hunter2@class-server/class", "not saved: a password does not belong in the URI"},
        {"postgresql://ayse@class-server/class?password=hunter2", "unknown parameter password"},
        {"http://class-server/", "not a connection URI"},
    };
    for (const Case &c : cases) {
        const QString said = ClassConfig::saveServer(QString::fromUtf8(c.uri));
        if (c.refusal)
            EXPECT_TRUE(said.contains(QLatin1String(c.refusal))) << c.uri << ": " << said.toStdString();
        else
            EXPECT_TRUE(said.isEmpty()) << c.uri << ": " << said.toStdString();
        EXPECT_FALSE(read(QStringLiteral("home")).contains("hunter2")) << c.uri;
    }
    EXPECT_EQ(ClassConfig::server().value, QStringLiteral("postgresql://ayse@class-server/class?sslmode=require"));
    // the file's other settings stay
    EXPECT_EQ(QSettings(file(QStringLiteral("home")), QSettings::IniFormat).value("window/language"),
              QStringLiteral("tr"));

    EXPECT_TRUE(ClassConfig::saveStudent(QStringLiteral("Çağrı Öztürk")).isEmpty());
    EXPECT_EQ(ClassConfig::student().value, QStringLiteral("Çağrı Öztürk"));
    EXPECT_TRUE(ClassConfig::saveStudent(QString(ClassConfig::kStudentLimit + 1, QLatin1Char('x')))
                    .startsWith(QLatin1String("not saved")));
    EXPECT_TRUE(ClassConfig::saveStudent(QStringLiteral("a\nb")).startsWith(QLatin1String("not saved")));
    EXPECT_EQ(ClassConfig::student().value, QStringLiteral("Çağrı Öztürk"));

    // none for this account, then the lab's again
    write(QStringLiteral("lab1"), "[class]\nserver=postgresql://lab@server1/class\n");
    EXPECT_TRUE(ClassConfig::saveServer(QString()).isEmpty());
    EXPECT_FALSE(ClassConfig::server().given());
    EXPECT_TRUE(ClassConfig::clearServer().isEmpty());
    EXPECT_EQ(ClassConfig::server().value, QStringLiteral("postgresql://lab@server1/class"));

    // a settings folder that cannot be made: the path and why
    QFile blocker(folder(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    env.set("XDG_CONFIG_HOME", folder(QStringLiteral("blocked")));
    const QString said = ClassConfig::saveStudent(QStringLiteral("Bora"));
    EXPECT_TRUE(said.startsWith(folder(QStringLiteral("blocked")))) << said.toStdString();
}
