/*
 * Runs NeedFile against a small HTTP server on the loopback address and a temporary folder, and
 * checks the returned flags, the files on disk and the codes raised. A test registers a body with
 * Serve, then passes NeedFile the target path, the lowest acceptable version, the address and the
 * SHA-256 of the download. A local file is kept when its manifest has a sufficient version and its
 * content still matches the manifest's hash; otherwise the download is verified first and only
 * then put in place, with the previous content kept under ".old". Zip downloads follow the same
 * path, with the hash taken over the whole archive. The version comparison and the entry name
 * check are also tested on their own.
 */
#include "platform/helpers/need_file.h"

#include "platform/model/shop_exception.h"
#include "runtime/codec.h"
#include "runtime/crypto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <gtest/gtest.h>

namespace {

// A file server on 127.0.0.1 in a thread of its own (the download waits on the test's thread).
class TFileServer : public QThread {
public:
    // Blocks until run() has released the semaphore, so FPort is set before Url can read it and
    // needs no lock.
    TFileServer()
    {
        start();
        FReady.acquire();
    }
    // Waiting for the thread keeps the lock, the map and the counter alive until the last handler
    // in run() has finished.
    ~TFileServer() override
    {
        quit();
        wait();
    }
    // Called on the test's thread while the server thread may be looking up a path, hence the
    // lock. Serving a path again replaces its earlier answer.
    void Serve(const QByteArray &path, const QByteArray &body, int status = 200)
    {
        QMutexLocker lock(&FLock);
        FFiles[path] = {status, body};
    }
    QString Url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path); }
    int Requests() const { return FRequests.loadAcquire(); }

protected:
    // The server and its sockets are created here so that they belong to this thread and its event
    // loop delivers their signals. Port 0 lets the system pick a free port, so runs side by side
    // do not collide.
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        FPort = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The handler outlives this pass of the loop, so the buffer is shared with it;
                // every connection gets its own.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    // A request may arrive in several pieces; nothing is answered until the blank
                    // line that ends the headers is in.
                    if (!request->contains("\r\n\r\n"))
                        return;
                    FRequests.fetchAndAddOrdered(1);
                    // "GET /print.dat HTTP/1.1" split at spaces has "/print.dat" at index 1.
                    const QByteArray path = request->split(' ').value(1);
                    QPair<int, QByteArray> file{404, "missing"};
                    {
                        QMutexLocker lock(&FLock);
                        // A path never registered falls back to the 404 answer above. The copy is
                        // taken under the lock, which is released before the socket is written.
                        file = FFiles.value(path, file);
                    }
                    socket->write("HTTP/1.1 " + QByteArray::number(file.first) +
                                  (file.first == 200 ? " OK" : " Not Found") + "\r\nContent-Length: " +
                                  QByteArray::number(file.second.size()) + "\r\nConnection: close\r\n\r\n" + file.second);
                    // Closes only after the bytes already written have been sent.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Must come after listen, the port and the connection handler, since the constructor
        // returns as soon as this is released.
        FReady.release();
        exec();
    }

private:
    QSemaphore FReady;
    QMutex FLock;
    QMap<QByteArray, QPair<int, QByteArray>> FFiles;
    int FPort = 0;
    QAtomicInt FRequests;
};

// Builds a zip in memory with the entry names exactly as given, which lets a test use names that
// climb out of the folder. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, data] : entries) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        file.write(data);
        file.close();
    }
    // Closing writes the archive's directory at the end; before that the bytes are not a complete
    // zip.
    zip.close();
    return bytes;
}

QString Hash(const QByteArray &bytes) { return HexUpper(Sha256(bytes)); }

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NeedFileTest : public testing::Test {
protected:
    QString Path(const QString &name) const { return FDir.filePath(name); }
    // Zero stands for "nothing raised". An exception of another type is not caught here and fails
    // the test.
    int RaisedCode(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EShopException &e) {
            return e.Code();
        }
        return 0;
    }
    QTemporaryDir FDir;
    TFileServer FServer;
};

