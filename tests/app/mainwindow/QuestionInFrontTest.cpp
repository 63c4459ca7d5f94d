// A question asked while a stay-on-top dialog shows is in front of it under a real window manager:
// the program runs on the xcb platform on a display of its own (Xvfb) that openbox manages, the
// batch run asks "File Exists! Overwrite it?" over its dialog, and the test looks at the screen as
// the user does: the question's window is the top one, the window manager names it the active one,
// and a click where its Yes button shows answers it. The display and its window manager end with the
// test that started them, also when it is killed.
#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "TestUtil.h"
#include "helper/ManagedScreen.h"

namespace {

#ifdef PIXTA_QUESTION_IN_FRONT
TEST(QuestionInFront, TheBatchRunsQuestionIsInFrontOfItsDialogAndAnsweredByAClickOnIt)
{
    TManagedScreen screen;
    if (!screen.SkipReason().empty())
        GTEST_SKIP() << screen.SkipReason();
    ASSERT_EQ(screen.Failure(), "");

    QProcess program;
    QProcessEnvironment env = screen.Env;
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(env);
    program.start(PIXTA_QUESTION_IN_FRONT, {});
    ASSERT_TRUE(program.waitForStarted(TestPatienceMs));
    const auto line = [&program] {
        while (!program.canReadLine())
            if (!program.waitForReadyRead(TestPatienceMs))
                return QString();
        return QString::fromLocal8Bit(program.readLine()).trimmed();
    };
    const QStringList question = line().split(' ');
    ASSERT_EQ(question.size(), 6) << "the batch run asks its question: " << question.join(' ').toStdString()
                                  << program.readAllStandardError().toStdString();
    ASSERT_EQ(question[0], "question");
    const QString box = question[1], dialog = question[2], window = question[3];
    const QPoint yes(question[4].toInt(), question[5].toInt());

    // The window manager has taken the question in hand once it makes it the active window.
    const bool active = LookUntil([&] { return screen.ActiveWindow() == box; });
    EXPECT_TRUE(active) << "_NET_ACTIVE_WINDOW names " << screen.ActiveWindow().toStdString() << ", the question is "
                        << box.toStdString();
    const QStringList stacking = screen.Stacking();
    ASSERT_TRUE(stacking.contains(dialog) && stacking.contains(window)) << stacking.join(' ').toStdString();
    EXPECT_EQ(stacking.value(stacking.size() - 1).toStdString(), box.toStdString())
        << "the question is the top window of " << stacking.join(' ').toStdString();

    // The question's Yes button lies where the batch dialog is too: the click answers it only
    // when the question is in front.
    const QPoint at = screen.Geometry(box).topLeft() + yes;
    ASSERT_TRUE(screen.Geometry(dialog).contains(at));
    ASSERT_TRUE(screen.Click(at));
    const std::string answered = line().toStdString();
    EXPECT_EQ(answered, "answered Yes Rotated: a.jpg and Saved to: a.jpg");
    // Unanswered, the question waits for ever.
    if (answered.empty())
        program.kill();
    else if (!program.waitForFinished(TestPatienceMs))
        program.kill();
    program.waitForFinished(TestPatienceMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
#endif

// Where the tools are installed, a window manager that never takes the screen is started again a
// few times and then fails the test that needs the screen: that test never passes by skipping.
TEST(ManagedScreen, AWindowManagerThatNeverComesUpFailsTheScreenAfterSomeStarts)
{
    for (const char* tool : {"Xvfb", "xprop", "xwininfo", "xdotool"})
        if (!HaveProgram(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps test installs it)";
    TManagedScreen screen("false", {});
    EXPECT_EQ(screen.SkipReason(), "") << "a screen that does not come up is no reason to skip";
    EXPECT_EQ(screen.ManagerStartsMade(), TManagedScreen::ManagerStarts);
    EXPECT_NE(screen.Failure().find("the window manager (false) did not take the screen in 3 starts"), std::string::npos)
        << screen.Failure();
}

#ifdef PIXTA_SCREEN_HOLDER
// When a process started (its stat's 22nd field); empty once it has ended (a zombie has).
std::string StartOf(long long Pid)
{
    std::ifstream file("/proc/" + std::to_string(Pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field, state;
    fields >> state;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return state == "Z" ? std::string() : field;
}

// A test killed while its screen is up (a timeout, a cancelled run) leaves no display server or
// window manager running.
TEST(QuestionInFront, TheScreenEndsWithTheTestThatStartedItWhenItIsKilled)
{
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::dup2(out[1], 1);
        ::execl(PIXTA_SCREEN_HOLDER, PIXTA_SCREEN_HOLDER, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The gate: the holder's one line comes once its screen is up (or could not be).
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    long long server = 0, manager = 0;
    const bool up = std::sscanf(line.c_str(), "screen %lld %lld", &server, &manager) == 2;
    const std::string serverStart = up ? StartOf(server) : "", managerStart = up ? StartOf(manager) : "";
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    if (line.rfind("skip ", 0) == 0)
        GTEST_SKIP() << line.substr(5);
    ASSERT_TRUE(up) << line;
    ASSERT_FALSE(serverStart.empty());
    ASSERT_FALSE(managerStart.empty());
    // Ended, not merely another process under the same number.
    EXPECT_TRUE(WaitUntil([&] { return StartOf(server) != serverStart; })) << "Xvfb " << server << " still runs";
    EXPECT_TRUE(WaitUntil([&] { return StartOf(manager) != managerStart; })) << "openbox " << manager << " still runs";
}
#endif

}  // namespace
