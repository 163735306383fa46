/*
 * Checks the rule that decides which mounted file systems count as drives, and the lists taken
 * from the running system. The first test feeds made-up VolumeInfo values to isDriveVolume, so it
 * does not depend on the machine. The second asks SystemVolumes and works out its expectations
 * from QStorageInfo.
 */
#include "platform/volumes.h"

#include <QDir>
#include <QStorageInfo>
#include <QtTest>

using namespace taly::platform;
using namespace Qt::StringLiterals;
// Lets VolumeInfo be used as a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(taly::platform::VolumeInfo)

// Which mounted file systems the drive list offers.
class tst_Volumes : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void isDriveVolume_data() {
        QTest::addColumn<VolumeInfo>("volume");
        QTest::addColumn<bool>("drive");
        const VolumeInfo disk{u"/"_s, "ext4", true, true, 1 << 30};
        // Changes a copy, so every row starts from the same good disk and differs only in what its
        // lambda sets.
        const auto with = [&](auto change) {
            VolumeInfo v = disk;
            change(v);
            return v;
        };
        QTest::newRow("a disk") << disk << true;
        QTest::newRow("a RAM disk") << with([](VolumeInfo& v) { v.fileSystemType = "tmpfs"; }) << true;
        QTest::newRow("a stick") << with([](VolumeInfo& v) {
            v.mountPoint = u"/media/u/USB-A"_s;
            v.fileSystemType = "vfat";
        }) << true;
        QTest::newRow("not valid") << with([](VolumeInfo& v) { v.valid = false; }) << false;
        QTest::newRow("no medium") << with([](VolumeInfo& v) { v.ready = false; }) << false;
        // QStorageInfo reports -1 when it cannot tell the size.
        QTest::newRow("size unknown") << with([](VolumeInfo& v) { v.bytesTotal = -1; }) << false;
        QTest::newRow("size 0") << with([](VolumeInfo& v) { v.bytesTotal = 0; }) << false;
        QTest::newRow("no mount point") << with([](VolumeInfo& v) { v.mountPoint.clear(); }) << false;
        QTest::newRow("no type") << with([](VolumeInfo& v) { v.fileSystemType.clear(); }) << false;
        for (const char* pseudo : {"proc", "sysfs", "cgroup2", "devpts", "devtmpfs", "autofs", "fuse.portal"})
            QTest::addRow("%s", pseudo) << with([&](VolumeInfo& v) { v.fileSystemType = pseudo; }) << false;
    }
    void isDriveVolume() {
        QFETCH(VolumeInfo, volume);
        QFETCH(bool, drive);
        // Qualified because the test slot of the same name hides the function.
        QCOMPARE(taly::platform::isDriveVolume(volume), drive);
    }

    // The running system's list: every mount point once, the kernel's own file systems left out,
    // and the root's volume in it when the root is a disk.
    void systemVolumes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("listed");
        // The expectation follows the machine the test runs on, whose root may lack a size, for
        // example.
        const QStorageInfo root(QDir::rootPath());
        QTest::newRow("root") << u"/"_s
                              << (root.isReady() && root.bytesTotal() > 0 && root.fileSystemType() != "proc");
        // QStorageInfo gives the mount that contains a path. Where /sys is not mounted it answers
        // "/", and the row is left out.
        for (const char* pseudo : {"/proc", "/sys", "/dev/pts"})
            if (QStorageInfo(QString::fromLatin1(pseudo)).rootPath() == QLatin1String(pseudo))
                QTest::addRow("%s", pseudo) << QString::fromLatin1(pseudo) << false;
    }
    void systemVolumes() {
        QFETCH(QString, path);
        QFETCH(bool, listed);
        const QStringList points = SystemVolumes().mountPoints();
        QCOMPARE(points.contains(path), listed);
        // A set drops duplicates, so equal sizes mean that no mount point is listed twice.
        QCOMPARE(QSet<QString>(points.begin(), points.end()).size(), points.size());
        const QStringList defaults = SystemVolumes().defaultMountPoints();
        QVERIFY(!defaults.isEmpty());
        QCOMPARE(QSet<QString>(defaults.begin(), defaults.end()).size(), defaults.size());
    }
};

QTEST_GUILESS_MAIN(tst_Volumes)
#include "tst_volumes.moc"
