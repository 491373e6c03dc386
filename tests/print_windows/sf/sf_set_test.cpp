// The SF template options of setup.ini: shown from the template's section, saved with or without choices.
#include "platform/helpers/ini_api.h"
#include "print_windows/sf/sf_set_controller.h"
#include "printing_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

// Exercises the SF options controller against setup.ini on disk, each test deleting the file first
// so that no earlier section is read. Show fills the fields from the section named by the template
// code, Save writes them back, and a TIniApi reads the stored text. A choice is held as an index,
// with -1 for none, and a -1 leaves its key out of the file.
TEST(SfSet, ATemplateNeverEditedShowsNoInsuranceAndNoChoice)
{
    QFile::remove(TIniApi::SetupFileName());
    TRecordedPrompts prompts;
    TSfSetController options(prompts);
    options.SetSfTemplateCode(QStringLiteral("C3SF"));
    options.Show();
    EXPECT_EQ(options.InsureText, QStringLiteral("0.00"));
    EXPECT_EQ(options.TimedDelivery, -1);
    EXPECT_EQ(options.PaymentType, -1);
    options.Save();
    EXPECT_EQ(prompts.Said, QStringList{QStringLiteral("保存成功")});
    const TIniApi ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3SF"), QStringLiteral("SVC-INSURE")), QStringLiteral("0.00"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("C3SF"), QStringLiteral("TIMED-DELIVERY")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("C3SF"), QStringLiteral("PAYMENT-TYPE")));
}

TEST(SfSet, ChoicesAreStoredByValueAndAnUnknownStoredTextKeepsTheChoice)
{
    QFile::remove(TIniApi::SetupFileName());
    TRecordedPrompts prompts;
    TSfSetController options(prompts);
    options.SetSfTemplateCode(QStringLiteral("C3SF"));
    // Empty text is stored as "0", while the untouched amount above went through Show and was
    // stored as "0.00".
    options.InsureText = QString();
    options.TimedDelivery = 1;
    options.PaymentType = 2;
    options.Save();
    TIniApi ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3SF"), QStringLiteral("SVC-INSURE")), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3SF"), QStringLiteral("TIMED-DELIVERY")), QStringLiteral("NEXT-MORNING"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3SF"), QStringLiteral("PAYMENT-TYPE")), QStringLiteral("RECEIVER-PAY"));

    // Only two keys are overwritten: TIMED-DELIVERY keeps the NEXT-MORNING saved above, which Show
    // must turn back into 1.
    ini.WriteString(QStringLiteral("C3SF"), QStringLiteral("SVC-INSURE"), QStringLiteral("300"));
    ini.WriteString(QStringLiteral("C3SF"), QStringLiteral("PAYMENT-TYPE"), QStringLiteral("CASH"));
    TSfSetController again(prompts);
    again.SetSfTemplateCode(QStringLiteral("C3SF"));
    // "CASH" matches no known payment type, so Show must leave this 3 alone; a reset would give
    // -1.
    again.PaymentType = 3;
    again.Show();
    EXPECT_EQ(again.InsureText, QStringLiteral("300.00"));
    EXPECT_EQ(again.TimedDelivery, 1);
    EXPECT_EQ(again.PaymentType, 3);
}
