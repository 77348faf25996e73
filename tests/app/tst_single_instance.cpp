// SPDX-License-Identifier: AGPL-3.0-or-later
// The single-instance guard: one holder at a time, released when its holder
// ends (also when it is killed), and safe against what another user may
// have planted at the lock's path.

#include "desktop/single_instance.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavero;

namespace {
// Reads the whole file as raw bytes, so a test can check that the guard left a file it found at
// the lock path byte for byte as it was.
std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The name holds a backslash, which the "separators" row shows LockFileName turns into '_'; every
// guard below and every file planted at LockFileName(kName) therefore meet at the same derived
// path.
const char* const kName = "Global\\{test-instance}";
}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an instance name with the file name LockFileName must give: '/' and '\\'
    // become '_', '-', '_' and '.' stay, ".." gets a leading '_' ("_.." plus ".lock" is
    // "_...lock") so it cannot name the parent folder, an empty name still yields "_.lock", and
    // each of the two UTF-8 bytes of the non-ASCII row becomes its own '_'.
    void lockFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("the wizard's name") << QString::fromLatin1(kInstanceMutexName)
                                           << "Global__PDF_RECOVERY-53120kqe-71wd42-p8806-KAVERO_ZUZ_EZIDEV_.lock";
        QTest::newRow("separators") << "a/b\\c" << "a_b_c.lock";
        QTest::newRow("safe characters kept") << "ok-name_1.2" << "ok-name_1.2.lock";
        QTest::newRow("dots only cannot climb") << ".." << "_...lock";
        QTest::newRow("empty") << "" << "_.lock";
        QTest::newRow("non-ASCII bytes") << QString::fromUtf8("\xc3\xbc") << "__.lock";
    }
    void lockFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // toStdString encodes as UTF-8, so LockFileName sees bytes rather than characters, which
        // is why the two-byte character gives two underscores.
        QCOMPARE(QString::fromStdString(CSingleInstanceGuard::LockFileName(name.toStdString())), file);
    }

    void secondHolderIsRefusedUntilTheFirstEnds()
    {
        QTemporaryDir dir;
        // Held through unique_ptr so the first holder can be destroyed partway through the test
        // with reset().
        auto first = std::make_unique<CSingleInstanceGuard>(kName, dir.path().toStdString());
        QCOMPARE(first->Result(), InstanceCheck::First);
        {
            CSingleInstanceGuard second(kName, dir.path().toStdString());
            QCOMPARE(second.Result(), InstanceCheck::AlreadyRunning);
        }
        // Destroying the first holder must release the lock; if it did not, the third guard would
        // be refused just like the second.
        first.reset();
        CSingleInstanceGuard third(kName, dir.path().toStdString());
        QCOMPARE(third.Result(), InstanceCheck::First);
    }

    void otherNamesDoNotCollide()
    {
        QTemporaryDir dir;
        // Different names map to different lock files in the same folder, so neither guard blocks
        // the other.
        CSingleInstanceGuard a("one", dir.path().toStdString());
        CSingleInstanceGuard b("two", dir.path().toStdString());
        QCOMPARE(a.Result(), InstanceCheck::First);
        QCOMPARE(b.Result(), InstanceCheck::First);
    }

    void lockFileIsReadableByEveryone()
    {
        QTemporaryDir dir;
        // Under umask 077 a newly created file would lose its group and other bits, so expecting
        // 0644 shows the final mode does not depend on the process umask; the umask is restored
        // before the first QCOMPARE, because a failing check returns early and would leave 077 in
        // force for later tests.
        const mode_t old = ::umask(077);
        CSingleInstanceGuard guard(kName, dir.path().toStdString());
        ::umask(old);
        QCOMPARE(guard.Result(), InstanceCheck::First);
        struct stat st {};
        QCOMPARE(::stat(guard.LockPath().c_str(), &st), 0);
        // Masking with 0777 drops the file-type bits from st_mode, leaving only the permission
        // bits.
        QCOMPARE(int(st.st_mode & 0777), 0644);
    }

    void existingFileIsNotTruncated()
    {
        QTemporaryDir dir;
        const std::filesystem::path path =
            std::filesystem::path(dir.path().toStdString()) / CSingleInstanceGuard::LockFileName(kName);
        // The file exists before the guard runs, so the guard must open an existing file; getting
        // First with the contents unchanged shows that opening it did not truncate it.
        std::ofstream(path) << "someone's data";
        CSingleInstanceGuard guard(kName, dir.path().toStdString());
        QCOMPARE(guard.Result(), InstanceCheck::First);
        QCOMPARE(ReadAll(path), std::string("someone's data"));
    }

    void linkAtTheLockPathIsNotFollowed()
    {
        QTemporaryDir dir;
        const std::filesystem::path folder(dir.path().toStdString());
        const std::filesystem::path target = folder / "victim.txt";
        std::ofstream(target) << "precious";
        std::filesystem::create_symlink(target, folder / CSingleInstanceGuard::LockFileName(kName));
        CSingleInstanceGuard guard(kName, folder);
        // A symlink at the lock path is refused: the result is Unknown, neither First nor
        // AlreadyRunning.
        QCOMPARE(guard.Result(), InstanceCheck::Unknown);
        QCOMPARE(ReadAll(target), std::string("precious"));
        // The victim was not locked through the link either.
        const int fd = ::open(target.c_str(), O_RDONLY);
        QVERIFY(fd >= 0);
        // flock locks belong to an open file description, so if the guard had locked the target
        // through the link, this second open in the same process would fail with LOCK_NB; success
        // shows it holds no lock there.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }

    void fifoAtTheLockPathDoesNotHang()
    {
        QTemporaryDir dir;
        const std::filesystem::path folder(dir.path().toStdString());
        // Opening a FIFO without O_NONBLOCK can block until the other end is opened; the test
        // reaching its check with Unknown shows the guard does not wait on one.
        QCOMPARE(::mkfifo((folder / CSingleInstanceGuard::LockFileName(kName)).c_str(), 0644), 0);
        CSingleInstanceGuard guard(kName, folder);
        QCOMPARE(guard.Result(), InstanceCheck::Unknown);
    }

    void lockIsReleasedWhenTheHolderIsKilled()
    {
        QTemporaryDir dir;
        const std::filesystem::path folder(dir.path().toStdString());
        int ready[2];
        // The pipe lets the parent wait until the child has taken the lock, so the AlreadyRunning
        // check cannot run before the child holds it.
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            CSingleInstanceGuard guard(kName, folder);
            const char state = guard.Result() == InstanceCheck::First ? '1' : '0';
            (void)!::write(ready[1], &state, 1);
            // The child never returns into QTest code and keeps the lock until SIGKILL; a killed
            // process runs no destructors, so the release can come only from the kernel closing
            // its descriptor.
            for (;;) ::pause();  // killed by the parent
        }
        ::close(ready[1]);
        char state = 0;
        QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
        ::close(ready[0]);
        QCOMPARE(state, '1');
        {
            CSingleInstanceGuard whileHeld(kName, folder);
            QCOMPARE(whileHeld.Result(), InstanceCheck::AlreadyRunning);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child ensures it has exited and its descriptors are closed before afterCrash
        // tries for the lock.
        QCOMPARE(::waitpid(child, &status, 0), child);
        CSingleInstanceGuard afterCrash(kName, folder);
        QCOMPARE(afterCrash.Result(), InstanceCheck::First);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
