// External programs through QProcess with a program and its arguments; no shell is involved.
#include "Processes.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "Files.h"
#include "Graphics.h"

namespace {

QStringList ToArgs(const std::vector<std::string>& Args)
{
    QStringList list;
    for (const std::string& a : Args)
        list << ToQString(a);
    return list;
}

}  // namespace

std::string FindProgram(const std::string& Program, const std::string& BaseFolder)
{
    if (Program.empty())
        return std::string();
    if (Program.find('/') == std::string::npos)
        return FromQString(QStandardPaths::findExecutable(ToQString(Program)));
    // A relative path means the folder the caller names, never the process's current one.
    const std::string path = Program.front() == '/' ? Program : JoinPath(BaseFolder, Program);
    const QFileInfo info(ToQString(path));
    return FileExists(path) && info.isExecutable() ? path : std::string();
}

bool StartProgramDetached(const std::string& Program, const std::vector<std::string>& Args, std::string& Error)
{
    QProcess p;
    p.setProgram(ToQString(Program));
    p.setArguments(ToArgs(Args));
    p.setStandardInputFile(QProcess::nullDevice());
    if (p.startDetached())
        return true;
    Error = FromQString(p.errorString());
    return false;
}

TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs, size_t MaxOutput,
                          const std::vector<uint8_t>& Input)
{
    TProgramResult r;
    QProcess p;
    if (Input.empty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(ToQString(Program), ToArgs(Args), Input.empty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!p.waitForStarted(TimeoutMs)) {
        r.Error = FromQString(p.errorString());
        return r;
    }
    r.Started = true;
    if (!Input.empty()) {
        // Written out while the output is read below; the end of the input follows it.
        p.write(reinterpret_cast<const char*>(Input.data()), static_cast<qint64>(Input.size()));
        p.closeWriteChannel();
    }
    QByteArray out;
    bool tooLong = false;
    while (p.state() != QProcess::NotRunning) {
        if (!p.waitForReadyRead(TimeoutMs) && p.state() != QProcess::NotRunning) {
            // No output for the whole time allowed: the program hangs.
            break;
        }
        out += p.readAllStandardOutput();
        if (static_cast<size_t>(out.size()) > MaxOutput) {
            tooLong = true;
            break;
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        r.Error = tooLong ? "too much output" : "no answer in time";
        return r;
    }
    out += p.readAllStandardOutput();
    if (static_cast<size_t>(out.size()) > MaxOutput) {
        r.Error = "too much output";
        return r;
    }
    r.Finished = p.exitStatus() == QProcess::NormalExit;
    r.ExitCode = r.Finished ? p.exitCode() : -1;
    r.Output.assign(out.begin(), out.end());
    r.Error = FromQString(QString::fromLocal8Bit(p.readAllStandardError()));
    if (!r.Finished && r.Error.empty())
        r.Error = "the program crashed";
    return r;
}
