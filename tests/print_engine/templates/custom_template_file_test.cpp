// Which custom-area file belongs to a template code: the program's own template folder wins over the
// Cainiao designer's folder, an empty extension also finds ".json" and ".xml" files, and with nothing on
// disk the answer is the file the caller should create.
#include "print_engine/templates/custom_template_file.h"
#include "platform/waybill/waybill_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class CustomTemplateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from empty folders.
        QDir(CustomAreaTemplateDir()).removeRecursively();
        QDir(CaiNiaoTemplateDir()).removeRecursively();
        QDir().mkpath(CaiNiaoTemplateDir());
    }

    static QString Write(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    static QString Own(const QString &name) { return CustomAreaTemplateDir() + u'/' + name; }
    static QString Designer(const QString &name) { return CaiNiaoTemplateDir() + u'/' + name; }
};

TEST_F(CustomTemplateFileTest, OnlyTheProgramsJsonFileIsFoundForAnEmptyExtension)
{
    Write(Own(QStringLiteral("X.custom.json")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Own(QStringLiteral("X.custom.json")));
}

TEST_F(CustomTemplateFileTest, WithNothingOnDiskAnEmptyExtensionNamesTheDesignersFile)
{
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Designer(QStringLiteral("X")));
}

TEST_F(CustomTemplateFileTest, WithNothingOnDiskAnExtensionNamesTheProgramsFileAndMakesItsFolder)
{
    QDir(CustomAreaTemplateDir()).removeRecursively();
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QStringLiteral(".xml")), Own(QStringLiteral("X.custom.xml")));
    EXPECT_TRUE(QFileInfo(CustomAreaTemplateDir()).isDir());
}

TEST_F(CustomTemplateFileTest, TheProgramsFileWinsOverTheDesignersOfTheSameCode)
{
    Write(Designer(QStringLiteral("X.xml")));
    Write(Own(QStringLiteral("X.custom.xml")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QStringLiteral(".xml")), Own(QStringLiteral("X.custom.xml")));
    // For an empty extension the designer's file is found with its suffix, and the program's still wins.
    Write(Own(QStringLiteral("X.custom")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Own(QStringLiteral("X.custom")));
}

TEST_F(CustomTemplateFileTest, TheDesignersFileIsUsedWhenTheProgramHasNone)
{
    Write(Designer(QStringLiteral("X.xml")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QStringLiteral(".xml")), Designer(QStringLiteral("X.xml")));
    // An empty extension finds it too, ".json" before ".xml".
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Designer(QStringLiteral("X.xml")));
    Write(Designer(QStringLiteral("X.json")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Designer(QStringLiteral("X.json")));
}

TEST_F(CustomTemplateFileTest, AnEmptyExtensionPrefersTheProgramsJsonOverItsXml)
{
    Write(Own(QStringLiteral("X.custom.xml")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Own(QStringLiteral("X.custom.xml")));
    Write(Own(QStringLiteral("X.custom.json")));
    EXPECT_EQ(GetCustomTemplateFileName(QStringLiteral("X"), QString()), Own(QStringLiteral("X.custom.json")));
}

TEST_F(CustomTemplateFileTest, ACodeNeverLeavesTheTemplateFolders)
{
    const QString name = GetCustomTemplateFileName(QStringLiteral("../x"), QStringLiteral(".xml"));
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(CustomAreaTemplateDir()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo(name).fileName().contains(u'/'));
}

} // namespace
