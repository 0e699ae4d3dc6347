// The user's documents list the errors exactly as the program prints them.
#include <gtest/gtest.h>

#include <string>

#include "core/Error.h"
#include "support/TestSupport.h"

namespace {

const std::string kSource = AMBERTIDE_SOURCE_DIR;

// roff writes a minus sign as "\-".
std::string roffText(const std::string& text) {
    std::string out;
    // Both branches are made std::string because the conditional needs one common type; "-i"
    // becomes "\-i".
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(Documentation, TheErrorTablesMatchTheProgram) {
    const std::string manPage = testsupport::readText(kSource + "/doc/ambertide.1");
    const std::string readme = testsupport::readText(kSource + "/README.md");
    // An empty text ends the test here, instead of failing once for every error below.
    ASSERT_FALSE(manPage.empty());
    ASSERT_FALSE(readme.empty());
    for (const ErrorTextEntry& entry : kErrorTexts) {
        const std::string n = std::to_string(errorNumber(entry.code));
        // The number is matched with its line break, so the entry for 2 cannot be satisfied by the
        // one for 12 or 20.
        EXPECT_NE(manPage.find(".TP\n.B " + n + "\n" + roffText(entry.text) + "\n"), std::string::npos)
            << "man page lacks error " << n << ": " << entry.text;
        // README rows carry the text unescaped, and the whole row must match.
        EXPECT_NE(readme.find("| " + n + " | " + entry.text + " |\n"), std::string::npos)
            << "README lacks error " << n << ": " << entry.text;
    }
}

}  // namespace
