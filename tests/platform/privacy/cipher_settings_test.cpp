/*
 * Checks where cipher values come from and which source wins. An environment variable goes before
 * the PC's keys file, that before the deployment's file, and the shipped values come last; the IV
 * for stored values skips the first two. A changed file or variable takes effect at the next read,
 * so the tests can add and remove sources between two calls. These sources lie outside the test
 * object, which is why the fixture undoes them after each test.
 */
#include "platform/privacy/cipher_settings.h"

#include "runtime/app_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opening for writing truncates, so each call replaces the whole file. The section header has to
// come first for the lines to be found.
void WriteKeys(const QString &file, const QByteArray &lines)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Keys]\r\n" + lines);
}

class CipherSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDeployment.isValid());
        // Only the path is set here. The file does not exist yet, so a test starts from the
        // shipped values.
        TCipherSettings::SetDeploymentKeysFile(FDeployment.filePath("keys.ini"));
    }
    // Runs after a failed assertion too. The temporary directory removes itself, but the PC's keys
    // file lies in the data directory and would change later tests.
    void TearDown() override
    {
        QFile::remove(PcKeys());
        qunsetenv("VELMORA_STATICAESKEY");
        qunsetenv("VELMORA_STOREDVALUEIV");
        TCipherSettings::SetDeploymentKeysFile(QString());
    }
    static QString PcKeys() { return QDir(TAppPaths::DataDir()).filePath("keys.ini"); }
    QString DeploymentKeys() const { return FDeployment.filePath("keys.ini"); }

    QTemporaryDir FDeployment;
};

TEST_F(CipherSettingsTest, TheProgramShipsEveryKeyInItsKeysFile)
{
    // Files and peers written with these values keep reading: their forms and lengths are fixed.
    EXPECT_EQ(TCipherSettings::SetupIniKey().size(), 10);
    EXPECT_EQ(TCipherSettings::StoredValueIv().size(), 16);
    EXPECT_EQ(TCipherSettings::StaticAesKey().size(), 16);
    EXPECT_EQ(TCipherSettings::StaticAesIv().size(), 16);
    for (const char *name : {"PreLoginKeyText", "PreLoginIvBlock", "PreLoginKeyBlock", "LegacyCallSignPrefix",
                             "LegacyCallSignSuffix", "LegacyLoginSignPrefix", "LegacyLoginSignSuffix",
                             "LegacyUpdateSignText"})
        EXPECT_FALSE(TCipherSettings::ShippedValue(name).isEmpty()) << name;
    EXPECT_EQ(TCipherSettings::ShippedValue("StaticAesKey"), TCipherSettings::StaticAesKey());
    EXPECT_EQ(TCipherSettings::ShippedValue("PreLoginIvBlock").size(), 64);
    // An unknown name is no error: it gives empty text or the caller's fallback.
    EXPECT_TRUE(TCipherSettings::Value("NoSuchKey").isEmpty());
    EXPECT_EQ(TCipherSettings::Value("NoSuchKey", "fallback"), "fallback");
}

TEST_F(CipherSettingsTest, ThePcOverridesTheDeploymentWhichOverridesTheShippedFile)
{
    const QString shipped = TCipherSettings::StaticAesKey();
    WriteKeys(DeploymentKeys(), "StaticAesKey=FromDeployment01\r\n");
    // The lower sources stay in place while higher ones are added, so each step proves precedence
    // and not mere presence. The values have 16 characters, the length of a real key.
    EXPECT_EQ(TCipherSettings::StaticAesKey(), "FromDeployment01");
    WriteKeys(PcKeys(), "StaticAesKey=FromTheKeysFile1\r\n");
    EXPECT_EQ(TCipherSettings::StaticAesKey(), "FromTheKeysFile1");
    qputenv("VELMORA_STATICAESKEY", "FromEnvironment1");
    EXPECT_EQ(TCipherSettings::StaticAesKey(), "FromEnvironment1");
    qunsetenv("VELMORA_STATICAESKEY");
    QFile::remove(PcKeys());
    QFile::remove(DeploymentKeys());
    // With every override gone the shipped value is back, so no earlier value was kept.
    EXPECT_EQ(TCipherSettings::StaticAesKey(), shipped);
}

TEST_F(CipherSettingsTest, TheStoredValueIvIsTheDeploymentsOnEveryPc)
{
    const QByteArray shipped = TCipherSettings::StoredValueIv();
    // A value of one PC alone would make the receivers it stores unreadable on the others.
    WriteKeys(PcKeys(), "StoredValueIv=00112233445566778899AABBCCDDEEFF\r\n");
    // The PC's file is ignored for this one value, and so is the environment below.
    EXPECT_EQ(TCipherSettings::StoredValueIv(), shipped);
    qputenv("VELMORA_STOREDVALUEIV", "FFEEDDCCBBAA99887766554433221100");
    EXPECT_EQ(TCipherSettings::StoredValueIv(), shipped);
    // The deployment's value serves every PC of the installation.
    WriteKeys(DeploymentKeys(), "StoredValueIv=0123456789ABCDEF0123456789ABCDEF\r\n");
    // The 32 hex digits are decoded to the 16 bytes the IV needs.
    EXPECT_EQ(TCipherSettings::StoredValueIv(), QByteArray::fromHex("0123456789ABCDEF0123456789ABCDEF"));
    // A malformed one falls back to the shipped value rather than to an unusable key.
    WriteKeys(DeploymentKeys(), "StoredValueIv=XYZ\r\n");
    EXPECT_EQ(TCipherSettings::StoredValueIv(), shipped);
}

} // namespace