TEST(NeedFileVersions, ComparesDottedNumbersFromTheLeft)
{
    EXPECT_TRUE(VersionAtLeast("2.1.0.5", "2.1"));
    EXPECT_FALSE(VersionAtLeast("2.1.0.5", "2.1.0.5.1"));
    EXPECT_TRUE(VersionAtLeast("2.1.0.5", "2.1.0.5"));
    // The parts compare as numbers: 10 is above 9, though as text "10" would sort first.
    EXPECT_TRUE(VersionAtLeast("2.10", "2.9"));
    EXPECT_FALSE(VersionAtLeast("1.9.9.9", "2"));
}

TEST(NeedFileArchive, RefusesEntriesOutsideTheFolder)
{
    EXPECT_TRUE(IsSafeArchiveEntry("lib/a.dll"));
    // Two dots inside a name are not a step to the parent folder.
    EXPECT_TRUE(IsSafeArchiveEntry("a..b.txt"));
    EXPECT_FALSE(IsSafeArchiveEntry("../a.txt"));
    // One step in and two out ends above the folder; the next line checks the same with
    // backslashes.
    EXPECT_FALSE(IsSafeArchiveEntry("lib/../../a.txt"));
    EXPECT_FALSE(IsSafeArchiveEntry("lib\\..\\..\\a.txt"));
    EXPECT_FALSE(IsSafeArchiveEntry("/etc/passwd"));
    EXPECT_FALSE(IsSafeArchiveEntry("C:/Windows/a.dll"));
    EXPECT_FALSE(IsSafeArchiveEntry(""));
}

