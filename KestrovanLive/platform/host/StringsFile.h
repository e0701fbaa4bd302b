#pragma once
// Reader of strings tables in the phone platform's text format:
//
//     /* A comment */
//     "kv_position_title" = "Placez votre visage";   // another comment
//     "kv_hold_still" = "Ne bougez pas";
//
// Entries are `key = value;` or just `key;` (the value is then the key). Keys and values
// are quoted texts with the escapes \" \\ \' \n \t \r \a \b \f \v, octal \ooo (up to three
// digits) and \uXXXX / \UXXXX (four hexadecimal digits; surrogate pairs are joined), or
// unquoted words of letters, digits and _ $ + / : . -. A later entry replaces an earlier
// one with the same key.
//
// The text is UTF-8 (an initial byte-order mark is skipped) or UTF-16 with a byte-order
// mark. Each byte of ill-formed UTF-8, and each unpaired surrogate, becomes U+FFFD.

#include <map>
#include <string>
#include <string_view>

namespace kestrovan {

/// The entries of one strings table.
struct StringsFile {
    /// Text by key.
    std::map<std::string, std::string, std::less<>> entries;
    /// False when the text was malformed; `entries` then holds what came before the fault.
    bool complete = true;

    /// Reads a whole strings text. Never fails: reading stops at the first fault.
    static StringsFile parse(std::string_view bytes);
};

}  // namespace kestrovan
