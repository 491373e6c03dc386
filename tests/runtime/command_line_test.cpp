// The command-line switches: any number of "-" or "/" before a name in any letter case, the program's
// name never counted, and the text after a valued switch.
#include "runtime/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, SwitchesAndValuedSwitches)
{
    const QStringList arguments{"-U:ignored", "--nOeNvChEcK", "/U:seller:staff", "-P:", "-P:pass word"};
    EXPECT_TRUE(HasCommandSwitch(arguments, "NoEnvCheck"));
    EXPECT_FALSE(HasCommandSwitch(arguments, "NoEnv"));
    EXPECT_EQ(CommandSwitchValue(arguments, "U:"), "seller:staff");
    // An empty value is no value: the next one counts.
    EXPECT_EQ(CommandSwitchValue(arguments, "P:"), "pass word");
    EXPECT_TRUE(CommandSwitchValue(arguments, "X:").isEmpty());
    EXPECT_EQ(WithoutCommandSwitch(arguments, "NoEnvCheck").size(), arguments.size() - 1);
}

} // namespace
