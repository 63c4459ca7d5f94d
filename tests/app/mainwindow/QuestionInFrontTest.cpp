// A question asked while a stay-on-top dialog shows is in front of it under a real window manager:
// the program runs on the xcb platform on a display of its own (Xvfb) that openbox manages, the
// batch run asks "File Exists! Overwrite it?" over its dialog, and the test looks at the screen as
// the user does: the question's window is the top one, the window manager names it the active one,
// and a click where its Yes button shows answers it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <functional>
#include <optional>
#include <string>

#include "TestUtil.h"

namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QString> Output(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env)
{
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Args);
    if (!p.waitForFinished(TestPatienceMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Looks again and again until Done holds: false when it did not within the patience. The pause
// between looks only spares the machine; the outcome is the condition's.
bool LookUntil(const std::function<bool()>& Done)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > TestPatienceMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An X display of its own with openbox managing it, ended with the object.
class TManagedScreen {
public:
    TManagedScreen()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"})
            if (!HaveProgram(tool)) {
                FSkip = std::string(tool) + " is not installed (scripts/install-deps test installs it)";
                return;
            }
        // Xvfb picks a free display itself and writes its number on the descriptor named.
        FServer.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!FServer.waitForStarted(TestPatienceMs) || !FServer.waitForReadyRead(TestPatienceMs)) {
            FSkip = "no X server could start (Xvfb)";
            return;
        }
        const QString number = QString::fromLocal8Bit(FServer.readLine()).trimmed();
        if (number.isEmpty()) {
            FSkip = "the X server named no display";
            return;
        }
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("DISPLAY", ":" + number);
        Env.remove("WAYLAND_DISPLAY");
        FManager.setProcessEnvironment(Env);
        FManager.start("openbox", {"--sm-disable"});
        // The window manager is up once it names its check window on the root window; one that
        // ends first could not take the screen.
        const auto ended = [this] { return FManager.waitForFinished(0) || FManager.state() != QProcess::Running; };
        if (!FManager.waitForStarted(TestPatienceMs) ||
            !LookUntil([&] { return ended() || Root("_NET_SUPPORTING_WM_CHECK").contains("0x"); }) || ended())
            FSkip = "no window manager could start (openbox)";
    }
    ~TManagedScreen()
    {
        for (QProcess* p : {&FManager, &FServer}) {
            p->terminate();
            if (!p->waitForFinished(TestPatienceMs))
                p->kill();
            p->waitForFinished(TestPatienceMs);
        }
    }
    TManagedScreen(const TManagedScreen&) = delete;
    TManagedScreen& operator=(const TManagedScreen&) = delete;

    const std::string& SkipReason() const { return FSkip; }
    // A property of the root window as xprop prints it ("" when it could not be read).
    QString Root(const char* Property) const { return Output("xprop", {"-root", Property}, Env).value_or(QString()); }
    // The window the window manager calls active.
    QString ActiveWindow() const { return WindowsIn(Root("_NET_ACTIVE_WINDOW")).value(0); }
    // The managed windows from the bottom up, as the window manager stacks them.
    QStringList Stacking() const { return WindowsIn(Root("_NET_CLIENT_LIST_STACKING")); }
    // A window's place and size on the screen, its frame left out.
    QRect Geometry(const QString& Window) const
    {
        QRect r;
        for (const QString& l : Output("xwininfo", {"-id", Window}, Env).value_or(QString()).split('\n')) {
            const int value = l.section(':', 1).trimmed().toInt();
            if (l.contains("Absolute upper-left X:"))
                r.moveLeft(value);
            else if (l.contains("Absolute upper-left Y:"))
                r.moveTop(value);
            else if (l.trimmed().startsWith("Width:"))
                r.setWidth(value);
            else if (l.trimmed().startsWith("Height:"))
                r.setHeight(value);
        }
        return r;
    }
    // The user's click with the left button at a point of the screen.
    bool Click(QPoint At) const
    {
        return Output("xdotool", {"mousemove", "--sync", QString::number(At.x()), QString::number(At.y()), "click", "1"}, Env)
            .has_value();
    }

    QProcessEnvironment Env;

private:
    // The window identifiers in xprop's text, in its order, written as Qt's winId() prints them.
    static QStringList WindowsIn(const QString& Text)
    {
        QStringList out;
        for (const QString& word : Text.section('#', 1).split(',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qulonglong id = word.trimmed().toULongLong(&ok, 16);
            if (ok && id != 0)
                out.push_back("0x" + QString::number(id, 16));
        }
        return out;
    }

    QProcess FServer;
    QProcess FManager;
    std::string FSkip;
};

#ifdef PIXTA_QUESTION_IN_FRONT
TEST(QuestionInFront, TheBatchRunsQuestionIsInFrontOfItsDialogAndAnsweredByAClickOnIt)
{
    TManagedScreen screen;
    if (!screen.SkipReason().empty())
        GTEST_SKIP() << screen.SkipReason();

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

}  // namespace
