// The windows built on a lab with no main window: this program links the
// windows' library and the lab's, never the main window's, so a window that
// reaches for the main window does not link here.
#include "store/ExperimentFile.h"
#include "store/RunLibrary.h"
#include "tests/support/FakeLab.h"
#include "tests/support/ScratchHome.h"
#include "ui/windows/ExperimentMenu.h"
#include "ui/windows/RunsWindow.h"
#include "ui/windows/SurfaceWindow.h"
#include "ui/windows/TuningWindow.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tervalo;
using tervalo::test::FakeLab;

namespace {

struct WindowsOnLab : ::testing::Test {
    FakeLab f;
    QWidget window;
    QWidget graph{&window};
    QMenu graphMenu, ruleMenu;
    MenuHost host{&window, &graphMenu, &ruleMenu, &graph};

    // A finished run of the lab's set-up, Y rising by step a cycle.
    RunRecord finishedRun(long long cycles, double step)
    {
        RunRecord run(20);
        run.start(f.settings());
        for (long long c = 1; c <= cycles; ++c) {
            RunRow row;
            row.cycle = c;
            row.y = step * static_cast<double>(c);
            run.append(row);
        }
        run.stop();
        return run;
    }

    bool logged(const std::string &line) const { return std::find(f.log.begin(), f.log.end(), line) != f.log.end(); }
};

} // namespace

// Each window puts its entry in its menu and follows the lab's language.
TEST_F(WindowsOnLab, EntriesAreAddedAndRetitledWithTheLanguage)
{
    SurfaceWindow *surface = SurfaceWindow::attach(f.lab, host);
    TuningWindow *tuning = TuningWindow::attach(f.lab, host);
    ASSERT_EQ(ruleMenu.actions().size(), 1);
    ASSERT_EQ(graphMenu.actions().size(), 1);
    const QString surfaceEnglish = ruleMenu.actions()[0]->text();
    const QString tuneEnglish = graphMenu.actions()[0]->text();
    EXPECT_FALSE(surfaceEnglish.isEmpty());
    EXPECT_FALSE(tuneEnglish.isEmpty());
    f.lab.reportLanguage(false);
    EXPECT_NE(ruleMenu.actions()[0]->text(), surfaceEnglish);
    EXPECT_NE(graphMenu.actions()[0]->text(), tuneEnglish);
    EXPECT_EQ(surface->parentWidget(), &window);
    EXPECT_EQ(tuning->parentWidget(), &window);
}

// The surface's saves open in the experiment folder with the lab's mode, the
// fuzzy controller and the time now as the name.
TEST_F(WindowsOnLab, TheSurfacesSavesOfferANameInTheExperimentFolder)
{
    test::ScratchHome home;
    f.mode = RunMode::Kit;
    f.controller = RunController::PI; // the surface is the fuzzy controller's all the same
    SurfaceWindow surface(f.lab);
    std::vector<QString> offered;
    surface.askPath = [&offered](const QString &, const QString &, const QString &suggested) {
        offered.push_back(suggested);
        return QString();
    };
    const QList<QPushButton *> buttons = surface.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    for (QPushButton *b : buttons)
        b->click();
    ASSERT_EQ(offered.size(), 2u);
    const QRegularExpression name(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(home.experimentFolder())
                                            + "/kit-fuzzy-\\d{4}-\\d\\d-\\d\\d-\\d{4}-surface\\.(png|csv)"));
    for (const QString &path : offered)
        EXPECT_TRUE(name.match(path).hasMatch()) << path.toStdString();
    EXPECT_TRUE(offered[0].endsWith(".png"));
    EXPECT_TRUE(offered[1].endsWith(".csv"));
}

// The surface is computed from the lab's set-up, and follows its edits.
TEST_F(WindowsOnLab, TheSurfaceReadsTheLabsSetUp)
{
    SurfaceWindow surface(f.lab);
    surface.setGridPoints(5);
    surface.recompute();
    ASSERT_TRUE(surface.surface().has_value()) << surface.problem().toStdString();
    const std::string before = surface.surface()->csv();
    for (int cell = 0; cell < 49; ++cell)
        f.setRuleTerm(cell, 6); // every rule PB
    surface.recompute();
    ASSERT_TRUE(surface.surface().has_value());
    EXPECT_NE(surface.surface()->csv(), before);
}

// An experiment file reaches the run through the controls, as a click does;
// while a run goes on it is refused and nothing changes.
TEST_F(WindowsOnLab, AnExperimentIsAppliedThroughTheControls)
{
    QTemporaryDir dir;
    Experiment e;
    e.mode = RunMode::Kit;
    e.controller = "PI";
    e.kp = 0.4;
    e.ki = 0.1;
    e.reference = 1200;
    e.program.add({5, TestEvent::Kind::Reference, 1500});
    const QString path = dir.filePath(QStringLiteral("pi.json"));
    ASSERT_FALSE(ExperimentFile::write(e, path));

    ExperimentMenu menu(f.lab, host);
    std::vector<QString> errors;
    menu.showError = [&errors](const QString &, const QString &m) { errors.push_back(m); };
    f.start();
    EXPECT_FALSE(menu.openFile(path));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(logged("controller PI"));
    f.stop();

    ASSERT_TRUE(menu.openFile(path)) << (errors.empty() ? "" : errors.back().toStdString());
    EXPECT_TRUE(logged("mode " + std::to_string(static_cast<int>(RunMode::Kit))));
    EXPECT_TRUE(logged("controller PI"));
    EXPECT_TRUE(logged("reference 1200"));
    EXPECT_EQ(f.lab.testProgram().program().events().size(), 1u);
    EXPECT_EQ(&menu.runner(), &f.lab.testProgram());
}

