// test_env.h — what every test program sets up: a temporary data folder and the log inside it, and
// where the source tree's fixtures are.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TTestEnv {
public:
    TTestEnv();
    ~TTestEnv();
    static QString DataDir();

private:
    QTemporaryDir FDir;
};

// tests/fixtures/<name> in the source tree.
QString FixturePath(const QString &name);
QByteArray ReadFixture(const QString &name);
// The source and build folders (from the environment CTest gives, else from the compile-time paths).
QString SourceDir();
QString BuildDir();