TEST_F(NeedFileTest, AFileOfTheWantedVersionIsNotDownloaded)
{
    const QString file = Path("drivers/print.dat");
    QDir().mkpath(Path("drivers"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("v2105");
    out.close();
    ASSERT_TRUE(WriteFileManifest(file, {"2.1.0.5", Hash("v2105")}));
    EXPECT_EQ(NeedFile(file, "2.1", FServer.Url("/print.dat"), Hash("x")), fcrExists);
    EXPECT_EQ(FServer.Requests(), 0);

    FServer.Serve("/print.dat", "v2106");
    QStringList hints;
    bool initialised = false;
    // One more part makes the wanted version higher than the installed one, so the same file is
    // now fetched.
    EXPECT_EQ(NeedFile(file, "2.1.0.5.1", FServer.Url("/print.dat"), Hash("v2106"), [&] { initialised = true; },
                       [&](const QString &, const QString &hint) { hints << hint; }),
              fcrExists | fcrDownloaded);
    EXPECT_EQ(Read(file), "v2106");
    EXPECT_EQ(Read(file + ".old"), "v2105");
    EXPECT_TRUE(initialised);
    EXPECT_EQ(hints.value(0), QStringLiteral("正在下载需要的文件 print.dat,请稍候..."));
    TFileManifest manifest;
    ASSERT_TRUE(ReadFileManifest(file, manifest));
    EXPECT_EQ(manifest.Version, "2.1.0.5.1");
    // The download wrote a new manifest, so the same request is now met without the fcrDownloaded
    // flag.
    EXPECT_EQ(NeedFile(file, "2.1.0.5.1", FServer.Url("/print.dat"), Hash("v2106")), fcrExists);
}

TEST_F(NeedFileTest, AFileChangedSinceItsManifestCountsAsMissing)
{
    const QString file = Path("data.bin");
    // Version 9.0 would more than satisfy the 1.0 asked for below; only the hash, which does not
    // match the content, forces the download.
    ASSERT_TRUE(WriteFileManifest(file, {"9.0", Hash("original")}));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("tampered");
    out.close();
    FServer.Serve("/data.bin", "original");
    EXPECT_EQ(NeedFile(file, "1.0", FServer.Url("/data.bin"), Hash("original")), fcrExists | fcrDownloaded);
    EXPECT_EQ(Read(file), "original");
}

TEST_F(NeedFileTest, ABadHashIsRefusedAndTheOldFileStays)
{
    const QString file = Path("tool.dat");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("old");
    out.close();
    FServer.Serve("/tool.dat", "evil payload");
    // The old file has no manifest, so a download is tried; a wrong hash and an empty one are both
    // refused.
    EXPECT_NE(RaisedCode([&] { NeedFile(file, "1.0", FServer.Url("/tool.dat"), Hash("good payload")); }), 0);
    EXPECT_NE(RaisedCode([&] { NeedFile(file, "1.0", FServer.Url("/tool.dat"), QString()); }), 0);
    EXPECT_EQ(Read(file), "old");
    // No backup exists, which shows that the replacement does not begin before the hash has been
    // checked.
    EXPECT_FALSE(QFile::exists(file + ".old"));
}

TEST_F(NeedFileTest, HttpFailureRaisesTheStatusCode)
{
    // The status 404 comes back as -(1000 + 404) = -1404.
    EXPECT_EQ(RaisedCode([&] { NeedFile(Path("gone.dat"), "1.0", FServer.Url("/gone.dat"), Hash("x")); }), -1404);
}

TEST_F(NeedFileTest, AnArchiveIsUnpackedBesideThePreviousFiles)
{
    QDir().mkpath(Path("comp/lib"));
    QFile out(Path("comp/lib/a.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("old a");
    out.close();
    const QByteArray zip = MakeZip({{"main.dat", "main v3"}, {"lib/a.txt", "new a"}, {"lib/b.txt", "new b"}});
    FServer.Serve("/comp.zip", zip);
    EXPECT_EQ(NeedFile(Path("comp/main.dat"), "3.0", FServer.Url("/comp.zip"), Hash(zip)), fcrExists | fcrDownloaded);
    EXPECT_EQ(Read(Path("comp/main.dat")), "main v3");
    EXPECT_EQ(Read(Path("comp/lib/a.txt")), "new a");
    // The backup stands beside the replaced file in its subfolder, not beside the main file.
    EXPECT_EQ(Read(Path("comp/lib/a.txt.old")), "old a");
    EXPECT_EQ(Read(Path("comp/lib/b.txt")), "new b");
    EXPECT_FALSE(QFile(Path("comp/main.dat")).permissions() & QFileDevice::ExeOwner);
}

TEST_F(NeedFileTest, AZipSlipArchiveIsRefusedWhole)
{
    // Seen from "in", the second entry climbs two levels, to the parent of the temporary folder.
    // The harmless entry comes first, so a missing in/main.dat shows that unpacking never began.
    const QByteArray zip = MakeZip({{"main.dat", "main"}, {"../../escaped.txt", "owned"}});
    FServer.Serve("/slip.zip", zip);
    // Even with the server's hash matching, the archive is refused before anything is written.
    EXPECT_NE(RaisedCode([&] { NeedFile(Path("in/main.dat"), "1.0", FServer.Url("/slip.zip"), Hash(zip)); }), 0);
    EXPECT_FALSE(QFile::exists(Path("in/main.dat")));
    EXPECT_FALSE(QFile::exists(Path("escaped.txt")));
    EXPECT_FALSE(QFile::exists(QDir(FDir.path()).filePath("../escaped.txt")));

    const QByteArray absolute = MakeZip({{"/tmp/velmora-absolute-entry.txt", "owned"}});
    FServer.Serve("/abs.zip", absolute);
    EXPECT_NE(RaisedCode([&] { NeedFile(Path("in/main.dat"), "1.0", FServer.Url("/abs.zip"), Hash(absolute)); }), 0);
    EXPECT_FALSE(QFile::exists("/tmp/velmora-absolute-entry.txt"));
}

TEST_F(NeedFileTest, ADamagedArchiveIsRefused)
{
    QByteArray zip = MakeZip({{"main.dat", QByteArray(4000, 'x')}});
    // Cuts off the directory at the end of the zip. The hash is taken after the cut and therefore
    // matches, so the refusal must come from reading the archive.
    zip.truncate(zip.size() / 2);
    FServer.Serve("/bad.zip", zip);
    EXPECT_NE(RaisedCode([&] { NeedFile(Path("bad/main.dat"), "1.0", FServer.Url("/bad.zip"), Hash(zip)); }), 0);
    EXPECT_FALSE(QFile::exists(Path("bad/main.dat")));
}

} // namespace
