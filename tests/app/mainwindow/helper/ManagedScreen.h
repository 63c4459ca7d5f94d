// An X display of its own (Xvfb) with a window manager (openbox) on it, for the tests that look at
// the screen as the user does; both end with the object, and with the process that started them.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "TestUtil.h"

// Runs a program to its end; its standard output, or nothing when it failed.
inline std::optional<QString> Output(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env)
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
inline bool LookUntil(const std::function<bool()>& Done)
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

// An X display of its own with openbox managing it, ended with the object. A test killed (at a
// timeout, or a cancelled run) ends them too: the kernel tells them, as it tells a process that
// its parent has gone (they must have been started by a thread that lives as long as the process,
// the main thread). Only a tool that is not installed makes the screen's tests skip; one that is
// and does not come up is a failure (Failure()), so that a run never passes without their checks.
class TManagedScreen {
public:
    // How often a window manager that ends before it takes the screen is started.
    static constexpr int ManagerStarts = 3;

    // Manager: the window manager's program and its arguments.
    explicit TManagedScreen(const QString& Manager = "openbox", const QStringList& ManagerArgs = {"--sm-disable"})
    {
        for (const QString& tool : {QString("Xvfb"), Manager, QString("xprop"), QString("xwininfo"), QString("xdotool")})
            if (!HaveProgram(tool.toStdString())) {
                FSkip = tool.toStdString() + " is not installed (scripts/install-deps test installs it)";
                return;
            }
        // Asked to end (SIGTERM: the server removes its lock and socket files) when this process ends;
        // one whose parent ended before it asked ends at once.
        const pid_t parent = ::getpid();
        for (QProcess* p : {&FServer, &FManager})
            p->setChildProcessModifier([parent] {
                if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
                    ::_exit(1);
            });
        // Xvfb picks a free display itself and writes its number on the descriptor named. It must
        // not reset when its last client leaves (each look with xprop before the window manager is
        // connected): a window manager that connects during the reset cannot open the display.
        FServer.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        if (!FServer.waitForStarted(TestPatienceMs) || !FServer.waitForReadyRead(TestPatienceMs)) {
            FFailure = "no X server could start (Xvfb): " + FServer.readAllStandardError().toStdString();
            return;
        }
        const QString number = QString::fromLocal8Bit(FServer.readLine()).trimmed();
        if (number.isEmpty()) {
            FFailure = "the X server named no display";
            return;
        }
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("DISPLAY", ":" + number);
        Env.remove("WAYLAND_DISPLAY");
        FManager.setProcessEnvironment(Env);
        // The window manager is up once it names its check window on the root window; one that
        // ends first could not take the screen, and is started again.
        const auto ended = [this] { return FManager.waitForFinished(0) || FManager.state() != QProcess::Running; };
        std::string said;
        for (int start = 1; start <= ManagerStarts; ++start) {
            FStarts = start;
            FManager.start(Manager, ManagerArgs);
            if (FManager.waitForStarted(TestPatienceMs) &&
                LookUntil([&] { return ended() || Root("_NET_SUPPORTING_WM_CHECK").contains("0x"); }) && !ended())
                return;
            FManager.kill();
            FManager.waitForFinished(TestPatienceMs);
            said += " [" + std::to_string(start) + "] " +
                    QString::fromLocal8Bit(FManager.readAllStandardOutput() + FManager.readAllStandardError())
                        .trimmed()
                        .toStdString();
        }
        FFailure = "the window manager (" + Manager.toStdString() + ") did not take the screen in " +
                   std::to_string(ManagerStarts) + " starts:" + said;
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

    // Why the screen's tests cannot run here: a tool is not installed.
    const std::string& SkipReason() const { return FSkip; }
    // Why the screen did not come up although every tool is installed.
    const std::string& Failure() const { return FFailure; }
    // How often the window manager was started.
    int ManagerStartsMade() const { return FStarts; }
    // The processes of the display server and the window manager.
    qint64 ServerId() const { return FServer.processId(); }
    qint64 ManagerId() const { return FManager.processId(); }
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
    std::string FFailure;
    int FStarts = 0;
};

