/*
 * Feeds text to the parser of string tables and checks both the entries it returns and its
 * complete flag. Well-formed input, including input with bad characters that can be replaced, has
 * to end with the flag set. A syntax fault clears it, and the entries finished before the fault
 * are kept. The last test encodes the same kind of text as UTF-16 in both byte orders.
 */
#include "KestrovanLive/platform/host/StringsFile.h"

#include <gtest/gtest.h>

namespace kestrovan {
namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

TEST(StringsFile, ReadsEntriesCommentsAndEscapes) {
    struct Case {
        const char* what;
        std::string text;
        Entries expected;
    };
    // An octal escape takes at most three digits, so "\0102" is the character 8 followed by a
    // plain "2"; the expected literal is split because "\x082" would be read as one hex escape.
    // Two surrogate escapes join into one character, ud83d and ude00 giving U+1F600, while a lone
    // one becomes U+FFFD. A key with no value stands for itself, and an unknown escape such as
    // "\y" just loses its backslash.
    const Case cases[] = {
        {"empty", "", {}},
        {"comments only", "/* a */ // b\n/**/", {}},
        {"one entry", R"("kv_back" = "Retour";)", {{"kv_back", "Retour"}}},
        {"spacing and comments between tokens",
         "\n  /* c */ \"a\" /* d */ =\t// e\n \"A\" ;\r\n\"b\"=\"B\";// tail", {{"a", "A"}, {"b", "B"}}},
        {"escapes", R"("k" = "q\" b\\ n\n t\t r\r s\' x\y";)", {{"k", "q\" b\\ n\n t\t r\r s' xy"}}},
        {"unicode escapes", R"("k" = "\u00e9\U2713 \u2014";)", {{"k", "\u00e9\u2713 \u2014"}}},
        {"surrogate pair", R"("k" = "\ud83d\ude00";)", {{"k", "\U0001F600"}}},
        {"lone surrogates", R"("k" = "\ud83d.\ude00";)", {{"k", "\uFFFD.\uFFFD"}}},
        {"octal", R"("k" = "\101\0102";)", {{"k", std::string("A\x08" "2")}}},
        {"raw UTF-8 and line breaks inside quotes", "\"k\" = \"Pr\u00e9parez-vous\u2026\nsuite\";",
         {{"k", "Pr\u00e9parez-vous\u2026\nsuite"}}},
        {"unquoted words", "kv_help = Aide; key.with-chars/x:y$z+ = \"v\";",
         {{"kv_help", "Aide"}, {"key.with-chars/x:y$z+", "v"}}},
        {"key alone", "\"solo\";", {{"solo", "solo"}}},
        {"later entry wins", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}},
        {"empty key and value", R"("" = "";)", {{"", ""}}},
        {"byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
        {"ill-formed UTF-8 is replaced byte by byte", "\"a\" = \"x\xFFy\xE2\x80\";",
         {{"a", "x\uFFFDy\uFFFD\uFFFD"}}},
    };
    for (const auto& c : cases) {
        const StringsFile file = StringsFile::parse(c.text);
        // Replaced characters do not count as a fault, so the flag stays set for the rows with
        // lone surrogates and ill-formed bytes.
        EXPECT_TRUE(file.complete) << c.what;
        EXPECT_EQ(file.entries, c.expected) << c.what;
    }
}

TEST(StringsFile, StopsAtTheFirstFaultKeepingEarlierEntries) {
    struct Case {
        const char* what;
        std::string text;
        Entries expected;
    };
    // An entry counts once its semicolon is read. In the first row "b" has a value but no
    // semicolon, so it is dropped, and "c" is not reached. A key at the end of the text also
    // fails, although the same key followed by a semicolon would be accepted.
    const Case cases[] = {
        {"missing semicolon", R"("a" = "1"; "b" = "2" "c" = "3";)", {{"a", "1"}}},
        {"missing value", R"("a" = "1"; "b" = ;)", {{"a", "1"}}},
        {"unterminated text", R"("a" = "1"; "b" = "2)", {{"a", "1"}}},
        {"unterminated comment", R"("a" = "1"; /* "b" = "2";)", {{"a", "1"}}},
        {"escape at the end", "\"a\" = \"1\\", {}},
        {"short unicode escape", R"("a" = "\u12";)", {}},
        {"stray character", R"("a" = "1"; # "b" = "2";)", {{"a", "1"}}},
        {"end after key", R"("a" = "1"; "b")", {{"a", "1"}}},
        {"end after equals", R"("a" =)", {}},
        {"plist dictionary braces", R"({ "a" = "1"; })", {}},
    };
    for (const auto& c : cases) {
        const StringsFile file = StringsFile::parse(c.text);
        EXPECT_FALSE(file.complete) << c.what;
        EXPECT_EQ(file.entries, c.expected) << c.what;
    }
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark) {
    // The last character lies above U+FFFF, so it takes two UTF-16 units and tests that the parser
    // joins them.
    const std::u16string text = u"\"kv_back\" = \"R\u00e9\U0001F600\";";
    // The byte-order mark comes first and tells the parser which order follows.
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    // Bytes are split by hand so that the result does not depend on the machine's own byte order:
    // U+00E9 becomes E9 00 in one string and 00 E9 in the other. Appending single characters also
    // keeps the zero bytes.
    for (const char16_t unit : text) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    for (const auto& bytes : {little, big}) {
        const StringsFile file = StringsFile::parse(bytes);
        EXPECT_TRUE(file.complete);
        // Entries come back as UTF-8 whichever encoding the input used.
        EXPECT_EQ(file.entries, (Entries{{"kv_back", "R\u00e9\U0001F600"}}));
    }
}

}  // namespace
}  // namespace kestrovan
