/*
 * Checks where the cipher keys come from: built-in values first, then keys.ini in the data
 * directory, then an environment variable, each overriding the one before. The changes are made
 * between plain reads, so each read must reflect the sources as they are at that moment.
 */
#include "platform/cipher_settings.h"

#include "runtime/app_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(CipherSettings, BuiltInDefaultsGiveWayToKeysFileAndEnvironment)
{
    EXPECT_EQ(TCipherSettings::SetupIniKey().size(), 10);
    EXPECT_EQ(TCipherSettings::StoredValueIv().size(), 16);
    EXPECT_EQ(TCipherSettings::StaticAesKey().size(), 16);
    EXPECT_EQ(TCipherSettings::StaticAesIv().size(), 16);

    const QString keys = QDir(TAppPaths::DataDir()).filePath("keys.ini");
    {
        QFile file(keys);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Keys]\r\nStaticAesKey=FromTheKeysFile1\r\nStoredValueIv=00112233445566778899AABBCCDDEEFF\r\n");
    }
    EXPECT_EQ(TCipherSettings::StaticAesKey(), "FromTheKeysFile1");
    EXPECT_EQ(TCipherSettings::StoredValueIv(), QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    qputenv("VELMORA_STATICAESKEY", "FromEnvironment1");
    EXPECT_EQ(TCipherSettings::StaticAesKey(), "FromEnvironment1");
    qunsetenv("VELMORA_STATICAESKEY");
    // With the variable and the file both gone, the file's key must not linger.
    QFile::remove(keys);
    EXPECT_NE(TCipherSettings::StaticAesKey(), "FromTheKeysFile1");
}

} // namespace