// The Runs window pins onto the lab's baseline and its Unpin follows the
// lab, however the baseline was cleared.
TEST_F(WindowsOnLab, TheRunsWindowPinsOntoTheLab)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    std::int64_t id = 0;
    {
        RunLibrary library(path);
        id = library.store(finishedRun(6, 50)).value_or(0);
        ASSERT_GT(id, 0);
    }
    f.lab.openLibrary(path);
    RunsWindow runs(f.lab);
    runs.refresh();
    EXPECT_EQ(runs.path(), path);
    ASSERT_TRUE(runs.pinRun(id));
    EXPECT_TRUE(f.lab.hasBaseline());
    EXPECT_EQ(f.lab.baselineCycles(), 6u);
    EXPECT_TRUE(runs.action(RunsWindow::Text::Unpin)->isEnabled());
    f.lab.clearBaseline(); // elsewhere: the graph's own entry
    EXPECT_FALSE(runs.pinned());
    EXPECT_FALSE(runs.action(RunsWindow::Text::Unpin)->isEnabled());
}

// While the lab sends its runs on to a class server the Runs window shows
// each run's state there, says that deleting here keeps the server's copy,
// and "Class server…" changes the server for this account.
TEST_F(WindowsOnLab, TheRunsWindowShowsWhatTheClassServerHas)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    std::int64_t sent = 0, local = 0;
    {
        const RunRecord run = finishedRun(12, 80);
        RunLibrary library(path);
        sent = library.store(run).value_or(0);
        local = library.store(run).value_or(0);
        ASSERT_TRUE(sent > 0 && local > 0);
        ASSERT_TRUE(library.markForwarded(sent, ForwardState::Sent));
    }
    f.lab.openLibrary(path);
    RunsWindow runs(f.lab);
    runs.refresh();
    EXPECT_TRUE(runs.table()->isColumnHidden(RunsTableModel::ClassServer)); // no class server yet

    f.lab.useClassServer(
        ClassServerAddress::parse(QStringLiteral("postgresql://nobody@127.0.0.1:1/class?connect_timeout=1")));
    runs.refresh();
    EXPECT_FALSE(runs.table()->isColumnHidden(RunsTableModel::ClassServer));
    const auto state = [&runs](std::int64_t id) {
        for (int row = 0; row < runs.model()->rowCount(); ++row) {
            const QModelIndex at = runs.model()->index(row, RunsTableModel::ClassServer);
            if (at.data(RunsTableModel::IdRole).toLongLong() == id)
                return at.data().toString();
        }
        return QString();
    };
    EXPECT_EQ(state(sent), QStringLiteral("sent"));
    EXPECT_EQ(state(local), QStringLiteral("on this PC"));

    QString asked;
    runs.confirm = [&asked](const QString &, const QString &question) {
        asked = question;
        return false;
    };
    runs.select({sent});
    runs.deleteAsked();
    EXPECT_TRUE(asked.contains(QLatin1String("keeps its copy"))) << asked.toStdString();
    runs.select({local});
    runs.deleteAsked();
    EXPECT_FALSE(asked.contains(QLatin1String("keeps its copy")));

    // none for this account: forwarding ends, the column goes
    runs.askText = [](const QString &, const QString &, const QString &) { return std::optional<QString>(QString()); };
    EXPECT_TRUE(runs.classServerAsked());
    EXPECT_FALSE(f.lab.forwarding());
    EXPECT_TRUE(runs.table()->isColumnHidden(RunsTableModel::ClassServer));
    // a URI with a password is not kept
    std::vector<QString> errors;
    runs.showError = [&errors](const QString &, const QString &m) { errors.push_back(m); };
    runs.askText = [](const QString &, const QString &, const QString &) {
        return std::optional<QString>(QStringLiteral("postgresql://ayse:secret@lab/class"));
    };
    EXPECT_FALSE(runs.classServerAsked());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QLatin1String("password"))) << errors[0].toStdString();
    qunsetenv("XDG_CONFIG_HOME");
}

// The Tuning window's bump tests are kept apart from the runs.
TEST_F(WindowsOnLab, TheRunsWindowShowsBumpTestsApart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.sqlite"));
    f.lab.openLibrary(path);
    for (int k = 0; k < 3; ++k) { // a run, a bump test, a run: the kind is the one run's
        if (k == 1)
            f.lab.setRunBumpTest(BumpTestResult{700, 900, PlantModel{1.26, -3, 0.3, 0.2}, 1.5});
        f.start();
        for (int c = 0; c < 12; ++c)
            f.cycleOnce();
        f.stop();
    }
    f.lab.waitForLibrary();
    RunsWindow runs(f.lab);
    runs.refresh();
    ASSERT_EQ(runs.sorted()->rowCount(), 2); // the runs
    EXPECT_FALSE(runs.showingBumpTests());
    runs.action(RunsWindow::Text::BumpTests)->trigger();
    EXPECT_TRUE(runs.showingBumpTests());
    ASSERT_EQ(runs.sorted()->rowCount(), 1); // the bump test
    const QModelIndex at = runs.sorted()->index(0, RunsTableModel::Controller);
    EXPECT_EQ(at.data().toString(), QStringLiteral("bump test"));
    EXPECT_EQ(runs.sorted()->index(0, RunsTableModel::Settings).data().toString(),
              QString::fromUtf8("700 → 900, K = 1.26, τ = 0.3 s"));
    EXPECT_TRUE(runs.sorted()->index(0, RunsTableModel::RiseTime).data().toString().startsWith(QStringLiteral("–")));
    f.lab.reportLanguage(false);
    runs.setLanguage(false);
    EXPECT_EQ(runs.sorted()->index(0, RunsTableModel::Controller).data().toString(), QStringLiteral("basamak testi"));
}
