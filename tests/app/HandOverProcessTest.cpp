// The real program started a second time hands its file over to a running main window and ends with
// exit code 183.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "AppTestUtil.h"
#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"

#ifdef PIXTA_PROGRAM
TEST(HandOverProcess, SecondProgramStartOpensItsFileInTheRunningWindow)
{
    TFormFixture F;
    TTempDir runtime;
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(runtime.Path()), irFirst);
    TTestForm& form = F.Start();
    THandOverReceiver receiver(runtime.File("Pixt4Lum3q2oo9zw.sock"));
    ASSERT_TRUE(receiver.Listening());
    receiver.OnHandOver = [&form](const std::vector<std::string>& Lines) { form.HandOverReceived(Lines); };

    const std::string album = F.Dir.File("album");
    ::mkdir(album.c_str(), 0755);
    F.Touch(album + "/photo.jpg");
    form.Calls.clear();

    // Started from the album folder with a relative name: the hand-over carries the full path.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(album));
    second.start(PIXTA_PROGRAM, {"photo.jpg"});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 183);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Calls.empty(); }, 5000));
    EXPECT_EQ(form.Calls, (std::vector<std::string>{"cd " + album + "/ force", "load " + album + "/photo.jpg -1"}));
}
#endif
